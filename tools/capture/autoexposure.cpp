/*
 * Picks the next gain and exposure time from the newest received raw frame. autoExposureStep and
 * ynrExposureStep load it through readTryFrame, which scales it to 16 bits and takes off the black
 * levels, and measure it with roiLumaStats. Dividing by 256 puts the result on the 8-bit scale of
 * the targets, which blackLevelMean8 lowers to match. The auto step then searches a grid of
 * candidate gains and times, while the YNR step scales the time alone. Times are seconds in the
 * interface but milliseconds in the grid.
 */
#include "autoexposure.h"

#include "vxrawstream.h"

#include <QFile>

#include <cmath>

namespace {

// Counts computed in floating point, kept to a sane range (nothing in the form comes near).
constexpr double kMaxCandidates = 1e6;

int candidateCount(double value)
{
    // Written as a negation so that NaN, which fails every comparison, also gives 0. Fractions are
    // dropped: 4.9 gives 4.
    if (!(value >= 1))
        return 0;
    return int(std::min(std::trunc(value), kMaxCandidates));
}

QString number(double value)
{
    return QString::number(value, 'g', 6);
}

const QString kUnreadable = QStringLiteral("Cannot open file try_exp.raw");

} // namespace

RoiSpan mapRoiToFrame(const CaptureRoi &roi, int labelWidth, int labelHeight, int frameWidth, int frameHeight)
{
    RoiSpan span;
    if (labelWidth <= 0 || labelHeight <= 0 || frameWidth <= 0 || frameHeight <= 0)
        return span;
    const float lw = float(labelWidth), lh = float(labelHeight);
    const float w = float(frameWidth), h = float(frameHeight);
    // Truncates and clamps to 0..limit. The comparison is made in float, before the cast, so a
    // value too large for an int is never converted.
    auto place = [](float value, int limit) {
        const float t = std::trunc(value);
        return t <= 0 ? 0 : (t >= float(limit) ? limit : int(t));
    };
    span.firstColumn = place(float(roi.x1) / lw * w, frameWidth);
    // x2 and y2 are inclusive label positions, so the + 1 turns them into exclusive ends. With a
    // label 640 wide and a frame 1920 wide, x1 = 10 and x2 = 19 give firstColumn 30 and endColumn
    // 60.
    span.endColumn = place(float(roi.x2 + 1) / lw * w, frameWidth);
    span.firstRow = place(float(roi.y1) / lh * h, frameHeight);
    span.endRow = place(float(roi.y2 + 1) / lh * h, frameHeight);
    return span;
}

bool roiLumaStats(const cv::Mat &frame, const CaptureRoi &roi, int labelWidth, int labelHeight, double *mean,
                  double *minimum, double *maximum)
{
    if (frame.type() != CV_16UC1)
        return false;
    const RoiSpan span = mapRoiToFrame(roi, labelWidth, labelHeight, frame.cols, frame.rows);
    if (span.empty())
        return false;
    // This is a view into the frame's own samples, not a copy. The spans were clamped to the frame
    // and checked for emptiness above, which the range constructor relies on.
    const cv::Mat area = frame(cv::Range(span.firstRow, span.endRow), cv::Range(span.firstColumn, span.endColumn));
    *mean = cv::mean(area)[0];
    if (minimum && maximum)
        cv::minMaxLoc(area, minimum, maximum);
    return true;
}

float blackLevelMean8(const CaptureSettings &settings)
{
    int levels[4];
    blackLevels(settings, levels);
    // Averages the four levels and goes from 12 to 8 bits in one factor: sum / 4 / 16 equals sum x
    // 16 / 1024. Four levels of 256 give 16.
    return (float(levels[0]) + float(levels[1]) + float(levels[2]) + float(levels[3])) * 16.0f / 1024.0f;
}

QVector<double> exposureTimeCandidates(const CaptureSettings &s)
{
    QVector<double> times;
    const double tMin = std::round(s.EXP_RANGE_BEGIN * 1000);
    const double tMax = std::round(s.EXP_RANGE_END * 1000);
    if (s.ANTI_FLICKER_50HZ || s.ANTI_FLICKER_60HZ) {
        const double p = s.ANTI_FLICKER_50HZ ? 10 : 8.333;
        // The lowest time is the first multiple of the flicker period that is not below tMin: with
        // a 10 ms period, 25 becomes 30. If 15 periods do not reach tMin, tMin itself starts the
        // grid.
        double lowest = tMin;
        for (int n = 1; n <= 15; ++n) {
            if (n * p >= tMin) {
                lowest = n * p;
                break;
            }
        }
        double highest = tMax;
        for (int n = 16; n >= 1; --n) {
            if (tMax == n * p) {
                highest = n * p;
                break;
            }
            if (tMax > n * p) {
                highest = n == 1 ? p : (n - 1) * p;
                break;
            }
        }
        // The + 1 counts both ends: 10 to 40 in steps of 10 gives 4 times. A highest time below
        // the lowest gives an empty list, and the search then finds nothing.
        const int count = candidateCount((highest - lowest) / p + 1);
        for (int k = 0; k < count; ++k)
            times.append(lowest + k * p);
    } else {
        const int count = candidateCount(tMax - tMin + 1);
        for (int k = 0; k < count; ++k)
            times.append(tMin + k);
    }
    return times;
}

QVector<double> gainCandidates(const CaptureSettings &s)
{
    QVector<double> gains;
    const int count = candidateCount((s.GAIN_RANGE_END - s.GAIN_RANGE_BEGIN) / 0.1 + 1);
    for (int k = 0; k < count; ++k)
        gains.append(s.GAIN_RANGE_BEGIN + k * 0.1);
    return gains;
}

bool readTryFrame(const QString &path, int width, int height, int bits, const CaptureSettings &settings, cv::Mat *frame)
{
    if (width <= 0 || height <= 0 || bits < 1 || bits > 16)
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Two bytes per sample, multiplied in 64 bits so that large dimensions do not overflow an int.
    const qint64 frameBytes = qint64(width) * height * 2;
    if (file.size() < frameBytes)
        return false;
    cv::Mat samples(height, width, CV_16UC1);
    if (file.read(reinterpret_cast<char *>(samples.data), frameBytes) != frameBytes)
        return false;
    // Up to the top of 16 bits, saturating.
    samples.convertTo(samples, CV_16UC1, double(1 << (16 - bits)));
    int levels[4];
    blackLevels(settings, levels);
    // Typed on the 12-bit scale; bounded so that x 16 stays an int.
    for (int &level : levels)
        level = qBound(-(1 << 20), level, 1 << 20) * 16;
    // Both sides are now on the 16-bit scale: a 10-bit sample of 100 has become 6400 and a typed
    // level of 256 has become 4096.
    subtractBlackLevel(samples, levels, width, height, settings.BAYER_ORDER);
    *frame = samples;
    return true;
}

bool autoExposureStep(const CaptureSettings &s, const CaptureJobState &state, CaptureSink &sink, double target,
                      double tolerancePercent, double &gain, double &time)
{
    const double z = blackLevelMean8(s);
    // The measured frame has its black level removed, so the target must lose it too. The
    // tolerance is a share of this reduced target: target 116, black level 16 and 5 percent accept
    // values from 95 to 105.
    target -= z;
    const double fraction = tolerancePercent / 100;
    const double tolerance = fraction * target;

    cv::Mat frame;
    double mean = 0, minimum = 0, maximum = 0;
    // The order of these tests matters: last() needs a non-empty list, and the statistics need the
    // frame that readTryFrame fills.
    if (state.capturedRawNames.isEmpty()
        || !readTryFrame(state.capturedRawNames.last(), state.rawWidth, state.rawHeight, state.rawBits, s, &frame)
        || !roiLumaStats(frame, s.roi1, s.labelWidth, s.labelHeight, &mean, &minimum, &maximum)) {
        sink.appendText(kUnreadable);
        gain = 0;
        return false;
    }
    const double value = (s.SEARCH_EXP_BY_MAX_LUMA ? maximum : mean) / 256;
    sink.appendText(QStringLiteral("curGain = %1 curTime=%2").arg(number(gain), number(time)));
    sink.appendText(QStringLiteral("%1 = %2 targetValue=%3")
                        .arg(s.SEARCH_EXP_BY_MAX_LUMA ? QStringLiteral("maxValue") : QStringLiteral("meanValue"),
                             number(value), number(target)));
    sink.appendText(QStringLiteral("tolerance = %1").arg(number(tolerance)));
    if (tolerance >= std::abs(value - target))
        return true;

    // The wanted product of gain and milliseconds.
    double wanted = gain * time * 1000;
    // Near the top the samples may be clipped and near zero the ratio is unreliable, so the
    // exposure is only halved or doubled there. In between it scales linearly: gain 2 at 0.01 s is
    // 20, and a value of 50 against a target of 100 asks for 40.
    if (value >= 255 - z - 2)
        wanted /= 2;
    else if (value < 2)
        wanted *= 2;
    else
        wanted *= target / value;

    const QVector<double> times = exposureTimeCandidates(s);
    const QVector<double> gains = gainCandidates(s);
    // These start values are also the refusal: if no candidate passes, time ends as 0 and gain as
    // 9999.
    double bestTime = 0, bestError = 9999, bestGain = 9999;
    for (double g : gains) {
        for (double t : times) {
            const double product = g * t;
            const double error = std::abs(product - wanted);
            // The error is relative to the candidate's product. The negated form also skips a
            // product of 0, whose quotient is infinite or NaN.
            if (!(error / product < fraction))
                continue;
            // The longest time wins, and closeness only decides between gains at the same time.
            // For a wanted 40 at 5 percent, 42 ms at gain 1 beats an exact 40 ms, since 2 / 42 is
            // below 0.05.
            if (t > bestTime || (t == bestTime && error < bestError)) {
                bestTime = t;
                bestError = error;
                bestGain = g;
            }
        }
    }
    time = bestTime / 1000;
    gain = bestGain;
    sink.appendText(QStringLiteral("Nearest exposure is: gain=%1 exp=%2").arg(number(gain), number(time)));
    return false;
}

bool ynrExposureStep(const CaptureSettings &s, const CaptureJobState &state, CaptureSink &sink, double blackTarget,
                     double whiteTarget, double &gain, double &time)
{
    const double z = blackLevelMean8(s);
    blackTarget = std::max(0.0, blackTarget - z);
    whiteTarget = std::max(0.0, whiteTarget - z);
    // Without both ROIs there is nothing to compare, so the current exposure is accepted without
    // reading the frame.
    if (!s.roi1.set || !s.roi2.set)
        return true;

    cv::Mat frame;
    double first = 0, second = 0;
    if (state.capturedRawNames.isEmpty()
        || !readTryFrame(state.capturedRawNames.last(), state.rawWidth, state.rawHeight, state.rawBits, s, &frame)
        || !roiLumaStats(frame, s.roi1, s.labelWidth, s.labelHeight, &first)
        || !roiLumaStats(frame, s.roi2, s.labelWidth, s.labelHeight, &second)) {
        sink.appendText(kUnreadable);
        gain = 0;
        return false;
    }
    // The ROIs may be drawn in either order; the darker one counts as dark.
    const double dark = std::min(first, second) / 256;
    const double bright = std::max(first, second) / 256;
    sink.appendText(QStringLiteral("curGain = %1 curTime=%2").arg(number(gain), number(time)));
    sink.appendText(QStringLiteral("meanValue[0] = %1 meanValue[1] = %2").arg(number(dark), number(bright)));
    sink.appendText(QStringLiteral("blackTarget=%1 whiteTarget=%2").arg(number(blackTarget), number(whiteTarget)));
    double ratio;
    // Low light shortens the time until the dark ROI is down to its target; otherwise the time
    // grows until the bright ROI reaches its own. dark cannot be 0 at the division, because it is
    // above a target that is at least 0.
    if (s.LOW_LIGHT) {
        if (dark <= blackTarget)
            return true;
        ratio = blackTarget / dark;
    } else {
        if (bright >= whiteTarget)
            return true;
        ratio = whiteTarget / bright;
    }
    const double next = ratio < 2 ? time * ratio : time * ratio / 2;
    // A bright mean of 0 makes the ratio infinite, and the negated test refuses that, or a NaN,
    // like any time outside the range.
    if (!(next <= s.EXP_RANGE_END && next >= s.EXP_RANGE_BEGIN)) {
        time = 0;
        gain = 9999;
        return false;
    }
    time = next;
    sink.appendText(QStringLiteral("Nearest exposure is: gain=%1 exp=%2").arg(number(gain), number(next)));
    return false;
}

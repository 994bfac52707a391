/*
 * Converts gains and exposure times to sensor register values and back, and builds a capture's
 * parameter record from them. buildRawCaptureParams corrects the gain for the conversion-gain
 * mode, looks up its register, stretches the frame until the exposure fits, and then derives the
 * time register from the stretched frame, so the order of these steps matters. The inverse
 * functions repeat the same arithmetic backwards and must change together with the forward ones.
 * manualExposurePlan is independent of the registers and only lists the gains and times to try.
 */
#include "exposureregisters.h"

#include <cfenv>
#include <cmath>
#include <limits>

namespace {

const QString kGainOutOfRange = QStringLiteral("The target gain is out of range!");
const QString kGainModeDb = QStringLiteral("EXPGAIN_MODE_NONLINEAR_DB");

bool fitsInt32(double value)
{
    // NaN and infinities fail these comparisons too, so a value without a finite register is
    // refused before it is cast to qint32.
    return value >= double(std::numeric_limits<qint32>::min()) && value <= double(std::numeric_limits<qint32>::max());
}

// The row of the gain table whose interval holds the gain (the last row includes its upper
// bound); `rows` when none does.
int gainRow(const SensorInfo &info, int rows, double gain)
{
    for (int r = 0; r < rows; ++r) {
        const double lower = info.gainRange[r][0];
        const double upper = info.gainRange[r][1];
        const bool last = r == rows - 1;
        // Intervals are half open, so a gain on a shared bound belongs to the upper row: with rows
        // 1 to 2 and 2 to 4, gain 2 takes the second row, and gain 4 is still inside it.
        if (lower <= gain && (last ? gain <= upper : gain < upper))
            return r;
    }
    return rows;
}

// Values begin, begin + step (or x 2), ... up to end; false once more than maxEntries.
bool walk(double begin, double end, bool doubling, double step, int maxEntries, QVector<double> *values)
{
    values->clear();
    for (double v = begin; v <= end; v = doubling ? v * 2 : v + step) {
        // The cap also ends a walk that cannot advance, such as one with step 0. Doubling from 1
        // to 8 gives 1, 2, 4, 8; with maxEntries 3 the 8 no longer fits and the result is false.
        if (values->size() == maxEntries)
            return false;
        values->append(v);
    }
    return true;
}

} // namespace

bool gainRegisterOf(const SensorInfo &info, double gain, double *reg, QString *error)
{
    const int rows = qBound(0, info.gainRangeRows, SensorInfo::kGainRangeRows);
    const int row = gainRow(info, rows, gain);
    double gainReg = 0;
    // Gain 2 is 6.02 dB or 20.07 steps, hence register 20, which gainOfRegister turns back into
    // 10^0.3, about 1.995.
    if (info.gainMode == kGainModeDb) {
        const float largest = info.againMax * info.dgainMax;
        if (gain > double(largest)) {
            *error = QStringLiteral("The target gain is out of range! %1 > %2").arg(gain).arg(double(largest));
            return false;
        }
        // The register counts steps of 0.3 dB.
        gainReg = std::trunc(20 * std::log10(gain) * 10 / 3 + 0.5);
    } else {
        if (row == rows) {
            *error = kGainOutOfRange;
            return false;
        }
        // With factor 16, offset 16 and exponent 1, gain 3 gives 16 x 3 - 16 = 32.
        const float *r = info.gainRange[row];
        // Halves to even (the default rounding mode).
        gainReg = std::nearbyint(double(r[2]) * std::pow(gain, double(r[4])) - double(r[3]));
    }
    if (!fitsInt32(gainReg)) {
        *error = kGainOutOfRange;
        return false;
    }
    *reg = gainReg;
    return true;
}

double gainOfRegister(const SensorInfo &info, double reg)
{
    if (info.gainMode == kGainModeDb)
        return std::pow(10.0, reg * 3 / 10 / 20);
    // The row whose gain interval holds the gain the register gives back.
    const int rows = qBound(0, info.gainRangeRows, SensorInfo::kGainRangeRows);
    // Each row is inverted on trial, and its gain counts only if it lies in that row's own
    // interval. In the example of gainRegisterOf, 32 gives (32 + 16) / 16 = 3.
    for (int r = 0; r < rows; ++r) {
        const float *row = info.gainRange[r];
        // Both values are divisors below.
        if (row[2] == 0 || row[4] == 0)
            continue;
        const double base = (reg + double(row[3])) / double(row[2]);
        if (base <= 0)
            continue;
        const double gain = std::pow(base, 1 / double(row[4]));
        if (gainRow(info, rows, gain) == r)
            return gain;
    }
    return 0;
}

double timeRegisterOf(const SensorInfo &info, quint64 frameLength, double lines)
{
    const float *c = info.timeCoeff;
    // linesOfTimeRegister computes this term in float as well, so that it cancels exactly. With
    // coefficients 1, -1, -1, 0, an exposure of 100 lines in a frame of 1000 gives 999 - 100 =
    // 899.
    const float frameTerm = float(frameLength) * c[0] + c[1];
    return std::trunc((lines + double(c[3])) * double(c[2]) + double(frameTerm));
}

double linesOfTimeRegister(const SensorInfo &info, quint64 frameLength, double reg)
{
    const float *c = info.timeCoeff;
    if (c[2] == 0)
        return 0;
    const float frameTerm = float(frameLength) * c[0] + c[1];
    return (reg - double(frameTerm)) / double(c[2]) - double(c[3]);
}

bool buildRawCaptureParams(double gain, double time, SensorParams &sensorParams, RawCaptureParams &params,
                           const CaptureSettings &s, int rawHeight, CaptureSink &sink)
{
    const SensorInfo &info = s.sensorInfo;
    if (s.NORMAL_MODE)
        params.dcgMode = 2;
    else if (s.LCG_MODE)
        params.dcgMode = 0;
    else if (s.HCG_MODE)
        params.dcgMode = 1;

    // Here the register covers only the gain left after the conversion ratio: with a ratio of 4,
    // gain 8 becomes 2, while gain 3 would become 0.75 and is refused.
    if (params.dcgMode == 1) {
        gain = gain / double(info.linearDcgRatio);
        if (gain < 1.0) {
            sink.appendText(QStringLiteral("Target gain less than dcg ratio(%1)!").arg(double(info.linearDcgRatio)));
            return false;
        }
    }
    // An unreadable try frame proposes gain 0; no model has a register for it.
    if (!(gain > 0)) {
        sink.appendText(kGainOutOfRange);
        return false;
    }

    double gainReg = 0;
    QString gainError;
    if (!gainRegisterOf(info, gain, &gainReg, &gainError)) {
        sink.appendText(gainError);
        return false;
    }

    // The frame rate and the line length are both divided by below.
    if (sensorParams.frameRate == 0 || sensorParams.lineLength == 0) {
        sink.appendText(QStringLiteral("Sensor parameters out of range!"));
        return false;
    }
    // Frame-rate adjustment so that one frame lasts the exposure, in 64 bits.
    double rate = sensorParams.frameRate;
    double period = 1.0 / rate;
    quint64 frameLength = sensorParams.frameLength;
    // Each pass halves the rate and doubles the frame. For 0.1 s at 30 frames per second and 1000
    // lines, two passes lead to 7.5 frames per second and 4000 lines, a frame of 0.133 s.
    while (time > period) {
        // Another halving would fall below one frame per second, so the length is scaled to
        // exactly that rate: 16000 lines at 1.875 become 30000.
        if (rate < 2) {
            frameLength = quint64(double(frameLength) * rate);
            rate = 1;
            break;
        }
        frameLength *= 2;
        period *= 2;
        rate /= 2;
        sink.programLog(QStringLiteral("adjust FPS from %1to %2, VTS = %3").arg(sensorParams.frameRate).arg(rate).arg(frameLength));
        if (frameLength > std::numeric_limits<quint32>::max())
            break;
    }
    if (frameLength > std::numeric_limits<quint32>::max()) {
        sink.appendText(QStringLiteral("Sensor parameters out of range!"));
        return false;
    }
    // The caller keeps the longer frame even when the time register is refused below.
    sensorParams.frameLength = quint32(frameLength);

    // The pixel rate is kept as an unsigned 32-bit value: its integer part modulo 2^32.
    const quint32 pixelsPerFrame = quint32(frameLength) * sensorParams.lineLength;
    const double pixelRate = std::fmod(std::trunc(double(pixelsPerFrame) * rate), 4294967296.0);
    // Continuing the example with a line length of 2200: 4000 x 2200 x 7.5 is 66000000 pixels per
    // second, and 0.1 s of that makes 3000 lines.
    const double lines = double(quint32(pixelRate)) * time / double(sensorParams.lineLength);
    const double timeReg = timeRegisterOf(info, frameLength, lines);
    if (!fitsInt32(timeReg)) {
        sink.appendText(QStringLiteral("The target exposure time is out of range!"));
        return false;
    }

    // Both registers have passed their checks by now; a refused request has changed no field of
    // params except possibly dcgMode.
    params.gainReg = qint32(gainReg);
    params.timeReg = qint32(timeReg);
    params.multiFrame = s.MULTI_FRAME_ON_OFF ? 1 : 0;
    int frames = 1;
    if (s.captureMode == 0)
        frames = s.FRAME_NUM_MANUAL;
    else if (s.captureMode == 1)
        frames = s.FRAME_NUM_AUTO;
    else if (s.captureMode == 2)
        frames = s.FRAME_NUM_YNR;
    // A captureMode other than 0, 1 or 2 keeps one frame; negative counts become 0 and large ones
    // stop at 65535.
    params.frameCount = quint16(qBound(0, frames, 0xFFFF));
    params.bits = quint8(s.BITS_VAL);
    params.vblank = quint32(frameLength - quint64(qint64(rawHeight)));
    params.vcm = s.VCM_VAL;
    return true;
}

ExposurePlan manualExposurePlan(const CaptureSettings &s, int maxEntries)
{
    ExposurePlan plan;
    const double gainEnd = s.MANUAL_STEP ? s.GAIN_END : s.GAIN_BEGIN;
    const double timeEnd = s.MANUAL_STEP ? s.EXP_END : s.EXP_BEGIN;
    const bool gainsFit = walk(s.GAIN_BEGIN, gainEnd, s.MANUAL_STEP && s.MANUAL_2N, s.GAIN_STEP, maxEntries, &plan.gains);
    const bool timesFit = walk(s.EXP_BEGIN, timeEnd, false, s.EXP_STEP, maxEntries, &plan.times);
    // The cap applies to each list by itself, so an accepted plan can hold up to maxEntries x
    // maxEntries captures.
    plan.tooLong = !gainsFit || !timesFit;
    return plan;
}

/*
 * Averages the frames of an online capture into one file after they have been saved, and holds
 * small helpers for gain steps and list texts. averageOnlineFrames checks all files, sums them
 * sample by sample, saves the mean, and only then removes the frames other than the middle one and
 * rewrites the post's names and formats. Any exit before that leaves the files and the post as
 * they were. onlineCaptureFileStep wraps this as a step that can be stopped through a shared flag.
 */
#include "onlinecapturefiles.h"

#include "capturerecords.h"

#include "platform/atomic_save.h"

#include <QFile>
#include <QFileInfo>

#include <cfenv>
#include <cmath>
#include <vector>

namespace {

QString openFailure(const QString &path)
{
    return QStringLiteral("Cannot open file %1").arg(path);
}

bool stopRequested(const std::atomic<bool> *stop)
{
    // A null flag means the work cannot be stopped.
    return stop && stop->load();
}

// Whether every file is a plain frame the averaging can read; the line for the first that is not.
bool plainFrames(const CapturePost &post, qint64 frameBytes, CaptureSink &sink)
{
    for (int i = 0; i < post.names.size(); ++i) {
        const QString &name = post.names[i];
        const quint16 format = i < post.formats.size() ? post.formats[i] : post.rawFormatCode;
        const QFileInfo info(name);
        const bool container = (format & kFormatExposureMask) != 0
                               || name.endsWith(QLatin1String(".vxraw"), Qt::CaseInsensitive);
        // The size must match exactly, at two bytes a sample: 1920 x 1080 needs 4147200 bytes. A
        // file with a header or a cut end is refused before any summing starts.
        if (frameBytes <= 0 || container || !info.isFile() || info.size() != frameBytes) {
            sink.appendText(QStringLiteral("Multi-Frame skipped: %1 is not a plain frame of %2 x %3, all frames kept.")
                                .arg(name)
                                .arg(post.rawWidth)
                                .arg(post.rawHeight));
            return false;
        }
    }
    return true;
}

} // namespace

bool snapOnlineIspGain(double value, int previous, double *snapped)
{
    constexpr double kTolerance = 0.0001;
    // Moving up picks the next power of two at or above the value, moving down the next at or
    // below it: from 4, a value of 5 gives 8 and 3 gives 2. The tolerance lets 4.00005 still count
    // as 4 on the way up.
    if (value > previous) {
        for (int a = 1; a <= 128; a *= 2) {
            if (value < a || std::fabs(a - value) < kTolerance) {
                *snapped = a;
                return true;
            }
        }
    } else if (value < previous) {
        for (int a = 128; a >= 1; a /= 2) {
            if (value > a || std::fabs(a - value) < kTolerance) {
                *snapped = a;
                return true;
            }
        }
    }
    // Reached for an unchanged value, one above 128 going up or one below 1 going down; snapped is
    // then not written.
    return false;
}

QString blcIsoItemText(float iso)
{
    // ISO 50 counts as 1x, so 800 gives "16x"; halves round away from zero, so 75 gives "2x".
    return QString::number(std::lround(double(iso) / 50.0)) + QLatin1Char('x');
}

QString multiFrameName(const QString &keptName)
{
    // Only the file name is changed, so a folder called "single" keeps its name. Without a slash
    // the index is -1 and the whole text is the file name.
    const int slash = keptName.lastIndexOf(QLatin1Char('/'));
    QString file = keptName.mid(slash + 1);
    file.replace(QLatin1String("single"), QLatin1String("multiple"));
    return keptName.left(slash + 1) + file;
}

void averageOnlineFrames(CapturePost &post, const CaptureSettings &settings, CaptureSink &sink,
                         const std::atomic<bool> *stop)
{
    if (post.names.isEmpty() || !settings.ONLINE_MULTI_FRAME_ON_OFF || post.vxRawV2 != 0)
        return;
    sink.appendText(QStringLiteral("Multi-Frame processing...."));
    const qint64 samples = qint64(post.rawWidth) * post.rawHeight;
    const qint64 frameBytes = samples * 2;
    if (!plainFrames(post, frameBytes, sink))
        return;
    const int count = post.names.size();
    // With an even count this is the later of the two middle frames: index 2 of 4.
    const int middle = count / 2;
    const QString kept = post.names[middle];
    const QString averaged = multiFrameName(kept);
    // Saving under the same name would overwrite the frame that is to be kept.
    if (averaged == kept) {
        sink.appendText(QStringLiteral("Multi-Frame skipped: %1 holds no \"single\", all frames kept.").arg(kept));
        return;
    }

    // 32 bits hold the sum of 65537 full-scale 16-bit samples.
    std::vector<quint32> sums(size_t(samples), 0);
    QByteArray frame;
    for (const QString &name : qAsConst(post.names)) {
        if (stopRequested(stop))
            return;
        QFile file(name);
        if (!file.open(QIODevice::ReadOnly)) {
            sink.appendText(openFailure(name));
            return;
        }
        frame = file.read(frameBytes);
        // Checked again because the file can have changed since plainFrames looked at it, and the
        // loop below indexes the full frame.
        if (frame.size() != frameBytes) {
            sink.appendText(QStringLiteral("Multi-Frame skipped: %1 is not a plain frame of %2 x %3, all frames kept.")
                                .arg(name)
                                .arg(post.rawWidth)
                                .arg(post.rawHeight));
            return;
        }
        const auto *bytes = reinterpret_cast<const uchar *>(frame.constData());
        // Samples are put together low byte first, whatever the host's byte order, and written
        // back the same way.
        for (qint64 k = 0; k < samples; ++k)
            sums[size_t(k)] += quint32(bytes[2 * k]) | (quint32(bytes[2 * k + 1]) << 8);
    }
    // The last point at which a stop is honoured; from here saving, removing and updating the post
    // run through together.
    if (stopRequested(stop))
        return;

    // Nearest, halves to even (the default rounding mode).
    const int previousMode = std::fegetround();
    // The mode is set explicitly because nearbyint follows the thread's current one, which is
    // restored afterwards. A mean of 2.5 becomes 2 and 3.5 becomes 4.
    std::fesetround(FE_TONEAREST);
    QByteArray out(int(frameBytes), Qt::Uninitialized);
    auto *outBytes = reinterpret_cast<uchar *>(out.data());
    const float divisor = float(count);
    for (qint64 k = 0; k < samples; ++k) {
        const quint16 v = quint16(std::nearbyint(float(sums[size_t(k)]) / divisor));
        outBytes[2 * k] = uchar(v & 0xFF);
        outBytes[2 * k + 1] = uchar(v >> 8);
    }
    std::fesetround(previousMode);

    std::string error;
    // Saved before any frame is removed, so a failed save loses nothing.
    if (!iq_platform::save_file(averaged.toStdString(), out.constData(), size_t(out.size()), &error)) {
        sink.appendText(QStringLiteral("%1: %2").arg(openFailure(averaged), QString::fromStdString(error)));
        return;
    }
    for (int j = 0; j < count; ++j) {
        // A frame that cannot be removed is only logged; it stays on disk but leaves the post's
        // list all the same.
        if (j != middle && !QFile::remove(post.names[j]))
            sink.programLog(QStringLiteral("Cannot remove %1").arg(post.names[j]));
    }
    const quint16 format = middle < post.formats.size() ? post.formats[middle] : post.rawFormatCode;
    // Names and formats are matched by index, so both lists are replaced together.
    post.names = QStringList {kept, averaged};
    post.formats = QList<quint16> {format, format};
    sink.appendText(QStringLiteral("Multi-Frame process complete."));
}

CaptureFileStep onlineCaptureFileStep(std::shared_ptr<const std::atomic<bool>> stop)
{
    // The step holds its own share of the flag, so the flag outlives the caller's pointer.
    return [stop](CapturePost &post, const CaptureSettings &settings, CaptureSink &sink) {
        averageOnlineFrames(post, settings, sink, stop.get());
    };
}

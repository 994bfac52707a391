/*
 * Checks the files of a finished YUV capture, merges them on request, and later reads single
 * frames back for the preview. The file step stops at the first bad file and merges only after
 * every file has passed, so each frame in the merged file has the same size. That equal size lets
 * the preview find a frame by multiplication. Single files are deleted only once the merged file
 * is saved. Problems reach the user through the sink or, in the preview, through an output string.
 */
#include "yuvcapturefiles.h"

#include "capturenames.h"
#include "yuvconvert.h"

#include "platform/atomic_save.h"

#include <QFile>
#include <QFileInfo>

namespace {

QString openFailure(const QString &path)
{
    return QStringLiteral("Cannot open file %1").arg(path);
}

QString convertFailure(const QString &path)
{
    return QStringLiteral("Cannot convert YUV file %1").arg(path);
}

QString folderOf(const QString &path)
{
    // "out/a.yuv" gives "out" and a bare name gives "."; "/a.yuv" gives an empty text, which still
    // forms a correct root path once the caller adds its slash.
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QStringLiteral(".") : path.left(slash);
}

// Checks one received file; false after its line.
bool checkYuvFile(const QString &path, qint64 frameBytes, CaptureSink &sink)
{
    const QFileInfo info(path);
    if (!info.isFile()) {
        sink.appendText(openFailure(path));
        return false;
    }
    // The sizes go to the program log, while the user sees only the short conversion line.
    if (info.size() != frameBytes) {
        sink.programLog(QStringLiteral("%1 holds %2 bytes, a frame %3").arg(path).arg(info.size()).arg(frameBytes));
        sink.appendText(convertFailure(path));
        return false;
    }
    return true;
}

// Writes the single files back to back into the merged file; false after its line.
bool mergeYuvFiles(const QStringList &names, qint64 frameBytes, const QString &merged, CaptureSink &sink)
{
    // Declared outside the lambda because the writer is handed a pointer into it, which must
    // outlive the call; the next call replaces the bytes.
    QByteArray piece;
    QFile single;
    int next = 0;
    qint64 leftInFile = 0;
    QString unreadable;
    // The writer pulls its data through this callback: true with a size above 0 is a piece, true
    // with size 0 is the end, and false with an error text gives up the save.
    auto nextPiece = [&](const void **data, std::size_t *size, std::string *error) {
        while (leftInFile == 0) {
            single.close();
            if (next == names.size()) {
                *size = 0;
                return true;
            }
            single.setFileName(names[next++]);
            // The size is tested again because a file may have changed since its check, and a
            // wrong length would shift every later frame.
            if (!single.open(QIODevice::ReadOnly) || single.size() != frameBytes) {
                unreadable = single.fileName();
                *error = "cannot read " + unreadable.toStdString();
                return false;
            }
            leftInFile = frameBytes;
        }
        // A 1920 x 1080 NV12 frame of 3110400 bytes goes out as two full pieces and one of
        // 1013248. A shorter read is fine, as only the bytes received are subtracted.
        piece = single.read(qMin(leftInFile, kMergePieceBytes));
        // Bytes are still due here, so an empty read means an error or a file that ended early.
        if (piece.isEmpty()) {
            unreadable = single.fileName();
            *error = "cannot read " + unreadable.toStdString();
            return false;
        }
        leftInFile -= piece.size();
        *data = piece.constData();
        *size = std::size_t(piece.size());
        return true;
    };
    std::string error;
    if (iq_platform::save_file_chunks(merged.toStdString(), nextPiece, &error))
        return true;
    // Set only when a source file failed; otherwise the writer's own error is reported against the
    // merged path.
    if (!unreadable.isEmpty())
        sink.appendText(openFailure(unreadable));
    else
        sink.appendText(QStringLiteral("%1: %2").arg(openFailure(merged), QString::fromStdString(error)));
    return false;
}

} // namespace

QString mergedYuvName(const QString &folder, const QString &sensor, int frames, int width, int height,
                      const QString &timeText)
{
    return QStringLiteral("%1/merge_%2_frame%3_%4_%5_%6.yuv").arg(folder, sensor).arg(frames).arg(width).arg(height).arg(timeText);
}

CaptureFileStep yuvCaptureFileStep(std::shared_ptr<const CaptureClock> clock)
{
    // The returned step holds a share of the clock, so it may run long after this function has
    // returned.
    if (!clock)
        clock = std::make_shared<SystemCaptureClock>();
    return [clock](CapturePost &post, const CaptureSettings &settings, CaptureSink &sink) {
        const bool knownFormat = post.yuvFormat == QLatin1String("NV12") || post.yuvFormat == QLatin1String("NV16")
                                 || post.yuvFormat == QLatin1String("YUYV");
        QString reason;
        const qint64 frameBytes = yuvFrameBytes(post.yuvFormat, post.yuvWidth, post.yuvHeight, &reason);
        for (int i = 0; i < post.names.size(); ++i) {
            const QString &path = post.names[i];
            bool good = false;
            // Tested inside the loop, so an unknown format is reported against the first file, and
            // not at all when there are no files.
            if (!knownFormat) {
                sink.appendText(QStringLiteral("Not support current format"));
            } else if (frameBytes < 0) {
                sink.programLog(reason);
                sink.appendText(convertFailure(path));
            } else {
                good = checkYuvFile(path, frameBytes, sink);
            }
            if (!good) {
                // Counts the failing file too: a failure at the third file gives 3.
                post.namesReached = i + 1;
                post.fileStepFailed = true;
                return;
            }
        }
        if (!settings.checkYUVMerge || post.names.size() < 2)
            return;
        const QString merged = mergedYuvName(folderOf(post.names.first()),
                                             QString::fromLatin1(settings.SENSOR_NAME_YUV.toLatin1()),
                                             post.names.size(), post.yuvWidth, post.yuvHeight,
                                             captureTimeText(clock->timeOfDay()));
        if (!mergeYuvFiles(post.names, frameBytes, merged, sink)) {
            post.fileStepFailed = true;
            return;
        }
        // Must follow the successful merge, as until then these files are the only copy of the
        // frames.
        for (const QString &path : qAsConst(post.names))
            QFile::remove(path);
        post.mergedName = merged;
    };
}

YuvFrameSource yuvFrameSource(const QStringList &names, const QString &mergedName, int index, qint64 frameBytes)
{
    // Frame 2 of 3110400-byte frames starts at byte 6220800.
    if (!mergedName.isEmpty())
        return {mergedName, qint64(index) * frameBytes};
    // An index out of range gives an empty path, which the loader reports as an open failure.
    return {index >= 0 && index < names.size() ? names[index] : QString(), 0};
}

bool loadYuvPreviewFrame(const YuvFrameSource &source, const QString &format, int width, int height,
                         QByteArray *rgb, QString *line)
{
    const qint64 frameBytes = yuvFrameBytes(format, width, height, nullptr);
    QFile file(source.path);
    if (source.path.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        *line = openFailure(source.path);
        return false;
    }
    QByteArray frame;
    // A failed seek or an offset past the end leaves the frame short, and the size test below
    // refuses it.
    if (frameBytes > 0 && file.seek(source.offset))
        frame = file.read(frameBytes);
    QByteArray out(frameBytes > 0 ? int(qint64(width) * height * 3) : 0, Qt::Uninitialized);
    // The conversion is tried last, on a complete frame only; on any failure the caller's rgb
    // stays as it was.
    if (frameBytes <= 0 || frame.size() != frameBytes
        || !yuvFrameToRgb888(format, reinterpret_cast<const uint8_t *>(frame.constData()), frame.size(), width, height,
                             reinterpret_cast<uint8_t *>(out.data()), nullptr)) {
        *line = convertFailure(source.path);
        return false;
    }
    *rgb = out;
    return true;
}

#pragma once
// The YUV capture's files, without widgets: the file step that runs on the YUV job's thread
// after the last frame (each file checked against the frame format and size, then the frames
// merged into one file when asked), the name of a merged file, and the preview of one frame,
// read and converted only when it is chosen.

#include "capturerun.h"

#include <QByteArray>
#include <QString>

#include <memory>

// "<folder>/merge_<sensor>_frame<N>_<width>_<height>_<hhmmsszzz>.yuv".
QString mergedYuvName(const QString &folder, const QString &sensor, int frames, int width, int height,
                      const QString &timeText);

// The pieces a merge hands the writer: each single file in turn, in pieces of this size.
constexpr qint64 kMergePieceBytes = 1024 * 1024;

// The YUV job's file step. For each received file in order: the format text ("Not support
// current format"), then the file itself: one frame of the announced size ("Cannot open file "
// + path, "Cannot convert YUV file " + path); the first failure ends the step. Then, with
// checkYUVMerge and more than one file, the merged file written whole through the atomic writer
// (its time from `clock`) and only then the single files deleted; a failed merge keeps every
// single file and an earlier file of that name. Sets namesReached, fileStepFailed, mergedName.
CaptureFileStep yuvCaptureFileStep(std::shared_ptr<const CaptureClock> clock);

// Where frame `index` of a YUV capture lies: in the merged file at index x frame bytes, else in
// the index-th single file.
struct YuvFrameSource
{
    QString path;
    qint64 offset = 0;
};
YuvFrameSource yuvFrameSource(const QStringList &names, const QString &mergedName, int index, qint64 frameBytes);

// Reads one frame from the source and converts it into rgb (width x height x 3 bytes, R G B).
// False with the line for the user: "Cannot open file " + path, "Cannot convert YUV file " + path.
bool loadYuvPreviewFrame(const YuvFrameSource &source, const QString &format, int width, int height,
                         QByteArray *rgb, QString *line);

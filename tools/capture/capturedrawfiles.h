#pragma once
// The RAW captures' files as the capture tool loads them back, without widgets: one received
// file into its frames (plain 16-bit files by their exact size, containers through their
// raw-format record, HDR containers one frame per exposure), the four preview buffers of a frame,
// the previews' demosaic and the ROI statistics texts of the preview pane.
//
// A file's own record never decides how much is written: a frame is taken only when its record
// has the capture's width and height and its bytes are exactly what the record describes.

#include "capturesettings.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <opencv2/core.hpp>

// The frames of one captured file, in the order they are listed.
struct CapturedRawFrames
{
    QStringList itemNames;   // "short_" + name, ... for HDR files; the name itself otherwise
    QList<QByteArray> frames; // width x height 16-bit samples each, as stored (not shifted)
};

enum class CapturedRawResult {
    Loaded,
    Skipped,   // the line says why; the other files still load
    Unreadable // "Cannot open file " + path; the loading ends
};

// One file's bytes (itemName: the file's name without its folder). formatCode is the capture's
// format code, vxRawV2 the switch the job's receiver wrote with. Lines for a skipped file:
// "Unknown format type! Format: " + code, "Can not find Raw Format Block! " + name,
// "Raw size mismatch! " + name, "open " + name + "failed!".
CapturedRawResult decodeCapturedRawFile(const QByteArray &bytes, const QString &itemName, quint16 formatCode,
                                        int width, int height, bool vxRawV2, CapturedRawFrames *out, QString *line);
// The same from the file, read whole.
CapturedRawResult readCapturedRawFile(const QString &path, quint16 formatCode, int width, int height, bool vxRawV2,
                                      CapturedRawFrames *out, QString *line);

// The OpenCV demosaic code of a Bayer order label ("RGGB" 48, "GRBG" 49, "GBRG" 47, "BGGR" 46),
// whose 3-byte pixels come out in R, G, B order; -1 for another label.
int bayerDemosaicCode(const QString &label);

// How the frames of a capture become their preview buffers.
struct RawPreviewSettings
{
    int width = 0;
    int height = 0;
    int bits = 16;         // the samples' depth: they are shifted up by 16 - bits
    int levels[4] = {};    // R, Gr, Gb, B on the 16-bit scale
    int bayerOrder = 0;    // the order code of the black levels
    int demosaicCode = -1; // bayerDemosaicCode of the order's label
};
// The black levels of the auto-exposure tab (12-bit scale) times 16.
void previewBlackLevels(const CaptureSettings &settings, int levels[4]);

// A frame's four buffers: the samples at the top of 16 bits (saturating), the same less the black
// levels, the top 8 bits rounded, and the 8-bit frame demosaiced (3 bytes a pixel, R G B).
struct RawPreviewBuffers
{
    QByteArray raw16;
    QByteArray blc16;
    QByteArray raw8;
    QByteArray rgb;
};
// `frame` holds width x height samples; false (buffers untouched) when it does not.
bool makeRawPreviewBuffers(QByteArray frame, const RawPreviewSettings &settings, RawPreviewBuffers *out);
// Demosaics an 8-bit frame into rgb (resized to width x height x 3); false for an unknown code or
// a frame of another size.
bool demosaicPreview(const QByteArray &raw8, int width, int height, int demosaicCode, QByteArray *rgb);

// The MEAN_LUMA, MIN_LUMA and MAX_LUMA texts of a 16-bit frame: "1: " and ROI 1's value / 256
// ("%.2f"), " | " when both are set, "2: " and ROI 2's value; empty without an ROI. An ROI that
// covers no sample of the frame adds nothing.
struct RoiStatisticsTexts
{
    QString mean;
    QString minimum;
    QString maximum;
};
RoiStatisticsTexts roiStatisticsTexts(const cv::Mat &frame, const CaptureRoi &roi1, const CaptureRoi &roi2,
                                      int labelWidth, int labelHeight);

#pragma once
// The byte-stream receivers of the capture jobs. Each reads one transfer whole into one buffer
// (summing as it arrives), turns it into its stored form in memory and saves the file once,
// under a name that was free: a stalled, closed or refused transfer leaves no file, and a file
// already on disk is never replaced.

#include "capturerecords.h"
#include "capturerun.h"

#include <QString>

// The 454 bytes of frame information after each online RAW transfer.
constexpr int kFrameTrailerSize = 454;

struct TrailerExposure
{
    float time = 0;
    float gain = 0;
    quint32 timeReg = 0;
    quint32 gainReg = 0;
};

struct FrameTrailer
{
    bool valid = false; // marker 0xFFFF or 0x0100
    quint32 frameId = 0;
    TrailerExposure linear;
    TrailerExposure shortFrame;
    TrailerExposure middleFrame;
    TrailerExposure longFrame;
};
FrameTrailer decodeFrameTrailer(const uint8_t *bytes);

// One RAW transfer of `size` bytes (plus the trailer for an online job) stored as a plain 16-bit
// RAW file, a VXRAW container or the bytes as received, named from the prefix; appends the name
// to capturedRawNames and rawFormatCode to capturedRawFormats. The sum is the 16-bit byte sum of
// the frame bytes. 8-bit data are widened to 10 bits (rawBits becomes 10); an online job's ISP
// gain and black levels are applied to linear samples before they are stored.
bool receiveRawData(CaptureRun &run, qint64 size, const QString &prefix, double gain, double exposure,
                    RawCaptureParams captureParam, SensorParams frameInfo, int multiple, quint16 *sum);

// One YUV frame into prefix + "_" + time + ".yuv"; the sum is set to 0.
bool receiveYuvData(CaptureRun &run, qint64 size, const QString &prefix, quint16 *sum);

// One dumped file of `length` bytes into `path`, with its byte sum.
bool receiveDumpFile(CaptureRun &run, qint64 length, const QString &path, quint16 *sum);

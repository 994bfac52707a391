#pragma once
// The board steps of the capture channels (RAW, online, YUV) and of the RAW dump. Each step is
// one control-frame exchange on the job's channel: it builds its frame, judges the reply, keeps
// what the reply carries in the job's state, writes its lines, and returns true or false.

#include "capturerecords.h"
#include "capturerun.h"

#include <QString>

// The byte count of one RAW transfer: packed lines (format bit 0x80) padded to multiples of 256
// bytes, else one byte a sample at 8 bits and two otherwise, times the exposures of the format
// code. 64-bit; the sizes are the caller's to check first.
qint64 rawStreamBytes(int width, int height, int bits, quint16 formatCode);

// The checks of a RAW transfer's sizes before anything is captured: width and height 1 to 16384,
// bits 8, 10, 12, 14 or 16, packed 10/12-bit lines of whole sample groups, and a byte count
// within the cap. False after "Sensor parameters out of range!" (or the refusal of packed 14-bit
// lines); else the byte count.
bool checkRawStream(CaptureRun &run, int width, int height, quint32 bits, quint16 formatCode, qint64 *bytes);

// RAW channel ("ISP_OFF", command 2, id 2).
bool rawCheckDevice(CaptureRun &run);
// Sends the job's rawWidth and rawHeight; keeps the reply's SensorParams, sets rawBits,
// rawFormatCode and BITS_VAL, and gives the transfer's byte count.
bool rawRequestSensorParams(CaptureRun &run, qint64 *byteCount, SensorParams *sensorParams);
bool rawSetCaptureParams(CaptureRun &run, double gain, double time, SensorParams sensorParams,
                         RawCaptureParams *params, const QString &folder, QString *prefix);
// As rawSetCaptureParams for one try frame: frame count 1, multi-frame flag 0, no prefix.
bool rawSetTryCaptureParams(CaptureRun &run, double gain, double time, SensorParams sensorParams,
                            RawCaptureParams *params);
bool rawStartCapture(CaptureRun &run, double gain, double time, const RawCaptureParams &params,
                     SensorParams sensorParams, qint64 byteCount, const QString &prefix, int multiple, quint16 *sum);
bool rawCheckDataSum(CaptureRun &run, quint16 sum);

// Online channel ("ISP_ON", command 2, id 7).
bool onlineCheckDevice(CaptureRun &run);
// Keeps the reply's OnlineSensorParams; sets rawWidth, rawHeight and the YUV_ fields.
bool onlineRequestSensorParams(CaptureRun &run, OnlineSensorParams *params);
bool onlineSetCaptureParams(CaptureRun &run, const FrameCountParams &frames, const OnlineSensorParams &params,
                            const QString &folder, QString *prefix);
// One start, then one reception per frame; the first failed frame ends the step.
bool onlineStartCapture(CaptureRun &run, const OnlineSensorParams &params, int frameCount, qint64 byteCount,
                        const QString &prefix, quint16 *sum);

// YUV channel ("ISP_ON", command 2, id 6).
bool yuvCheckDevice(CaptureRun &run);
// Keeps width and height, sets yuvBytesPerPixel and the YUV_ fields.
bool yuvRequestParams(CaptureRun &run, YuvParams *params);
bool yuvSetCaptureParams(CaptureRun &run, const FrameCountParams &frames, const YuvParams &params,
                         const QString &folder, QString *prefix);
bool yuvStartCapture(CaptureRun &run, qint64 byteCount, const QString &prefix, quint16 *sum);

// RAW dump ("ISP_ON", command 3, the step in the id).
bool dumpRequestFrameNum(CaptureRun &run, quint8 frames);
bool dumpWaitFinish(CaptureRun &run, quint8 *status);
bool dumpRequestFileName(CaptureRun &run, DumpFileRecord *record);
bool dumpRequestFileLength(CaptureRun &run, const QByteArray &name, quint32 *length);
bool dumpReceiveFile(CaptureRun &run, const QByteArray &name, quint32 length, quint16 *sum, const QString &folder);
bool dumpCheckFileSum(CaptureRun &run, quint16 sum);

// A dump file name the board sent that can be joined to the dump folder: not empty, without
// "/", "\", "..", ":" or control characters.
bool isSafeDumpName(const QByteArray &name);

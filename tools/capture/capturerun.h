#pragma once
// What a capture job runs with: its channel to the board, the stop token, the snapshot of the
// form, the members it writes, its waits and caps, the clock that times its file names, and the
// sink its lines, field updates and result go to. A job never waits on the GUI thread: the sink
// carries everything across, and the window answers a post with CaptureJobs::postDone.

#include "boardexchange.h"
#include "capturesettings.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QTime>

#include <functional>
#include <string>

enum class CaptureKind { DeviceStatus, Manual, Auto, Ynr, Online, Yuv, Dump };

// "raw" (manual, auto, YNR), "online", "yuv", "dump"; "ping" for the device status.
QString captureKindName(CaptureKind kind);

// What a finished job hands the GUI thread for its post-step (loading the files, previews).
struct CapturePost
{
    CaptureKind kind = CaptureKind::Manual;
    QStringList names;      // capturedRawNames, in order of reception
    QList<quint16> formats; // capturedRawFormats, parallel to the RAW names
    int rawWidth = 0;
    int rawHeight = 0;
    int rawBits = 0;
    quint16 rawFormatCode = 0;
    int yuvWidth = 0;
    int yuvHeight = 0;
    QString yuvFormat;
    int vxRawV2 = 0; // the snapshot's
};

// Where a job's texts and results go; called from the job's thread, in order.
class CaptureSink
{
public:
    virtual ~CaptureSink() = default;
    // One line of the tool's information pane.
    virtual void appendText(const QString &text) = 0;
    // One line of the program log.
    virtual void programLog(const QString &text) = 0;
    // A form field shown anew (BITS_VAL, YUV_RES_W_VAL, YUV_RES_H_VAL, YUV_FORMAT).
    virtual void setField(const QString &objectName, const QString &text) = 0;
    virtual void setCaptureInProgress(bool status) = 0;
    virtual void post(const CapturePost &post) = 0;
};

// The time of day that names capture files and dump folders.
class CaptureClock
{
public:
    virtual ~CaptureClock() = default;
    virtual QTime timeOfDay() const = 0;
};

class SystemCaptureClock : public CaptureClock
{
public:
    QTime timeOfDay() const override { return QTime::currentTime(); }
};

class FixedCaptureClock : public CaptureClock
{
public:
    explicit FixedCaptureClock(const QTime &time) : m_time(time) {}
    QTime timeOfDay() const override { return m_time; }

private:
    QTime m_time;
};

// A file step of the online and YUV jobs, run on the job's thread after the last frame and
// before the post (averaging, merging); it may change the post's names.
using CaptureFileStep = std::function<void(CapturePost &post, const CaptureSettings &settings, CaptureSink &sink)>;

// The waits of a job in milliseconds; messages keep the nominal seconds whatever these hold.
struct CaptureTimes
{
    int connectMs = 3000;
    int replyMs = 3000;           // most replies
    int longReplyMs = 6000;       // data check sums, online and YUV device checks
    int dataMs = 10000;           // each chunk of a transfer
    int multiFrameDataMs = 50000; // each chunk while MULTI_FRAME_ON_OFF is checked
    int dumpPollMs = 1000;        // between two polls of the board's dump
};

constexpr qint64 kCaptureTransferCap = 512LL * 1024 * 1024;
constexpr int kExposurePlanEntries = 1024;
constexpr int kExposureSearchRounds = 20;
constexpr int kDumpPolls = 5;
constexpr int kCaptureSizeLimit = 16384; // largest width or height of a frame

struct CaptureLimits
{
    qint64 transferCap = kCaptureTransferCap; // one RAW or YUV transfer
    qint64 dumpFileCap = kCaptureTransferCap; // one dumped file
    int planEntries = kExposurePlanEntries;   // gains or times of a manual plan
    int searchRounds = kExposureSearchRounds;
};

// The tool's members a job writes, from its start to its post.
struct CaptureJobState
{
    int rawWidth = 0;
    int rawHeight = 0;
    int rawBits = 0;
    quint16 rawFormatCode = 0;
    int yuvWidth = 0;
    int yuvHeight = 0;
    double yuvBytesPerPixel = 0.0;
    int dcgMode = 2;   // 2 normal, 0 LCG, 1 HCG
    int lightMode = 2; // 0 low light, 1 high light, 2 neither
    int onlineCapture = 0;
    int onlineBlackLevel[4] = {};
    int onlineBayerOrder = 0;
    bool onlineUseIspGain = false;
    int onlineIspGain = 1;
    QStringList capturedRawNames;
    QList<quint16> capturedRawFormats;
};

// Saves a whole file; false with the reason. The default is iq_platform::save_file.
using CaptureFileWriter = std::function<bool(const QString &path, const void *data, size_t size, std::string *error)>;

struct CaptureRun
{
    CaptureRun(ByteChannel &channel, const StopToken &stop, CaptureSink &sink, const CaptureClock &clock,
               const CaptureSettings &settings);

    ByteChannel &channel;
    const StopToken &stop;
    CaptureSink &sink;
    const CaptureClock &clock;
    CaptureSettings settings;
    CaptureJobState state;
    CaptureTimes times;
    CaptureLimits limits;
    CaptureFileStep fileStep;
    CaptureFileWriter writeFile;
    // The connection of the job's channel; unset: the channel is connected already.
    std::function<bool()> connectBoard;
    std::function<void()> closeBoard;
    bool posted = false;

    void line(const QString &text) const { sink.appendText(text); }
    void log(const QString &text) const { sink.programLog(text); }
    // Shows a value in a form field and keeps it in the snapshot.
    void setField(const QString &objectName, const QString &text);
    bool stopped() const { return stop.stopRequested(); }

    bool connect();
    void close();
    // Hands the job's result over: the file step first (online and YUV jobs), then the post.
    void postResult(CaptureKind kind);
};

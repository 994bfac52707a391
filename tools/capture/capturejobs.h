#pragma once
// CaptureJobs: the capture tool's job runner. Each job runs on a std::thread of its own, owned
// here and joined (at the latest by the destructor, which stops every job first), with its own
// TCP connection made in that thread and a copy of the settings taken at its start.
//
// Busy handles: set by the start in the calling (GUI) thread, cleared by the job when it ends
// without a post, or by postDone once the GUI thread has run the post-step of a job that
// posted; so nothing of a kind starts while its files load. The three RAW kinds exclude one
// another; the online and YUV jobs exclude only themselves. Device-status and dump jobs have
// no handle.
//
// The sink is called from the jobs' threads; it must outlive this object.

#include "capturerun.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class CaptureJobs
{
public:
    explicit CaptureJobs(CaptureSink &sink);
    ~CaptureJobs();
    CaptureJobs(const CaptureJobs &) = delete;
    CaptureJobs &operator=(const CaptureJobs &) = delete;

    // Waits and caps of the jobs started from now on (tests shorten them).
    CaptureTimes times;
    CaptureLimits limits;
    // The clock of the jobs started from now on; null: the time of day.
    void setClock(std::shared_ptr<const CaptureClock> clock);
    // Where the jobs started from now on save their files (default iq_platform::save_file).
    void setFileWriter(CaptureFileWriter writer);

    // The device status; one job per call, never refused.
    void startDeviceStatus(const CaptureSettings &settings);
    // The manual, auto or YNR capture by settings.captureMode. Refused with "Resolution is
    // empty!!", or the hint when the ROIs it needs are not set; silently while a RAW job is busy.
    bool startRawCapture(const CaptureSettings &settings);
    // Refused with "Sensor name is empty!!"; silently while a job of the kind is busy.
    bool startOnlineCapture(const CaptureSettings &settings, CaptureFileStep fileStep = {});
    bool startYuvCapture(const CaptureSettings &settings, CaptureFileStep fileStep = {});
    void startDump(const CaptureSettings &settings);

    // The GUI thread has run the post-step of a job of this kind.
    void postDone(CaptureKind kind);
    bool anyBusy() const;

    // Joins every job that has ended; true when none runs any more. Waits up to ms for them.
    bool waitForJobs(int ms);
    // Stops every job (each ends within one wait slice) and joins them.
    void stopAll();

    std::atomic<bool> rawCaptureThread {false};
    std::atomic<bool> autoCaptureThread {false};
    std::atomic<bool> ynrCaptureThread {false};
    std::atomic<bool> onlineCaptureThread {false};
    std::atomic<bool> yuvCaptureThread {false};

private:
    struct Job
    {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> ended;
    };

    std::atomic<bool> *handleOf(CaptureKind kind);
    void start(CaptureKind kind, const CaptureSettings &settings, CaptureFileStep fileStep);
    void reapEnded();

    CaptureSink &m_sink;
    StopToken m_stop;
    std::shared_ptr<const CaptureClock> m_clock;
    CaptureFileWriter m_writer;
    std::mutex m_mutex; // m_jobs
    std::vector<Job> m_jobs;
};

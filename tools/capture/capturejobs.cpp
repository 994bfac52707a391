/*
 * Runs each capture on a thread of its own and keeps the threads until they are joined. A public
 * start checks its conditions and calls start(), which sets the kind's busy handle, copies what
 * the job needs and launches the thread. The job clears its handle at the end unless it posted a
 * result; then postDone does. Ended jobs are joined by the next start or by waitForJobs, and
 * stopAll ends and joins the rest through the one stop token they share.
 */
#include "capturejobs.h"

#include "bytechannel.h"
#include "captureworkers.h"

#include <QElapsedTimer>
#include <QThread>

CaptureJobs::CaptureJobs(CaptureSink &sink)
    : m_sink(sink)
    , m_clock(std::make_shared<SystemCaptureClock>())
{
}

CaptureJobs::~CaptureJobs()
{
    stopAll();
}

void CaptureJobs::setClock(std::shared_ptr<const CaptureClock> clock)
{
    // The clock is kept non-null because start() hands each job a reference to it without a test.
    m_clock = clock ? std::move(clock) : std::make_shared<SystemCaptureClock>();
}

void CaptureJobs::setFileWriter(CaptureFileWriter writer)
{
    m_writer = std::move(writer);
}

std::atomic<bool> *CaptureJobs::handleOf(CaptureKind kind)
{
    // A new kind needs a case here; one that falls through to null runs without a busy handle and
    // is not counted by anyBusy.
    switch (kind) {
    case CaptureKind::Manual:
        return &rawCaptureThread;
    case CaptureKind::Auto:
        return &autoCaptureThread;
    case CaptureKind::Ynr:
        return &ynrCaptureThread;
    case CaptureKind::Online:
        return &onlineCaptureThread;
    case CaptureKind::Yuv:
        return &yuvCaptureThread;
    case CaptureKind::DeviceStatus:
    case CaptureKind::Dump:
        break;
    }
    return nullptr;
}

void CaptureJobs::start(CaptureKind kind, const CaptureSettings &settings, CaptureFileStep fileStep)
{
    // Joins finished threads first, so that the list does not grow with each capture.
    reapEnded();
    std::atomic<bool> *handle = handleOf(kind);
    // Set before the thread exists: a job that ended at once would otherwise clear the handle
    // first and leave it set for good.
    if (handle)
        handle->store(true);
    // Shared by the thread and its Job entry, so the flag stays valid while entries move around in
    // the vector.
    auto ended = std::make_shared<std::atomic<bool>>(false);
    // Copied in the calling thread, so later changes to these members neither race with the job
    // nor affect it.
    const CaptureTimes jobTimes = times;
    const CaptureLimits jobLimits = limits;
    std::shared_ptr<const CaptureClock> clock = m_clock;
    CaptureFileWriter writer = m_writer;
    // The job uses m_stop and m_sink through `this`, so the object may not go away before the
    // thread is joined.
    std::thread thread([this, kind, settings, fileStep, handle, ended, jobTimes, jobLimits, clock, writer] {
        {
            TcpByteChannel channel; // made, used and destroyed in this thread
            CaptureRun run(channel, m_stop, m_sink, *clock, settings);
            run.times = jobTimes;
            run.limits = jobLimits;
            run.fileStep = fileStep;
            if (writer)
                run.writeFile = writer;
            // Both callbacks hold references to locals of this block and may be called only while
            // the job's procedure runs.
            run.connectBoard = [&] {
                return channel.connectTo(run.settings.TXT_IP, run.settings.boardPort, run.times.connectMs, m_stop);
            };
            run.closeBoard = [&] { channel.close(); };
            switch (kind) {
            case CaptureKind::DeviceStatus:
                deviceStatusProc(run);
                break;
            case CaptureKind::Manual:
                manualCaptureProc(run);
                break;
            case CaptureKind::Auto:
                autoCaptureProc(run);
                break;
            case CaptureKind::Ynr:
                ynrCaptureProc(run);
                break;
            case CaptureKind::Online:
                onlineRawCaptureProc(run);
                break;
            case CaptureKind::Yuv:
                yuvCaptureProc(run);
                break;
            case CaptureKind::Dump:
                dumpRawWorker(run);
                break;
            }
            channel.close();
            // With a post pending the handle stays set, which keeps the kind refused until the GUI
            // thread calls postDone.
            if (handle && !run.posted)
                handle->store(false);
        }
        // Set last, after the channel is gone, so joining a job marked as ended takes hardly any
        // time.
        ended->store(true);
    });
    std::lock_guard<std::mutex> lock(m_mutex);
    m_jobs.push_back(Job{std::move(thread), ended});
}

void CaptureJobs::startDeviceStatus(const CaptureSettings &settings)
{
    start(CaptureKind::DeviceStatus, settings, {});
}

bool CaptureJobs::startRawCapture(const CaptureSettings &settings)
{
    if (settings.RES_H_TXT.isEmpty() || settings.RES_W_TXT.isEmpty()) {
        m_sink.appendText(QStringLiteral("Resolution is empty!!"));
        return false;
    }
    // This test and the store in start() are separate steps, so starts must come from one thread.
    // It stands before the ROI checks, so a click during a capture brings no hint.
    if (rawCaptureThread || autoCaptureThread || ynrCaptureThread)
        return false;
    switch (settings.captureMode) {
    case 0:
        start(CaptureKind::Manual, settings, {});
        return true;
    case 1:
        if (!settings.roi1.set) {
            m_sink.appendText(QStringLiteral("Hint: Please capture a raw in manual and set ROI1 first."));
            return false;
        }
        start(CaptureKind::Auto, settings, {});
        return true;
    case 2:
        if (!settings.roi1.set || !settings.roi2.set) {
            m_sink.appendText(QStringLiteral("Hint: Please capture a raw in manual and set ROI1 and ROI2 first."));
            return false;
        }
        start(CaptureKind::Ynr, settings, {});
        return true;
    default:
        return false;
    }
}

bool CaptureJobs::startOnlineCapture(const CaptureSettings &settings, CaptureFileStep fileStep)
{
    if (settings.SENSOR_NAME_YUV.isEmpty()) {
        m_sink.appendText(QStringLiteral("Sensor name is empty!!"));
        return false;
    }
    if (onlineCaptureThread)
        return false;
    start(CaptureKind::Online, settings, std::move(fileStep));
    return true;
}

bool CaptureJobs::startYuvCapture(const CaptureSettings &settings, CaptureFileStep fileStep)
{
    if (settings.SENSOR_NAME_YUV.isEmpty()) {
        m_sink.appendText(QStringLiteral("Sensor name is empty!!"));
        return false;
    }
    if (yuvCaptureThread)
        return false;
    start(CaptureKind::Yuv, settings, std::move(fileStep));
    return true;
}

void CaptureJobs::startDump(const CaptureSettings &settings)
{
    start(CaptureKind::Dump, settings, {});
}

// Needed once for each job that posted; if it is left out, the kind stays busy and its starts are
// refused. Kinds without a handle are ignored.
void CaptureJobs::postDone(CaptureKind kind)
{
    if (std::atomic<bool> *handle = handleOf(kind))
        handle->store(false);
}

bool CaptureJobs::anyBusy() const
{
    return rawCaptureThread || autoCaptureThread || ynrCaptureThread || onlineCaptureThread || yuvCaptureThread;
}

void CaptureJobs::reapEnded()
{
    std::vector<Job> ended;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto it = m_jobs.begin(); it != m_jobs.end();) {
            if (it->ended->load()) {
                // The thread is moved out before the erase, since destroying a joinable
                // std::thread terminates the program. The joins follow outside the lock.
                ended.push_back(std::move(*it));
                it = m_jobs.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (Job &job : ended)
        job.thread.join();
}

bool CaptureJobs::waitForJobs(int ms)
{
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        // Reaps before looking at the time, so even with ms = 0 ended jobs are joined and an empty
        // list gives true. Running jobs are not asked to stop.
        reapEnded();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_jobs.empty())
                return true;
        }
        if (timer.elapsed() >= ms)
            return false;
        QThread::msleep(2);
    }
}

void CaptureJobs::stopAll()
{
    m_stop.requestStop();
    std::vector<Job> jobs;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The list is emptied under the lock and joined without it, so the mutex is not held while
        // jobs wind down. A sink call that waits for this thread would block the join forever.
        jobs.swap(m_jobs);
    }
    for (Job &job : jobs)
        job.thread.join();
    // Reset only after the last join: a job still running could otherwise miss the stop.
    // Afterwards new jobs can be started again.
    m_stop.reset();
}

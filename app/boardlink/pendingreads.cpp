/*
 * Keeps the list of reads still due under one mutex, shared by the thread that receives answers
 * and the threads that wait for them. A job takes a number, registers each read, may wait, and is
 * then finished or dropped. Paths that finishing gives up on move to a second set, by which a
 * later answer is recognised as late.
 */
#include "pendingreads.h"

#include <algorithm>
#include <chrono>

namespace {

// How often a wait asks whether its run was stopped.
constexpr std::chrono::milliseconds kStopCheck(20);

} // namespace

QString unansweredReadLine(const QString &path)
{
    return QStringLiteral("No answer from the board for ") + path;
}

QString lateAnswerLine(const QString &path)
{
    return QStringLiteral("Late answer from the board for ") + path;
}

int PendingReads::startJob()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return ++m_LastJob;
}

void PendingReads::expect(int job, const QString &path)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Due.append(Read{job, path});
    // A new request clears the earlier miss; otherwise a surplus answer after the due one would be
    // called late.
    m_Unanswered.remove(path);
}

PendingReads::Answer PendingReads::answer(const QString &path)
{
    Answer result = Answer::Unasked;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        const auto due = std::find_if(m_Due.begin(), m_Due.end(), [&path](const Read &read) { return read.path == path; });
        if (due != m_Due.end()) {
            // Removes one entry only: two jobs that asked for the same path need two answers.
            m_Due.erase(due);
            result = Answer::Due;
        } else if (m_Unanswered.remove(path)) {
            result = Answer::Late;
        }
    }
    if (result == Answer::Due)
        m_Answered.notify_all();
    return result;
}

// The caller must hold the mutex, which is not recursive.
bool PendingReads::hasDue(int job) const
{
    return std::any_of(m_Due.begin(), m_Due.end(), [job](const Read &read) { return read.job == job; });
}

bool PendingReads::waitForJob(int job, int timeoutMs, const std::function<bool()> &stopped)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(0, timeoutMs));
    std::unique_lock<std::mutex> lock(m_Mutex);
    while (hasDue(job)) {
        // Called with the mutex held, so the callback must not call back into this object.
        if (stopped && stopped())
            return false;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            break;
        // Sleeps in slices so that a stop is noticed: a timeout of 50 ms waits at most 20, 20 and
        // 10.
        m_Answered.wait_until(lock, std::min(deadline, now + kStopCheck));
    }
    // Also reached on a timeout; finishJob then tells which paths are missing.
    return true;
}

QStringList PendingReads::finishJob(int job)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    QStringList unanswered;
    for (auto it = m_Due.begin(); it != m_Due.end();) {
        if (it->job != job) {
            ++it;
            continue;
        }
        unanswered << it->path;
        m_Unanswered.insert(it->path);
        it = m_Due.erase(it);
    }
    return unanswered;
}

void PendingReads::dropJob(int job)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Due.erase(std::remove_if(m_Due.begin(), m_Due.end(), [job](const Read &read) { return read.job == job; }),
                m_Due.end());
}

#pragma once
// The read requests sent to the board whose answers are still due, kept per job (one Read All
// run, one Read Page or Read Module). Answers arrive in the GUI thread; a job may wait for its
// own in another thread. Any thread.

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <condition_variable>
#include <functional>
#include <mutex>

// The Output line of a read that got no answer, and of an answer that came after that line.
QString unansweredReadLine(const QString &path);
QString lateAnswerLine(const QString &path);

class PendingReads
{
public:
    enum class Answer {
        Unasked, // no read of the path is due and none was reported unanswered
        Due,     // the answer of a read still due (the oldest of that path)
        Late     // the path's read was reported unanswered before this answer came
    };

    // A new job's number.
    int startJob();
    // A read of `path` goes out for `job`: one answer naming the path is due.
    void expect(int job, const QString &path);
    // An answer naming `path` came.
    Answer answer(const QString &path);
    // Waits until no read of `job` is due or `timeoutMs` have passed, whichever comes first;
    // every answer wakes it. False when `stopped` said so (asked every few milliseconds).
    bool waitForJob(int job, int timeoutMs, const std::function<bool()> &stopped);
    // Ends `job`: its paths still due, in the order sent. An answer for one of them from now
    // on is late.
    QStringList finishJob(int job);
    // Ends `job` without reporting: a stopped run.
    void dropJob(int job);

private:
    struct Read {
        int job;
        QString path;
    };
    bool hasDue(int job) const;

    mutable std::mutex m_Mutex;
    std::condition_variable m_Answered;
    QList<Read> m_Due;
    // Paths reported unanswered whose answer has not come since.
    QSet<QString> m_Unanswered;
    int m_LastJob = 0;
};

/*
 * Sends each message that passes the level of the logger "File" to the configured appenders and
 * then to the added sinks. One LoggerState, created on first use, holds the configuration, the
 * sinks and the time data for all threads behind a single mutex. log() keeps that mutex from the
 * level test to the last sink, so receivers get one event at a time and in the same order.
 * configure() exchanges the configuration as a whole under the same mutex.
 */
#include "logger.h"

#include "log_config.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QThread>
#include <QVector>

#include <algorithm>
#include <cstdio>
#include <limits>

namespace iqlog {

const char *const kFileLogger = "File";

namespace {

struct LevelWord {
    Level level;
    const char *name;
};

const LevelWord kLevelWords[] = {
    {Level::All, "ALL"},     {Level::Trace, "TRACE"}, {Level::Debug, "DEBUG"}, {Level::Info, "INFO"},
    {Level::Warn, "WARN"},   {Level::Error, "ERROR"}, {Level::Fatal, "FATAL"}, {Level::Off, "OFF"},
};

// Everything the logger shares between threads; guarded by `mutex`.
struct LoggerState {
    QMutex mutex;
    // Not null from the start: log() dereferences it without a check, and configure() puts only
    // non-null values in its place.
    std::unique_ptr<Configuration> configuration = fallbackConfiguration();
    QVector<LogSink *> sinks;
    QElapsedTimer sinceStart;
    // Local time of events: the zone offset is looked up once a second, since a full
    // local-time conversion per line costs more than writing the line.
    qint64 offsetSecond = std::numeric_limits<qint64>::min();
    int utcOffset = 0;

    LoggerState() { sinceStart.start(); }

    QDateTime now()
    {
        const qint64 ms = QDateTime::currentMSecsSinceEpoch();
        // Rounds down for times before 1970 too: -1 ms gives (-1 - 999) / 1000 = -1, where plain
        // division would give second 0.
        const qint64 second = ms >= 0 ? ms / 1000 : (ms - 999) / 1000;
        if (second != offsetSecond) {
            utcOffset = QDateTime::fromMSecsSinceEpoch(second * 1000).offsetFromUtc();
            offsetSecond = second;
        }
        return QDateTime::fromMSecsSinceEpoch(ms, Qt::OffsetFromUTC, utcOffset);
    }
};

LoggerState &state()
{
    static LoggerState instance;
    return instance;
}

// Set while this thread is inside log(): an appender or sink that logs again is sent to stderr.
thread_local bool t_insideLogger = false;

// The Qt object name when one is set, otherwise the thread id in hexadecimal, so unnamed threads
// can still be told apart.
QString currentThreadName()
{
    const QThread *thread = QThread::currentThread();
    const QString name = thread ? thread->objectName() : QString();
    if (!name.isEmpty())
        return name;
    return QStringLiteral("0x") + QString::number(quintptr(QThread::currentThreadId()), 16);
}

} // namespace

QString levelName(Level level)
{
    for (const LevelWord &word : kLevelWords) {
        if (word.level == level)
            return QLatin1String(word.name);
    }
    return QString();
}

// On failure *level keeps its old value, so a caller can preset a default.
bool levelFromText(const QString &text, Level *level)
{
    for (const LevelWord &word : kLevelWords) {
        if (text.compare(QLatin1String(word.name), Qt::CaseInsensitive) == 0) {
            *level = word.level;
            return true;
        }
    }
    return false;
}

void writeToStderr(Level level, const QString &message)
{
    const QByteArray line = (levelName(level).leftJustified(5) + QLatin1Char(' ') + message + QLatin1Char('\n')).toUtf8();
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}

void configure(const QString &confPath)
{
    // Read before the lock is taken, so that other threads can go on logging while the file is
    // parsed.
    std::unique_ptr<Configuration> next = readConfiguration(confPath);
    if (!next)
        next = fallbackConfiguration();
    LoggerState &s = state();
    std::unique_ptr<Configuration> previous;
    {
        QMutexLocker lock(&s.mutex);
        previous = std::move(s.configuration);
        s.configuration = std::move(next);
    }
    // The old appenders close their files here, outside the lock.
}

void log(Level level, const QString &message)
{
    if (t_insideLogger) {
        writeToStderr(level, message);
        return;
    }
    t_insideLogger = true;
    LoggerState &s = state();
    {
        QMutexLocker lock(&s.mutex);
        const Configuration &configuration = *s.configuration;
        const Level threshold = configuration.fileThreshold();
        // Relies on the order of the enum: a threshold of Warn lets Warn, Error and Fatal through.
        // Off as a threshold silences the logger, and a message given the level Off is dropped.
        if (threshold != Level::Off && level >= threshold && level != Level::Off) {
            LogEvent event;
            event.level = level;
            event.loggerName = QLatin1String(kFileLogger);
            event.message = message;
            event.time = s.now();
            event.msSinceStart = s.sinceStart.elapsed();
            event.threadName = currentThreadName();
            for (const auto &appender : configuration.fileAppenders)
                appender->append(event);
            if (configuration.additivity) {
                for (const auto &appender : configuration.rootAppenders)
                    appender->append(event);
            }
            for (LogSink *sink : s.sinks)
                sink->write(event);
        }
    }
    t_insideLogger = false;
}

// Takes the mutex that log() holds while it calls the sinks, so a sink must not add or remove
// sinks from its write(). Adding the same sink twice has no further effect.
void addSink(LogSink *sink)
{
    LoggerState &s = state();
    QMutexLocker lock(&s.mutex);
    if (!s.sinks.contains(sink))
        s.sinks.append(sink);
}

// Waits for a log() call in progress, so once this returns no write() from log() is running on the
// sink and its owner may destroy it.
void removeSink(LogSink *sink)
{
    LoggerState &s = state();
    QMutexLocker lock(&s.mutex);
    s.sinks.removeAll(sink);
}

} // namespace iqlog

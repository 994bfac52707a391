#ifndef PLATFORM_LOGGER_H
#define PLATFORM_LOGGER_H

#include <QDateTime>
#include <QString>

// A small logger in the manner of log4j: one logger "File" under the root logger, each
// with a level and appenders, configured from a property file (see log_config.h).
namespace iqlog {

enum class Level { All, Trace, Debug, Info, Warn, Error, Fatal, Off };

// "DEBUG", "INFO", ...
QString levelName(Level level);
// Level words ALL ... OFF in any case; false for anything else.
bool levelFromText(const QString &text, Level *level);

struct LogEvent {
    Level level = Level::Debug;
    QString loggerName;
    QString message;
    QDateTime time;
    qint64 msSinceStart = 0;
    QString threadName;
};

// Receives events; called with the logger's lock held, so it must not block.
class LogSink
{
public:
    virtual ~LogSink() = default;
    virtual void write(const LogEvent &event) = 0;
};

// The name of the one logger the program writes to.
extern const char *const kFileLogger;

// Replaces the configuration by the one read from `confPath`.
void configure(const QString &confPath);

// Logs `message` to the logger "File" when `level` is enabled. Each line reaches its
// appenders whole and flushed. A call made from inside the logging path on the same
// thread (an appender or sink that logs) goes straight to stderr instead.
void log(Level level, const QString &message);

// Extra receivers of every event the logger "File" lets through, kept across configure().
// The caller owns the sink and removes it before destroying it.
void addSink(LogSink *sink);
void removeSink(LogSink *sink);

// Writes one line for a message that could not go through the logger.
void writeToStderr(Level level, const QString &message);

} // namespace iqlog

#endif

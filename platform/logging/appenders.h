#ifndef PLATFORM_APPENDERS_H
#define PLATFORM_APPENDERS_H

#include "logger.h"
#include "pattern_layout.h"

#include <QString>

#include <cstdio>

namespace iqlog {

// Writes formatted events somewhere. Appenders are owned by a configuration and used
// under the logger's lock only.
class Appender
{
public:
    explicit Appender(const PatternLayout &layout) : m_layout(layout) {}
    virtual ~Appender() = default;
    Appender(const Appender &) = delete;
    Appender &operator=(const Appender &) = delete;

    void append(const LogEvent &event);

protected:
    // Writes the whole line and flushes it.
    virtual void writeLine(const QByteArray &line) = 0;

private:
    PatternLayout m_layout;
};

class ConsoleAppender : public Appender
{
public:
    ConsoleAppender(const PatternLayout &layout, bool toStderr) : Appender(layout), m_stream(toStderr ? stderr : stdout) {}

protected:
    void writeLine(const QByteArray &line) override;

private:
    std::FILE *m_stream;
};

class FileAppender : public Appender
{
public:
    // Opens (creating missing folders) at once; a file that cannot be opened gets one
    // note on stderr and the appender then drops its lines.
    FileAppender(const PatternLayout &layout, const QString &path, bool append);
    ~FileAppender() override;

protected:
    void writeLine(const QByteArray &line) override;
    bool open(bool append);
    void close();

    QString m_path;
    std::FILE *m_file = nullptr;
};

// A file appender that moves the file to path.1 (path.1 to path.2, ...) once it grows
// beyond maxFileSize bytes, keeping maxBackupIndex old files.
class RollingFileAppender : public FileAppender
{
public:
    RollingFileAppender(const PatternLayout &layout, const QString &path, bool append, qint64 maxFileSize,
                        int maxBackupIndex);

protected:
    void writeLine(const QByteArray &line) override;

private:
    void rollOver();

    qint64 m_maxFileSize;
    int m_maxBackupIndex;
};

} // namespace iqlog

#endif

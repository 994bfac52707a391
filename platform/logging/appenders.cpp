/*
 * Appender::append turns an event into UTF-8 text and hands it to the subclass's writeLine, which
 * writes and flushes it. File appenders open their file in the constructor and treat a null m_file
 * as closed, dropping lines. The rolling one checks the size after a write and then shifts the old
 * files along before starting an empty one.
 */
#include "appenders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

namespace iqlog {

namespace {

void writeAndFlush(std::FILE *stream, const QByteArray &line)
{
    std::fwrite(line.constData(), 1, size_t(line.size()), stream);
    std::fflush(stream);
}

QByteArray nativePath(const QString &path)
{
    return QFile::encodeName(path);
}

} // namespace

void Appender::append(const LogEvent &event)
{
    writeLine(m_layout.format(event).toUtf8());
}

void ConsoleAppender::writeLine(const QByteArray &line)
{
    writeAndFlush(m_stream, line);
}

FileAppender::FileAppender(const PatternLayout &layout, const QString &path, bool append)
    : Appender(layout)
    , m_path(path)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath()) || !open(append)) {
        const char *reason = errno ? std::strerror(errno) : "folder cannot be created";
        std::fprintf(stderr, "log.conf: cannot open log file \"%s\": %s\n", nativePath(path).constData(), reason);
    }
}

FileAppender::~FileAppender()
{
    close();
}

bool FileAppender::open(bool append)
{
    // Cleared so that an error left by an earlier call is not reported as the reason for this one.
    errno = 0;
    m_file = std::fopen(nativePath(m_path).constData(), append ? "ab" : "wb");
    return m_file != nullptr;
}

void FileAppender::close()
{
    if (m_file)
        std::fclose(m_file);
    m_file = nullptr;
}

void FileAppender::writeLine(const QByteArray &line)
{
    if (m_file)
        writeAndFlush(m_file, line);
}

RollingFileAppender::RollingFileAppender(const PatternLayout &layout, const QString &path, bool append,
                                         qint64 maxFileSize, int maxBackupIndex)
    : FileAppender(layout, path, append)
    , m_maxFileSize(maxFileSize)
    , m_maxBackupIndex(maxBackupIndex)
{
}

void RollingFileAppender::writeLine(const QByteArray &line)
{
    if (!m_file)
        return;
    writeAndFlush(m_file, line);
    // Checked after the write, so a line is never split between files and the file may pass the
    // limit by up to one line.
    if (std::ftell(m_file) > m_maxFileSize)
        rollOver();
}

void RollingFileAppender::rollOver()
{
    close();
    const auto backup = [this](int index) { return nativePath(m_path + QLatin1Char('.') + QString::number(index)); };
    if (m_maxBackupIndex > 0) {
        std::remove(backup(m_maxBackupIndex).constData());
        // Goes from the oldest down so that no file still needed is overwritten: with 3 backups .3
        // is removed, .2 becomes .3, .1 becomes .2 and the log becomes .1.
        for (int i = m_maxBackupIndex - 1; i >= 1; --i)
            std::rename(backup(i).constData(), backup(i + 1).constData());
        std::rename(nativePath(m_path).constData(), backup(1).constData());
    }
    // With 0 backups nothing was renamed, and opening for writing empties the log.
    if (!open(false))
        std::fprintf(stderr, "log.conf: cannot reopen log file \"%s\" after rolling over: %s\n",
                     nativePath(m_path).constData(), std::strerror(errno));
}

} // namespace iqlog

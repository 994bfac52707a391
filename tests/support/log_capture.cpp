/*
 * Registers itself as a log sink for its whole life and appends message and level together under
 * one mutex, so index i of both lists belongs to the same event.
 */
#include "log_capture.h"

LogCapture::LogCapture()
{
    iqlog::addSink(this);
}

LogCapture::~LogCapture()
{
    iqlog::removeSink(this);
}

QStringList LogCapture::messages() const
{
    QMutexLocker lock(&m_mutex);
    return m_messages;
}

QVector<iqlog::Level> LogCapture::levels() const
{
    QMutexLocker lock(&m_mutex);
    return m_levels;
}

QString LogCapture::text() const
{
    return messages().join(QLatin1Char('\n'));
}

bool LogCapture::contains(const QString &part) const
{
    // Searches the copy messages() returns, so logging threads are not held up meanwhile.
    for (const QString &message : messages()) {
        if (message.contains(part))
            return true;
    }
    return false;
}

void LogCapture::clear()
{
    QMutexLocker lock(&m_mutex);
    m_messages.clear();
    m_levels.clear();
}

void LogCapture::write(const iqlog::LogEvent &event)
{
    QMutexLocker lock(&m_mutex);
    m_messages.append(event.message);
    m_levels.append(event.level);
}

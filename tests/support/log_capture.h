#ifndef IQ_TEST_LOG_CAPTURE_H
#define IQ_TEST_LOG_CAPTURE_H

#include "logger.h"

#include <QMutex>
#include <QStringList>
#include <QVector>

// Collects, while it lives, every message the logger "File" lets through; with the test
// main's routeQtMessage installed that includes qDebug ... qCritical. Thread-safe.
class LogCapture : public iqlog::LogSink
{
public:
    LogCapture();
    ~LogCapture() override;
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    QStringList messages() const;
    QVector<iqlog::Level> levels() const;
    // The messages joined by newlines.
    QString text() const;
    bool contains(const QString &part) const;
    void clear();

    void write(const iqlog::LogEvent &event) override;

private:
    mutable QMutex m_mutex;
    QStringList m_messages;
    QVector<iqlog::Level> m_levels;
};

#endif

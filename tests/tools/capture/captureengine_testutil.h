#pragma once
// Helpers of the capture engine's tests: a sink that records what a job reports, a temporary
// working folder the test runs in, a sensor model with simple registers, and the board's side
// of an exchange as bytes for a memory channel.

#include "capturerun.h"
#include "controlframe.h"

#include <QDir>
#include <QMutex>
#include <QMutexLocker>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>

// Readable failure messages for texts and lists of texts.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QStringList &texts, std::ostream *os)
{
    *os << '[';
    for (int i = 0; i < texts.size(); ++i)
        *os << (i ? ", \"" : "\"") << texts[i].toStdString() << '"';
    *os << ']';
}

namespace captest {

// Records, in order, "line <text>", "field <name> <text>", "progress 0|1" and "post <kind>
// <names>"; program-log lines apart. Thread-safe.
class RecordingSink : public CaptureSink
{
public:
    void appendText(const QString &text) override { add(QStringLiteral("line ") + text); }
    void programLog(const QString &text) override
    {
        QMutexLocker lock(&m_mutex);
        m_log << text;
    }
    void setField(const QString &name, const QString &text) override
    {
        add(QStringLiteral("field %1 %2").arg(name, text));
    }
    void setCaptureInProgress(bool status) override { add(QStringLiteral("progress %1").arg(status ? 1 : 0)); }
    void post(const CapturePost &post) override
    {
        {
            QMutexLocker lock(&m_mutex);
            m_posts << post;
        }
        add(QStringLiteral("post %1 %2").arg(captureKindName(post.kind), post.names.join(QLatin1Char(' '))).trimmed());
    }

    QStringList events() const
    {
        QMutexLocker lock(&m_mutex);
        return m_events;
    }
    // The "line" events without their word.
    QStringList lines() const
    {
        QStringList out;
        for (const QString &e : events())
            if (e.startsWith(QLatin1String("line ")))
                out << e.mid(5);
        return out;
    }
    QStringList log() const
    {
        QMutexLocker lock(&m_mutex);
        return m_log;
    }
    QList<CapturePost> posts() const
    {
        QMutexLocker lock(&m_mutex);
        return m_posts;
    }
    void clear()
    {
        QMutexLocker lock(&m_mutex);
        m_events.clear();
        m_log.clear();
        m_posts.clear();
    }

private:
    void add(const QString &event)
    {
        QMutexLocker lock(&m_mutex);
        m_events << event;
    }
    mutable QMutex m_mutex;
    QStringList m_events;
    QStringList m_log;
    QList<CapturePost> m_posts;
};

// A temporary folder that is the working folder while it lives.
class WorkFolder
{
public:
    WorkFolder() : m_previous(QDir::currentPath())
    {
        EXPECT_TRUE(m_dir.isValid());
        QDir::setCurrent(m_dir.path());
    }
    ~WorkFolder() { QDir::setCurrent(m_previous); }
    QString path() const { return m_dir.path(); }
    QString filePath(const QString &name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
    QString m_previous;
};

// A linear sensor model: gainReg = 16 x gain over 1 to 64 in one row; timeReg = lines
// (c2 = 1); the dB limits 16 x 4.
inline SensorInfo linearSensor()
{
    SensorInfo info;
    info.width = 64;
    info.height = 32;
    info.gainMode = QStringLiteral("EXPGAIN_MODE_LINEAR");
    const float row[7] = {1, 64, 16, 0, 1, 0, 0};
    std::copy(row, row + 7, info.gainRange[0]);
    info.gainRangeRows = 1;
    info.againMax = 16;
    info.dgainMax = 4;
    info.timeCoeff[2] = 1;
    info.linearDcgRatio = 4;
    return info;
}

// A reply frame's 72 bytes.
inline QByteArray reply(const char *tag, quint16 command, quint16 id, const QByteArray &data)
{
    ControlFrame frame;
    fillControlFrame(&frame, tag, command, id, qstrcmp(tag, "ISP_ON") == 0 ? kControlFrameVersion : nullptr, data);
    return encodeControlFrame(frame);
}

inline QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray b;
    for (int v : values)
        b += char(v);
    return b;
}

} // namespace captest

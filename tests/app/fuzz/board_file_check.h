#pragma once
// What the fuzz targets of the board's files check after a store: a scratch working folder with a
// link to a file outside it and a folder among its entries; whatever the message, a file lands in
// the working folder under the name boardFileBaseName gives, or nothing changes.

#include "toolservermessage.h"
#include "../../fuzz/fuzz_util.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cstdlib>

namespace boardfilecheck {

inline void require(bool ok)
{
    if (!ok)
        std::abort();
}

inline QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

inline QStringList entries(const QString &folder)
{
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    names.sort();
    return names;
}

// <scratch>/board/work is the working folder; <scratch>/board/outside/target is what its
// "link.raw" names; "adir.raw" is a folder.
class Scratch
{
public:
    Scratch() : m_root(QString::fromStdString(fuzzutil::scratchPath("board"))), m_work(m_root + "/work") {}
    ~Scratch() { QDir(m_root).removeRecursively(); }
    Scratch(const Scratch &) = delete;
    Scratch &operator=(const Scratch &) = delete;

    const QString &work() const { return m_work; }

    void prepare() const
    {
        QDir(m_root).removeRecursively();
        QDir().mkpath(m_root + "/outside");
        QDir().mkpath(m_work + "/adir.raw");
        QFile target(m_root + "/outside/target");
        require(target.open(QIODevice::WriteOnly) && target.write("keep") == 4);
        target.close();
        require(QFile::link("../outside/target", m_work + "/link.raw"));
    }

    // The store's outcome against what the message holds.
    void check(const QByteArray &message, const StoredBoardFile &stored) const
    {
        const SendFileMessage file = parseSendFileMessage(message);
        require(entries(m_root) == (QStringList{"outside", "work"}));
        require(entries(m_root + "/outside") == QStringList{"target"} && readAll(m_root + "/outside/target") == "keep");
        QStringList expected{"adir.raw", "link.raw"};
        switch (stored.result) {
        case StoredBoardFile::Ignored:
            require(!file.isSendFile);
            break;
        case StoredBoardFile::NoData:
            require(file.isSendFile && !file.hasData());
            break;
        case StoredBoardFile::Refused:
            require(file.isSendFile && boardFileBaseName(file.name).isEmpty());
            break;
        case StoredBoardFile::Failed:
            require(!stored.error.isEmpty() && stored.name == boardFileBaseName(file.name));
            break;
        case StoredBoardFile::Stored: {
            require(file.isSendFile && file.hasData() && toolServerMessageAction(message) == ToolServerAction::StoreFile);
            require(stored.name == boardFileBaseName(file.name) && !stored.name.isEmpty());
            require(!stored.name.contains(QLatin1Char('/')) && !stored.name.contains(QLatin1Char('\\')));
            require(stored.name != QLatin1String(".") && stored.name != QLatin1String(".."));
            const QFileInfo info(m_work + "/" + stored.name);
            require(info.isFile() && !info.isSymLink() && info.absolutePath() == QFileInfo(m_work).absoluteFilePath());
            require(readAll(info.filePath()) == message.mid(file.dataFrom, file.dataTo - file.dataFrom));
            if (!expected.contains(stored.name))
                expected << stored.name;
            expected.sort();
            break;
        }
        }
        require(entries(m_work) == expected);
        // The link is replaced by a stored file of its name, never written through.
        require(QFileInfo(m_work + "/link.raw").isSymLink() == (stored.result != StoredBoardFile::Stored
                                                                   || stored.name != QLatin1String("link.raw")));
        require(QFileInfo(m_work + "/adir.raw").isDir());
    }

private:
    QString m_root;
    QString m_work;
};

} // namespace boardfilecheck

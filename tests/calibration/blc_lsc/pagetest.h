#pragma once
// A calibration window on a working folder with a platform's calibration tables (UI description and
// IQ file), its IQ file loaded and its RAW options set, the scripted user answering; helpers to
// save the IQ file and to read a saved one back into a fresh window.

#include "../frame/frametest.h"

#include "calibgen.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <memory>
#include <ostream>

// Readable gtest output of Qt texts.
inline void PrintTo(const QString &text, std::ostream *os) { *os << '"' << text.toStdString() << '"'; }
inline void PrintTo(const QStringList &list, std::ostream *os)
{
    *os << "{";
    for (int i = 0; i < list.size(); ++i)
        *os << (i ? ", \"" : "\"") << list.at(i).toStdString() << '"';
    *os << "}";
}

namespace pagetest {

// The first value under `key` in a JSON file, depth first; undefined when there is none.
inline QJsonValue find_key(const QJsonValue &v, const QString &key)
{
    if (v.isObject()) {
        const QJsonObject o = v.toObject();
        if (o.contains(key))
            return o.value(key);
        for (auto it = o.begin(); it != o.end(); ++it) {
            const QJsonValue found = find_key(it.value(), key);
            if (!found.isUndefined())
                return found;
        }
    } else if (v.isArray()) {
        for (const QJsonValue &item : v.toArray()) {
            const QJsonValue found = find_key(item, key);
            if (!found.isUndefined())
                return found;
        }
    }
    return QJsonValue(QJsonValue::Undefined);
}

inline QJsonValue find_key_in_file(const QString &path, const QString &key)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QJsonValue(QJsonValue::Undefined);
    return find_key(QJsonDocument::fromJson(f.readAll()).object(), key);
}

inline std::vector<double> numbers(const QJsonValue &v)
{
    std::vector<double> out;
    for (const QJsonValue &x : v.toArray())
        out.push_back(x.toDouble());
    return out;
}

struct RawOptions
{
    int width = 64;
    int height = 48;
    int bits = 10;
    int bayer = 3;
};

class PageSession
{
public:
    PageSession(const iqtest::CalibRows &rows, int platform, RawOptions options = {})
        : delay(frametest::kNoOptionsDialog), files(rows), platform(platform)
    {
        window = frametest::openWindow(platform, files.files.uiPath);
        files.prompts().queueFileName(files.files.iqPath);
        files.prompts().queueDialogRow(0);
        loaded = window->load_iq_file_from_menu();
        set_options(options);
        window->ui->DebugInfo->clear();
        files.prompts().clear();
    }

    void set_options(RawOptions options)
    {
        window->rawOptions[0] = options.width;
        window->rawOptions[1] = options.height;
        window->rawOptions[2] = options.bits;
        window->rawOptions[3] = options.bayer;
    }

    QStringList log() const { return frametest::logLines(*window); }
    void clear_log() { window->ui->DebugInfo->clear(); }
    ScriptedPrompts &prompts() { return files.prompts(); }
    QString path(const QString &name) const { return files.files.dir.path(name); }

    // A folder of the working folder (made), as an absolute path.
    QString folder(const QString &name) const
    {
        QDir(files.folder()).mkpath(name);
        return QDir(files.folder()).absoluteFilePath(name);
    }

    // A second window of the same platform with the saved IQ file loaded.
    std::unique_ptr<CalibrationTool> reload(const QString &savedPath)
    {
        auto other = frametest::openWindow(platform, files.files.uiPath);
        prompts().queueFileName(savedPath);
        prompts().queueDialogRow(0);
        EXPECT_TRUE(other->load_iq_file_from_menu());
        return other;
    }

    // The texts of the boxes shown, "kind|title|text".
    QStringList boxes() const
    {
        QStringList out;
        for (const auto &s : files.files.prompts.shown())
            if (s.kind == "warning" || s.kind == "information" || s.kind == "critical")
                out << s.kind + "|" + s.title + "|" + s.text;
        return out;
    }

    frametest::OptionsDelay delay;
    frametest::PlatformFiles files;
    int platform;
    bool loaded = false;
    std::unique_ptr<CalibrationTool> window;
};

} // namespace pagetest

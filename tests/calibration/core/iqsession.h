#pragma once
// A working folder with a UI description and IQ file built by iqtest::CalibDocument (plus the
// "/sys_static_cfg/algoSwitch" switch every calibration save turns off), config/config.ini without
// the difference window, and a recording core with the UI loaded.

#include "calibdoc.h"
#include "coretest_util.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <cjson/cJSON.h>

#include <memory>

namespace calibtest {

// Adds "sys_static_cfg": {"algoSwitch": {"enable": true}} to both files of the document.
inline void addAlgoSwitch(const QString &uiPath, const QString &iqPath)
{
    auto patch = [](const QString &path, bool ui) {
        QFile in(path);
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        cJSON *root = cJSON_Parse(in.readAll().constData());
        in.close();
        ASSERT_NE(root, nullptr);
        cJSON *sys = cJSON_AddObjectToObject(root, "sys_static_cfg");
        if (ui)
            cJSON_AddStringToObject(sys, "@algoSwitch", "type='struct'");
        cJSON *group = cJSON_AddObjectToObject(sys, "algoSwitch");
        if (ui)
            cJSON_AddStringToObject(group, "@enable", "type='bool', default='1'");
        cJSON_AddNumberToObject(group, "enable", 1);
        char *text = cJSON_Print(root);
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(text);
        cJSON_free(text);
        cJSON_Delete(root);
    };
    patch(uiPath, true);
    patch(iqPath, false);
}

inline void writeConfigIni(const QString &folder)
{
    QDir(folder).mkpath(QStringLiteral("config"));
    QFile ini(folder + QStringLiteral("/config/config.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ini.write("[Common]\nCheckDifferent=0\n");
}

class IqSession
{
public:
    IqSession(const iqtest::CalibRows &rows, int platform) : files(rows)
    {
        addAlgoSwitch(files.uiPath, files.iqPath);
        writeConfigIni(files.dir.path(QString()));
        core = std::make_unique<RecordingCore>(platform);
        core->load_ui_description(files.uiPath);
        core->log.clear();
    }

    // Load IQ File answered with the session's IQ file and scene row 0.
    bool load()
    {
        prompts().queueFileName(files.iqPath);
        prompts().queueDialogRow(0);
        return core->load_iq_file_from_menu();
    }

    ScriptedPrompts &prompts() { return files.prompts; }
    QString path(const QString &name) const { return files.dir.path(name); }

    iqtest::CalibDocument files; // the working folder while it lives
    std::unique_ptr<RecordingCore> core;
};

} // namespace calibtest

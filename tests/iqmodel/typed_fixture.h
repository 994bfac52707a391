#pragma once

// The typed fixture: a UI description with one leaf per type word, a struct,
// a struct list, "_len" companions, a ynr_v3 sigma table and a sensor_calib
// group, and an IQ file with three scenes. Each test runs in its own working
// folder (MismatchParam.txt, Write.json land there).
#include "iq_test_paths.h"
#include "iqtest_util.h"

#include "prompts.h"

#include <QRegularExpression>
#include <QString>

#include <initializer_list>
#include <string>

namespace iqtest {

inline QString typedDataFile(const char *name)
{
    return QString::fromUtf8(IQ_TEST_DATA_DIR) + QStringLiteral("/iqmodel/") + QLatin1String(name);
}

// Scene indexes of typed_iq.json.
enum TypedScene { kNormalDay = 0, kHdrBase = 1, kHdrDark = 2 };

struct TypedDocument
{
    WorkDir dir;
    ScriptedPrompts prompts;
    IQGroupFilter doc;
    JsonParser parser{&doc};

    // sceneIndex < 0: the UI description only.
    explicit TypedDocument(int sceneIndex = kNormalDay)
    {
        parser.loadUIFile(typedDataFile("typed_ui.json"));
        if (sceneIndex >= 0)
            parser.loadIQFileWithScene(typedDataFile("typed_iq.json"), sceneIndex);
    }

    IQElement *element(const char *path) { return doc.GetElement(QString::fromLatin1(path)); }
    // The JSON node of a path in the working document (scene or top group).
    cJSON *json(const QString &path)
    {
        if (path.startsWith(QLatin1String("/sensor_calib")) || path.startsWith(QLatin1String("/module_calib"))
            || path.startsWith(QLatin1String("/sys_static_cfg")))
            return IQGroupFilter::GetJsonNode(path, doc.jsonUI);
        return node(doc, path);
    }
    std::string jsonText(const QString &path) { return print(json(path)); }
};

// True when one captured line holds every fragment, in order. Quotes and runs
// of blanks are ignored, so fragments need not match the stream's spacing.
inline bool logHas(const QtLogCapture &log, std::initializer_list<QString> fragments)
{
    auto squeeze = [](QString s) {
        s.remove(QLatin1Char('"'));
        s.remove(QRegularExpression(QStringLiteral("\\s+")));
        return s;
    };
    for (const QString &line : log.lines()) {
        const QString flat = squeeze(line);
        int at = 0;
        bool all = true;
        for (const QString &fragment : fragments) {
            const int found = flat.indexOf(squeeze(fragment), at);
            if (found < 0) {
                all = false;
                break;
            }
            at = found + squeeze(fragment).size();
        }
        if (all)
            return true;
    }
    return false;
}

inline bool logHasAny(const QtLogCapture &log, const QString &fragment) { return logHas(log, {fragment}); }

} // namespace iqtest

// IQ file loader with scenes: the input is the IQ file's text, loaded over the typed UI
// description for the scene its first byte picks. Whatever the bytes, the loaded document
// prints as valid UTF-8; a file refused as JSON loads nothing, and a text accepted whole
// prints as a text accepted whole again.
#include "../../fuzz/qt_fuzz_env.h"
#include "iq_test_paths.h"

#include "iqgroupfilter.h"
#include "jsonparser.h"

#include <cjson/cJSON.h>

#include <cstdlib>

namespace {
ScriptedPrompts *g_prompts = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    g_prompts = &fuzzutil::startQtFuzzEnvironment();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const std::string path = fuzzutil::scratchPath("iq.json");
    if (!fuzzutil::writeScratch(path, data + 1, size - 1))
        return 0;
    const QString file = QString::fromStdString(path);
    const int scene = int(data[0] % 5) - 1; // -1 asks the scripted user, who cancels
    IQGroupFilter doc;
    JsonParser parser(&doc);
    parser.loadUIFile(QString::fromUtf8(IQ_TEST_DATA_DIR) + QStringLiteral("/iqmodel/typed_ui.json"));
    if (scene < 0)
        parser.loadIQFile(file);
    else
        parser.loadIQFileWithScene(file, scene);
    const iqjson::Parsed parsed = JsonParser::parseFile(file);
    if (parser.lastFileRefused() != parsed.refused() || (parsed.refused() && (doc.iqLoaded || doc.jsonIQ)))
        std::abort();
    if (parsed.refused() && (parsed.refusal().line < 1 || parsed.refusal().column < 1))
        std::abort();
    if (parsed.tree() && iqjson::parse(QString::fromUtf8(iqjson::print(parsed.tree()))).refused())
        std::abort();
    if (doc.iqLoaded) {
        doc.SyncSceneToIQ(doc.currentScene.key);
        // cJSON's own print, before the writer's mending.
        char *printed = cJSON_PrintUnformatted(doc.jsonIQ);
        int foreignBytes = 0;
        iqjson::validUtf8(QByteArray(printed ? printed : ""), &foreignBytes);
        cJSON_free(printed);
        if (foreignBytes != 0)
            std::abort();
    }
    QStringList keys;
    parser.readSceneList(file, keys);
    parser.loadUapiFile(file);
    g_prompts->clear();
    return 0;
}

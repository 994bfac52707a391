// UI description loader: the input is the file's text, loaded whole and as sensor part only.
#include "../../fuzz/qt_fuzz_env.h"

#include "iqgroupfilter.h"
#include "jsonparser.h"

#include <QTreeWidget>

namespace {
ScriptedPrompts *g_prompts = nullptr;
}

// The fuzzer calls this once before the first input, so the scripted prompts it stores are shared
// by every later run.
extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    g_prompts = &fuzzutil::startQtFuzzEnvironment();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string path = fuzzutil::scratchPath("ui.json");
    // An input that can't be written is skipped, so the loaders don't read text left by an earlier
    // input.
    if (!fuzzutil::writeScratch(path, data, size))
        return 0;
    const QString file = QString::fromStdString(path);
    {
        // Each block gets its own document, because a description loaded over another one is
        // refused.
        IQGroupFilter doc;
        JsonParser parser(&doc);
        parser.loadUIFile(file);
        // A refused text must leave neither a JSON tree nor registered paths; abort is how the
        // fuzzer learns that it did.
        if (parser.lastFileRefused() && (doc.jsonUI || !doc.pathMap.isEmpty()))
            std::abort();
        QTreeWidget tree;
        // This runs after a refusal too, so the tree builder also meets a document without a root.
        doc.UpdateModuleTree(&tree);
    }
    {
        IQGroupFilter doc;
        JsonParser parser(&doc);
        parser.loadSensorCalibUI(file);
        JsonParser::parseEnumDefinitions(file);
    }
    // Prompts shown for one input would otherwise pile up over the whole run.
    g_prompts->clear();
    return 0;
}

// Board reply parser: the input is the reply text, applied to the sample platform's document
// (loaded once; replies change values only) in both the group and the member-by-member form.
#include "../../fuzz/qt_fuzz_env.h"
#include "iq_test_paths.h"

#include "iqgroupfilter.h"
#include "jsonparser.h"

namespace {

ScriptedPrompts *g_prompts = nullptr;
IQGroupFilter *g_doc = nullptr;
JsonParser *g_parser = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    g_prompts = &fuzzutil::startQtFuzzEnvironment();
    g_doc = new IQGroupFilter;
    g_parser = new JsonParser(g_doc);
    g_parser->loadUIFile(QString::fromUtf8(IQ_SOURCE_DIR) + QStringLiteral("/data/platforms/isp21/isp21_ui.json"));
    g_parser->loadIQFileWithScene(QString::fromUtf8(IQ_SOURCE_DIR) + QStringLiteral("/data/platforms/isp21/isp21_iq.json"), 0);
    if (!g_doc->iqLoaded)
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // As the receive path decodes the board's bytes.
    const QString answer = iqjson::decodeText(QByteArray(reinterpret_cast<const char *>(data), int(size)));
    g_parser->getJsonParam(answer);
    g_parser->getJsonParamForNoGroupParam(answer);
    g_prompts->clear();
    return 0;
}

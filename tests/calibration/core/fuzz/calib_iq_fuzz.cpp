// The calibration window's IQ loaders on any IQ file. Byte 0 picks the platform (0-4) and byte 1
// the RAW size of the LSC reader; the rest is the IQ file, loaded (scene 0) into a core holding
// that platform's calibration UI description, then read by the black-level, LSC, gamma and CCM
// loaders.
#include "../../../fuzz/qt_fuzz_env.h"

#include "calibdoc.h"
#include "calibrationcore.h"

#include "jsonparser.h"

#include <QFile>

#include <memory>
#include <string>

namespace {

std::unique_ptr<CalibrationCore> g_cores[5];

// The calibration UI description of each platform, kept in the scratch folder.
void prepareCores()
{
    for (int p = 0; p < 5; ++p) {
        const QString ui = QString::fromStdString(fuzzutil::scratchPath(("calib_ui_" + std::to_string(p) + ".json").c_str()));
        {
            iqtest::CalibDocument document(iqtest::calibPlatformRows(p));
            QFile::remove(ui);
            QFile::copy(document.uiPath, ui);
        }
        g_cores[p] = std::make_unique<CalibrationCore>(p);
        g_cores[p]->load_ui_description(ui);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzutil::startQtFuzzEnvironment();
    prepareCores();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const std::string path = fuzzutil::scratchPath("calib_iq.json");
    if (!fuzzutil::writeScratch(path, data + 2, size - 2))
        return 0;
    CalibrationCore &core = *g_cores[data[0] % 5];
    static const int sizes[4][2] = {{1920, 1080}, {960, 540}, {0, 0}, {2160, 1080}};
    core.rawOptions[0] = sizes[data[1] % 4][0];
    core.rawOptions[1] = sizes[data[1] % 4][1];
    if (!core.uiParser->loadIQFileWithScene(QString::fromStdString(path), 0))
        return 0;
    core.load_blc_from_iq();
    core.load_lsc_from_iq();
    core.load_gamma_from_iq();
    core.load_ccm_from_iq();
    core.lscTables.clear();
    core.ccmMatrices.clear();
    return 0;
}

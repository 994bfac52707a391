/*
 * Builds config.dat for one ISO in three stages: gathering copies the document's values into a
 * plain struct, composing turns that struct and the request into text, and writing saves the text
 * under a path. Composing and writing both consult simulator_request_problem first, so no tuning
 * record is indexed with an unchecked setting or sensor mode. IQGroupFilter::WriteSimulatorConfig
 * runs all stages in one call and gathers anew each time; a caller with several ISOs can gather
 * once and call write_simulator_config per file.
 */
#include "simulatorconfig.h"

#include "configsections.h"

#include "iqgroupfilter.h"
#include "platform/atomic_save.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstring>

using namespace simconfig;

SimulatorConfigInputs gather_simulator_inputs(IQGroupFilter &document, int platform)
{
    SimulatorConfigInputs in;
    in.platform = platform;
    const bool firstGeneration = platform == 0 || platform == 1;
    const bool v32 = platform >= 2 && platform <= 4;
    // Platform 0 alone fills blcV21, the others fill blc; simulator_black_levels must choose
    // between the two by the same numbers.
    if (platform == 0)
        document.ReadBlcChannelsFromJsonIQ(&in.blcV21);
    else if (platform == 1)
        document.ReadBlcWithBlc1FromJsonIQ(&in.blc);
    else if (v32)
        document.ReadBlcV32FromJsonIQ(&in.blc);
    document.ReadDpccIsoFromJsonIQ(in.dpccIso);
    if (firstGeneration) {
        document.ReadDebayerFromJsonIQ(&in.debayer);
        document.ReadCcmFromJsonIQ(&in.ccm);
    } else if (v32) {
        // Platforms 2 to 4 take the debayer values from a static default, not from the document.
        IQGroupFilter::SetDefaultDebayer(&in.debayer);
        document.ReadCcmV2FromJsonIQ(&in.ccm);
    }
    // Read whatever the platform is. Only the v21 half is filled; firstGeneration keeps the zeros
    // of its initialiser.
    document.ReadGicFromJsonIQ(&in.gic.v21);
    // Value-initialised: every tuning value is 0.
    in.tuning = std::make_shared<const SimulatorTuningRecords>();
    return in;
}

std::string simulator_request_problem(const SimulatorConfigInputs &inputs, const SimulatorConfigRequest &request)
{
    const auto outside = [](const char *what, int value, int count) {
        return std::string(what) + ' ' + std::to_string(value) + " is outside 0 to " + std::to_string(count - 1);
    };
    // The first failing test decides the text. Inputs that were never gathered have a null tuning
    // pointer, which compose would dereference.
    if (!inputs.tuning)
        return "the IQ values were not gathered";
    if (request.platform != inputs.platform)
        return "platform " + std::to_string(request.platform) + " differs from the gathered platform " +
               std::to_string(inputs.platform);
    // With 13 ISO entries, index 13 gives "ISO index 13 is outside 0 to 12".
    if (request.isoIndex < 0 || request.isoIndex >= kCalibIsoCount)
        return outside("ISO index", request.isoIndex, kCalibIsoCount);
    if (request.settingIndex < 0 || request.settingIndex >= kTuningSettings)
        return outside("setting index", request.settingIndex, kTuningSettings);
    if (request.sensorMode < 0 || request.sensorMode >= kTuningSensorModes)
        return outside("sensor mode", request.sensorMode, kTuningSensorModes);
    return std::string();
}

void simulator_black_levels(const SimulatorConfigInputs &inputs, int isoIndex, float levels[4])
{
    // Cleared before any return, so a bad index or platform leaves four zeros, and the sums below
    // start from 0.
    std::memset(levels, 0, 4 * sizeof(float));
    if (isoIndex < 0 || isoIndex >= kCalibIsoCount)
        return;
    const int k = isoIndex;
    if (inputs.platform == 0) {
        const BlcCalibDataV21 &b = inputs.blcV21;
        const float v[4] = {b.r[k], b.gr[k], b.gb[k], b.b[k]};
        std::memcpy(levels, v, sizeof v);
        return;
    }
    if (inputs.platform < 1 || inputs.platform > 4)
        return;
    // Enabled blocks add up per channel: r of 64 in Blc0 and 16 in Blc1 gives 80, or 64 when Blc1
    // is off.
    for (const BlcBlock *block : {&inputs.blc.Blc0, &inputs.blc.Blc1}) {
        if (!block->enable)
            continue;
        levels[0] += block->r[k];
        levels[1] += block->gr[k];
        levels[2] += block->gb[k];
        levels[3] += block->b[k];
    }
}

std::string compose_simulator_config(const SimulatorConfigInputs &inputs, const SimulatorConfigRequest &request,
                                     std::vector<std::string> *notes)
{
    // Leaves *notes untouched. Empty text does not say why, so write_simulator_config asks for the
    // reason itself.
    if (!simulator_request_problem(inputs, request).empty())
        return std::string();
    const SimulatorTuningRecords &t = *inputs.tuning;
    const int s = request.settingIndex;
    const int m = request.sensorMode;
    float black[4];
    simulator_black_levels(inputs, request.isoIndex, black);

    ConfigText out;
    out.text.reserve(160 * 1024);
    // The order of these calls is the order of the sections in the file. MERGE and HDRTMO are
    // given the same hdr record.
    write_pipeline_section(out, request.rows.data());
    write_blc_section(out, black);
    write_dpcc_section(out, inputs.dpccIso);
    write_bayernr_section(out, t.bayernr, s, m);
    write_lsc_section(out);
    write_3a_section(out);
    write_merge_section(out, t.hdrMode, t.hdr);
    write_hdrtmo_section(out, t.hdr, request.width, request.height);
    write_vxdm_section(out, inputs.debayer);
    write_ccm_section(out, inputs.ccm);
    write_vxuvnr_section(out, t.uvnr, s, m);
    write_vxgamma_section(out);
    write_ynr_section(out, t.ynr, s, m);
    write_gic_section(out, inputs.gic);
    write_mfnr_section(out, t.mfnr, s, m);
    write_sharp_section(out, t.sharp, s, m);
    write_edgefilter_section(out, t.edgefilter, s, m);
    write_vxdehaze_section(out, t.dehaze);
    out.empty_lines(2);
    if (notes)
        *notes = std::move(out.notes);
    // A member of a local object is not moved implicitly on return; without std::move the whole
    // text would be copied.
    return std::move(out.text);
}

bool write_simulator_config(const SimulatorConfigInputs &inputs, const SimulatorConfigRequest &request,
                            const QString &folder, const QString &fileName, QString *failure)
{
    const QString path = QDir::cleanPath(folder + QLatin1Char('/') + fileName);
    // The common exit for failures: logs the reason, fills *failure when given, and returns false
    // for the caller to pass on.
    const auto fail = [&](const QString &reason) {
        qWarning().noquote() << QStringLiteral("->ERROR: %1 not written: %2").arg(path, reason);
        if (failure)
            *failure = reason;
        return false;
    };
    // Checked before the folder is made, so a refused request leaves no new directory behind.
    const std::string problem = simulator_request_problem(inputs, request);
    if (!problem.empty())
        return fail(QString::fromStdString(problem));

    std::vector<std::string> notes;
    const std::string text = compose_simulator_config(inputs, request, &notes);
    for (const std::string &note : notes)
        qWarning().noquote() << QStringLiteral("->WARNING: %1: %2").arg(path, QString::fromStdString(note));

    // One level: a missing parent shows as the failure of the save.
    if (!QFileInfo(folder).isDir())
        QDir().mkdir(folder);
    // Remade for every ISO and read at once by the converter: atomic, not flushed to the disk.
    std::string error;
    if (!iq_platform::save_file(QFile::encodeName(path).toStdString(), text, &error, iq_platform::SaveSync::NoSync))
        return fail(QString::fromStdString(error));
    return true;
}

// Declared with the document's other calibration methods (iqgroupfilter.h).
bool IQGroupFilter::WriteSimulatorConfig(const QString &folder, const QString &fileName, const PipelineRow *rows,
                                         int width, int height, int settingIndex, int sensorMode, int platform,
                                         int isoIndex)
{
    if (!rows) {
        qWarning().noquote() << QStringLiteral("->ERROR: %1/%2 not written: no pipeline table").arg(folder, fileName);
        return false;
    }
    SimulatorConfigRequest request;
    // rows must point to at least kPipelineRows entries: that many are copied, and no length is
    // passed in.
    std::memcpy(request.rows.data(), rows, sizeof(PipelineRow) * kPipelineRows);
    request.width = width;
    request.height = height;
    request.settingIndex = settingIndex;
    request.sensorMode = sensorMode;
    request.platform = platform;
    request.isoIndex = isoIndex;
    // Both sides get the same platform, so that check cannot fail here. No failure pointer is
    // given, so the reason appears only in the log.
    return write_simulator_config(gather_simulator_inputs(*this, platform), request, folder, fileName);
}

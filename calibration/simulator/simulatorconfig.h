#pragma once

// config.dat, the simulator's parameter table for one ISO: what it takes from
// the loaded IQ document (gathered once per job), the pure composition of the
// text, and its atomic save.
//
// Threads: gather_simulator_inputs reads the document and runs where the
// document lives (the GUI thread; the readers take no lock). The inputs are a
// plain value afterwards: compose and write run in any thread, and a worker
// never touches the document.
#include "simulatorrecords.h"

#include <QString>

#include <array>
#include <memory>
#include <string>
#include <vector>

class IQGroupFilter;

// What config.dat takes from the IQ document for one platform. Only the black
// level depends on the ISO; it is picked per file from the gathered blocks.
struct SimulatorConfigInputs
{
    int platform = -1;
    BlcCalibDataV21 blcV21{}; // platform 0
    BlcCalibData blc{};       // platforms 1 to 4
    float dpccIso[kCalibIsoCount]{};
    DebayerCalibData debayer{};
    CcmCalibData ccm{};
    GicConfigData gic{};
    // The cleared module tuning records, shared read-only by copies of the inputs.
    std::shared_ptr<const SimulatorTuningRecords> tuning;
};

// One file: the pipeline table and the choices of the caller.
struct SimulatorConfigRequest
{
    std::array<PipelineRow, kPipelineRows> rows{}; // an unfilled row stays all zero
    int width = 0;                                 // of the RAW, for HDRTMO
    int height = 0;
    int settingIndex = 0; // 0 to kTuningSettings - 1
    int sensorMode = 0;   // 0 to kTuningSensorModes - 1
    int platform = 0;     // the platform the inputs were gathered for
    int isoIndex = 0;     // position on the 13-entry ISO ladder
};

// Reads the document's values for the platform (0 to 4; another value reads
// nothing: black levels 0, VXDM and CCM cleared) and clears the tuning records.
SimulatorConfigInputs gather_simulator_inputs(IQGroupFilter &document, int platform);

// "" when the request can be composed from the inputs, else why not (an index
// outside its record, inputs not gathered, another platform).
std::string simulator_request_problem(const SimulatorConfigInputs &inputs, const SimulatorConfigRequest &request);

// R, Gr, Gb and B of the ISO index: platform 0 its channel tables; platforms 1
// to 4 the first block when enabled, plus the second when enabled.
void simulator_black_levels(const SimulatorConfigInputs &inputs, int isoIndex, float levels[4]);

// The whole text of config.dat; empty when simulator_request_problem is not.
// notes receives one line per text cell that had to be changed to stay one token.
std::string compose_simulator_config(const SimulatorConfigInputs &inputs, const SimulatorConfigRequest &request,
                                     std::vector<std::string> *notes = nullptr);

// Composes and saves folder/fileName through the atomic writer, creating the
// folder (one level) when missing. True only when the whole file is in place;
// on false nothing was written (an earlier file stays), the reason is logged
// in one line and given in *failure.
bool write_simulator_config(const SimulatorConfigInputs &inputs, const SimulatorConfigRequest &request,
                            const QString &folder, const QString &fileName = QStringLiteral("config.dat"),
                            QString *failure = nullptr);

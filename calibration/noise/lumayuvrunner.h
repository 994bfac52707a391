#pragma once
// The YNR page's YUV generation over the simulator programs: the runner that writes each ISO's
// config.dat from the inputs gathered in the GUI thread, converts it with paramreport and runs
// pipesim on each capture, all in the working folder's simulator/. Used from the job's thread.

#include "simulatorconfig.h"

#include "calibration/noise/core/lumayuv.h"

#include <QString>

class SimulatorLumaYuvRunner : public LumaYuvRunner
{
public:
    SimulatorLumaYuvRunner(SimulatorConfigInputs inputs, QString configFolder)
        : inputs(std::move(inputs)), configFolder(std::move(configFolder))
    {
    }
    bool write_config(const LumaYuvConfigRequest &request, std::string *reason) override;
    bool convert(const std::atomic<bool> *cancel, std::string *reason) override;
    bool simulate(const std::string &raw, const std::string &yuv, const std::atomic<bool> *cancel) override;

private:
    SimulatorConfigInputs inputs;
    QString configFolder;
};

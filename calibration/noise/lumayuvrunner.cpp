/*
 * Carries out the simulator steps of a YUV generation over one shared configFolder: write_config
 * puts config.dat there, convert runs on that folder and simulate hands it to the simulator, so
 * they belong in that order. The failure text of the first two is copied into reason only if the
 * caller passed one.
 */
#include "lumayuvrunner.h"

#include "simulatorruns.h"

#include <QFileInfo>

#include <algorithm>

bool SimulatorLumaYuvRunner::write_config(const LumaYuvConfigRequest &request, std::string *reason)
{
    SimulatorConfigRequest r;
    std::copy(request.rows, request.rows + kPipelineRows, r.rows.begin());
    r.width = request.width;
    r.height = request.height;
    r.settingIndex = request.settingIndex;
    r.sensorMode = request.sensorMode;
    r.platform = request.platform;
    r.isoIndex = request.isoIndex;
    QString failure;
    const bool written = write_simulator_config(inputs, r, configFolder, QStringLiteral("config.dat"), &failure);
    if (!written && reason)
        *reason = failure.toStdString();
    return written;
}

bool SimulatorLumaYuvRunner::convert(const std::atomic<bool> *cancel, std::string *reason)
{
    QString failure;
    const bool converted = run_param_converter(configFolder, cancel, &failure);
    if (!converted && reason)
        *reason = failure.toStdString();
    return converted;
}

bool SimulatorLumaYuvRunner::simulate(const std::string &raw, const std::string &yuv, const std::atomic<bool> *cancel)
{
    const QString yuvPath = QString::fromStdString(yuv);
    const bool ran = run_simulator_on_raw(QString::fromStdString(raw), configFolder, QStringLiteral("v2070"), cancel);
    if (!ran)
        QFile::remove(yuvPath); // no stale YUV stands for a failed run
    // A run that reports success still counts as failed when no YUV is at the path.
    return ran && QFileInfo::exists(yuvPath);
}

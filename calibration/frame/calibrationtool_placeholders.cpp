// Slots of the calibration pages not built yet, one line each; each page's work deletes its lines.
// Every placeholder appends "slot(arguments)" to placeholderTrace; a button's also shows
// "<caption> is not built yet." and logs it.
#include "calibrationtool.h"

#include "ui_calibrationtool.h"

#include "prompts.h"

namespace {

QString traceArgument(int v) { return QString::number(v); }
QString traceArgument(double v) { return QString::number(v); }
QString traceArgument(bool v) { return v ? QStringLiteral("true") : QStringLiteral("false"); }
QString traceArgument(const QString &v) { return v; }
QString traceArgument(const QPoint &v) { return QStringLiteral("QPoint(%1,%2)").arg(v.x()).arg(v.y()); }

} // namespace

template <typename... Args>
void CalibrationTool::trace(const char *slot, const Args &...args)
{
    const QStringList parts{traceArgument(args)...};
    placeholderTrace << QString::fromLatin1(slot) + QLatin1Char('(') + parts.join(QLatin1Char(',')) + QLatin1Char(')');
}

void CalibrationTool::notBuilt(const char *slot, const QAbstractButton *button)
{
    trace(slot);
    const QString text = button->text().trimmed() + QStringLiteral(" is not built yet.");
    prompts::information(this, QStringLiteral("Info"), text);
    send_debug_info(text);
}

// GIC & Bayer NR, YNR
// Simulator
void CalibrationTool::simulator_pipeline_control_changed(int row, int column) { trace("simulator_pipeline_control_changed", row, column); }
void CalibrationTool::simulator_load_raw_file_on_clicked() { notBuilt("simulator_load_raw_file_on_clicked", ui->btnLoadSimulatorRawFile); }
void CalibrationTool::simulator_start_on_clicked() { notBuilt("simulator_start_on_clicked", ui->btnSimulator); }
void CalibrationTool::simulator_conversion_pgm_to_raw_on_clicked() { notBuilt("simulator_conversion_pgm_to_raw_on_clicked", ui->btnPgmToRaw); }
void CalibrationTool::simulator_conversion_package_to_raw_on_clicked() { notBuilt("simulator_conversion_package_to_raw_on_clicked", ui->btnPackageToRaw); }

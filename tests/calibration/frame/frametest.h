#pragma once
// Shared pieces of the calibration window's tests: a working folder with a platform's UI
// description and IQ file (the current folder while it lives, with its scripted user), the
// options delay held off, and event-loop helpers.

#include "calibrationtool.h"
#include "iq_test_paths.h"
#include "ui_calibrationtool.h"

#include "../core/iqsession.h"

#include <QCoreApplication>
#include <QFile>
#include <QElapsedTimer>
#include <QThread>

#include <functional>
#include <memory>

namespace frametest {

// A small UI description and IQ file: one member under each module root of platform 1 and an
// enum type, enough for a window to load.
inline iqtest::CalibRows smallRows()
{
    iqtest::CalibRows rows;
    for (const char *root : {"/ablc_calib/BlcTuningPara", "/lsc_v2/common", "/wb_v21/autoPara", "/ccm_calib/TuningPara",
                             "/bayertnr_v2/CalibPara", "/ynr_v3/CalibPara"})
        rows.push_back(iqtest::CalibRow{std::string(root) + "/present", "bool", 1, -1, "", "1"});
    return rows;
}

// The bundled isp21 sample platform (platform 1) in place of generated files.
struct BundledSample
{
};

// The calibration tables of a platform (or any rows) as files in a working folder of their own.
struct PlatformFiles
{
    explicit PlatformFiles(const iqtest::CalibRows &rows) : files(rows)
    {
        calibtest::addAlgoSwitch(files.uiPath, files.iqPath);
        calibtest::writeConfigIni(files.dir.path(QString()));
    }
    // Copies of the sample's UI description and IQ file, as a user finds them.
    explicit PlatformFiles(BundledSample) : PlatformFiles(smallRows())
    {
        const QString sample = QString::fromUtf8(IQ_SOURCE_DIR) + QStringLiteral("/data/platforms/isp21/");
        for (const QString &path : {files.uiPath, files.iqPath})
            QFile::remove(path);
        EXPECT_TRUE(QFile::copy(sample + "isp21_ui.json", files.uiPath));
        EXPECT_TRUE(QFile::copy(sample + "isp21_iq.json", files.iqPath));
    }
    ScriptedPrompts &prompts() { return files.prompts; }
    QString folder() const { return files.dir.path(QString()); }

    iqtest::CalibDocument files;
};

// Qt log lines that name a member the document lacks under one of the roots.
inline QStringList missingMemberLines(const iqtest::QtLogCapture &log, const QStringList &roots)
{
    QStringList out;
    for (const QString &line : log.lines())
        for (const QString &root : roots)
            if (line.contains(QLatin1String("not find")) && line.contains(root)) {
                out << line;
                break;
            }
    return out;
}

// Sets how long a new window waits before its RAW options dialog; restored when it goes.
class OptionsDelay
{
public:
    explicit OptionsDelay(int ms) { CalibrationTool::optionsDelayMs = ms; }
    ~OptionsDelay() { CalibrationTool::optionsDelayMs = 200; }
};

// Long enough never to fire while a test runs.
constexpr int kNoOptionsDialog = 3600 * 1000;

inline std::unique_ptr<CalibrationTool> openWindow(int platform, const QString &uiPath)
{
    CalibrationToolInfo info;
    info.uiFilePath = uiPath;
    info.platformIndex = platform;
    return std::make_unique<CalibrationTool>(info);
}

inline bool pumpUntil(const std::function<bool()> &done, int timeoutMs = 5000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < timeoutMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThread::msleep(2);
    }
    return done();
}

inline void pumpFor(int ms)
{
    pumpUntil([] { return false; }, ms);
}

// The log pane's lines.
inline QStringList logLines(const CalibrationTool &window)
{
    const QString text = window.ui->DebugInfo->toPlainText();
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

} // namespace frametest

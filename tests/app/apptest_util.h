#pragma once

#include "firstrunwindow.h"
#include "iqstudio.h"
#include "iqtest_util.h"
#include "log_capture.h"
#include "prompts.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace apptest {

struct VersionSpec {
    QString name;
    QString uiPath;
    QString iqPath;
};

struct PlatformSpec {
    QString name;
    QList<VersionSpec> versions;
};

// What ./config/config.ini holds; a null string leaves its key out.
struct ConfigSpec {
    QString firstRun = QStringLiteral("0");
    QString code = QStringLiteral("0");
    QString ip = QStringLiteral("127.0.0.1");
    QList<PlatformSpec> platforms;
};

// tests/data/app/<name>
QString dataPath(const QString &name);
// A version naming the alpha or omega UI/IQ pair.
VersionSpec alpha(const QString &name = QStringLiteral("isp21"));
VersionSpec omega(const QString &name = QStringLiteral("isp30"));
// A version whose files do not exist.
VersionSpec missing(const QString &name = QStringLiteral("gone"));

// Writes ./config/config.ini of the working folder.
void writeConfig(const ConfigSpec &spec);

// Runs the event loop until done() holds or the time is up; returns done().
bool pumpUntil(const std::function<bool()> &done, int timeoutMs = 5000);
void pumpFor(int ms);

// A test in its own working folder (with the shipped icons), a scripted user and
// a log capture; window() builds the main window on the config written so far.
class AppTest : public ::testing::Test
{
protected:
    AppTest();
    ~AppTest() override;

    IqStudio &window();
    void closeWindow();
    // The open platform window, found by its title "Config"; null when none.
    FirstRunWindow *configWindow() const;
    QStringList outputLines() const;
    // The boxes shown so far as "kind|title|text".
    QStringList boxes() const;

    // Opens the platform window from the menu, sets the two lists and the address,
    // and closes it (as OK does).
    void choose(int platform, int version, const QString &address = QStringLiteral("127.0.0.1"));

    iqtest::WorkDir work;
    LogCapture log;
    ScriptedPrompts prompts;
    std::unique_ptr<IqStudio> mainWindow;
};

} // namespace apptest

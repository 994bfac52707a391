/*
 * Lets tests drive the real main window: it writes an INI configuration, pumps Qt events and works
 * the configuration window's controls. The config and icon folders are relative, so they land in
 * the current directory of the test process. window() creates the main window on first use and
 * closeWindow() destroys it, so a later window() call starts a fresh one.
 */
#include "apptest_util.h"
#include "iq_test_paths.h"

#include "logwindow.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QSettings>
#include <QThread>

namespace apptest {

QString dataPath(const QString &name)
{
    return QString::fromUtf8(IQ_TEST_DATA_DIR) + QStringLiteral("/app/") + name;
}

VersionSpec alpha(const QString &name)
{
    return {name, dataPath(QStringLiteral("alpha_ui.json")), dataPath(QStringLiteral("alpha_iq.json"))};
}

VersionSpec omega(const QString &name)
{
    return {name, dataPath(QStringLiteral("omega_ui.json")), dataPath(QStringLiteral("omega_iq.json"))};
}

VersionSpec missing(const QString &name)
{
    // These paths bypass dataPath, so they resolve against the current directory.
    return {name, QStringLiteral("./absent_ui.json"), QStringLiteral("./absent_iq.json")};
}

void writeConfig(const ConfigSpec &spec)
{
    QDir().mkpath(QStringLiteral("config"));
    // QSettings would load an existing file and keep its keys, so an earlier configuration could
    // leak into this one.
    QFile::remove(QStringLiteral("config/config.ini"));
    QSettings settings(QStringLiteral("./config/config.ini"), QSettings::IniFormat);
    // A null field leaves its key out of the file altogether.
    if (!spec.firstRun.isNull())
        settings.setValue(QStringLiteral("FirstRunConfig/FirstRun"), spec.firstRun);
    if (!spec.ip.isNull())
        settings.setValue(QStringLiteral("NetworkConfig/IP"), spec.ip);
    settings.setValue(QStringLiteral("NetworkConfig/PORT"), QStringLiteral("6000"));
    if (!spec.code.isNull())
        settings.setValue(QStringLiteral("PlatformSettings/CurrentPlatformIdx"), spec.code);
    for (int i = 0; i < spec.platforms.size(); ++i) {
        const PlatformSpec &platform = spec.platforms.at(i);
        const QString p = QStringLiteral("P%1").arg(i);
        // The value names the section that holds the details: platform 0 with a version 1 gives
        // Platform0=P0, then P0/Version1=P0_V1, then P0_V1/Name.
        settings.setValue(QStringLiteral("PlatformSettings/Platform%1").arg(i), p);
        settings.setValue(p + QStringLiteral("/Name"), platform.name);
        for (int k = 0; k < platform.versions.size(); ++k) {
            const VersionSpec &version = platform.versions.at(k);
            const QString v = p + QStringLiteral("_V%1").arg(k);
            settings.setValue(p + QStringLiteral("/Version%1").arg(k), v);
            settings.setValue(v + QStringLiteral("/Name"), version.name);
            settings.setValue(v + QStringLiteral("/UIFilePath"), version.uiPath);
            settings.setValue(v + QStringLiteral("/DefaultIQPath"), version.iqPath);
        }
    }
    settings.sync();
}

// A condition that already holds returns true before any event is processed; after the timeout
// done is asked one last time, and that answer counts.
bool pumpUntil(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return done();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // processEvents leaves deleteLater requests pending when no event loop is running, so they
        // are delivered by hand.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThread::msleep(1);
    }
    return true;
}

void pumpFor(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThread::msleep(1);
    }
}

AppTest::AppTest()
{
    QDir().mkpath(QStringLiteral("icon"));
    const char *const icons[] = {"circle_green.ico", "circle_red.ico", "layout1.png", "layout2.png", "layout3.png"};
    // QFile::copy never overwrites: an icon left by an earlier test stays, and the failed copy is
    // ignored.
    for (const char *icon : icons)
        QFile::copy(QString::fromUtf8(IQ_SOURCE_DIR) + QStringLiteral("/app/icons/") + QLatin1String(icon),
                    QStringLiteral("icon/") + QLatin1String(icon));
}

AppTest::~AppTest()
{
    closeWindow();
}

IqStudio &AppTest::window()
{
    if (!mainWindow)
        mainWindow = std::make_unique<IqStudio>();
    return *mainWindow;
}

void AppTest::closeWindow()
{
    mainWindow.reset();
    // A load's difference window stays until its OK is pressed; press it as the user would.
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (widget->objectName() == QLatin1String("MemberDifferentUI"))
            if (auto *ok = widget->findChild<QPushButton *>(QStringLiteral("pushButtonClose")))
                ok->click();
    // Carries out deletions deferred during the closing instead of leaving them to a later event
    // loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Returns null when no visible window matches; if several do, the last one in Qt's list wins.
FirstRunWindow *AppTest::configWindow() const
{
    FirstRunWindow *found = nullptr;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        auto *candidate = qobject_cast<FirstRunWindow *>(widget);
        if (candidate && candidate->windowTitle() == QLatin1String("Config") && candidate->isVisible())
            found = candidate;
    }
    return found;
}

QStringList AppTest::outputLines() const
{
    // Needs a main window made by an earlier window() call, as none is created here.
    const QString text = mainWindow->m_LogWindow->ui.textEdit->toPlainText();
    // Splitting an empty text would give one empty line instead of none.
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

QStringList AppTest::boxes() const
{
    QStringList out;
    // A warning titled Load with the text Failed becomes "warning|Load|Failed"; the filter and
    // check box state are left out.
    for (const ScriptedPrompts::Shown &shown : prompts.shown())
        out.append(shown.kind + QLatin1Char('|') + shown.title + QLatin1Char('|') + shown.text);
    return out;
}

void AppTest::choose(int platform, int version, const QString &address)
{
    window().ui.actionPlatform_settings->trigger();
    FirstRunWindow *config = configWindow();
    // A fatal assertion leaves only this function, so the calling test carries on unless it checks
    // for the failure.
    ASSERT_NE(config, nullptr);
    config->ui.platformSettingComboPlatform->setCurrentIndex(platform);
    // As a user's choice does: the version list follows the platform.
    emit config->ui.platformSettingComboPlatform->activated(platform);
    // Comes after activated, since the row counts within the new platform's version list.
    config->ui.platformSettingComboVersion->setCurrentIndex(version);
    config->ui.IPAddrLE->setText(address);
    config->ui.saveConfigBtn->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace apptest

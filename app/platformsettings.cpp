// The platform window "Config", applying a platform selection, and loading its files.
#include "iqstudio.h"

#include "firstrunwindow.h"
#include "flowlayout.h"
#include "iqgroupfilter.h"
#include "jsonparser.h"
#include "moduletreewindow.h"
#include "prompts.h"
#include "uigenerator.h"

#include <QDebug>
#include <QFileInfo>
#include <QSettings>
#include <QTcpSocket>
#include <QTimer>

#include <cjson/cJSON.h>

namespace {

bool isExistingFile(const QString &path)
{
    return !path.isEmpty() && QFileInfo(path).isFile();
}

const QString kFailedToOpen = QStringLiteral("Failed to open the file.");

} // namespace

// Opens the window or, if one is already visible, only brings it to the front. The form is filled
// from the settings before its controls are connected, and the save button merely closes the
// window: the closing signal is what applies the selection.
void IqStudio::ShowFirstRunWidget()
{
    if (m_FirstRunWidget && m_FirstRunWidget->isVisible()) {
        m_FirstRunWidget->raise();
        m_FirstRunWidget->activateWindow();
        return;
    }
    auto *window = new FirstRunWindow;
    m_FirstRunWidget = window;
    connect(window, &FirstRunWindow::closing, this, &IqStudio::ApplyPlatformSelection);
    window->show();
    // Opened by the constructor, it would lie under the main window that main shows
    // next: once the loop runs, put it in front, over the main window's centre.
    QTimer::singleShot(0, window, [this, window] {
        if (isVisible())
            window->move(frameGeometry().center() - window->rect().center());
        window->raise();
        window->activateWindow();
    });

    Ui::FirstRunWidget &form = window->ui;
    // Combo rows are added in list order, so a row number is also an index into m_PlatformList;
    // selectedVersion and fillVersionList rely on that.
    m_PlatformList = readPlatformList(*m_Settings);
    for (const PlatformEntry &platform : qAsConst(m_PlatformList))
        form.platformSettingComboPlatform->addItem(platform.name);

    const PlatformPick pick =
        preselectPlatform(m_Settings->value(QStringLiteral("PlatformSettings/CurrentPlatformIdx")).toInt(),
                          m_PlatformList);
    // Setting the index from code does not emit activated, so the versions have to be filled by
    // hand, and before a version row can be chosen.
    if (pick.platform >= 0) {
        form.platformSettingComboPlatform->setCurrentIndex(pick.platform);
        fillVersionList(pick.platform);
        form.platformSettingComboVersion->setCurrentIndex(pick.version);
    }

    form.IPAddrLE->setText(m_Settings->value(QStringLiteral("NetworkConfig/IP")).toString());
    form.connectToDeviceBtn->setText(m_Socket->state() == QAbstractSocket::ConnectedState
                                         ? QStringLiteral("Disconnect")
                                         : QStringLiteral("Connect"));
    form.notShowCheckBox->setChecked(m_Settings->value(QStringLiteral("FirstRunConfig/FirstRun")).toString()
                                     == QLatin1String("0"));

    connect(form.platformSettingComboPlatform, qOverload<int>(&QComboBox::activated), this,
            &IqStudio::onPlatformActivated);
    connect(form.connectToDeviceBtn, &QPushButton::clicked, this, &IqStudio::onConnectClicked);
    connect(form.notShowCheckBox, &QCheckBox::clicked, this, &IqStudio::onNotShowClicked);
    connect(form.saveConfigBtn, &QPushButton::clicked, window, &QWidget::close);
}

// Needs an open window, as m_FirstRunWidget is used unchecked. An index outside the list, such as
// -1, leaves the version combo empty, and then selectedVersion returns null. Otherwise the first
// name added becomes the current row.
void IqStudio::fillVersionList(int platformIndex)
{
    QComboBox *versions = m_FirstRunWidget->ui.platformSettingComboVersion;
    versions->clear();
    if (platformIndex < 0 || platformIndex >= m_PlatformList.size())
        return;
    for (const PlatformVersion &version : m_PlatformList.at(platformIndex).versions)
        versions->addItem(version.name);
}

void IqStudio::onPlatformActivated(int platformIndex)
{
    if (!m_FirstRunWidget)
        return;
    fillVersionList(platformIndex);
    const PlatformVersion *version = selectedVersion();
    // A platform without versions has nothing to look at.
    if (!version)
        return;
    // Only warns: the choice stays in the combos, and the files are checked again when it is
    // applied.
    if (!isExistingFile(version->uiFilePath) || !isExistingFile(version->iqFilePath))
        prompts::warning(m_FirstRunWidget, QStringLiteral("Warning"), kFailedToOpen);
}

void IqStudio::onNotShowClicked(bool checked)
{
    if (checked) {
        m_Settings->setValue(QStringLiteral("FirstRunConfig/FirstRun"), QStringLiteral("0"));
        prompts::warning(nullptr, QStringLiteral("Warning"),
                         QStringLiteral("You can reopen this window in menu: Project->Platform settings"));
    } else {
        m_Settings->setValue(QStringLiteral("FirstRunConfig/FirstRun"), QStringLiteral("1"));
    }
}

// Maps the two combo rows to an entry of m_PlatformList, or gives null if there is no window or
// either row is out of range. The pointer goes stale once the list is read again, which
// ShowFirstRunWidget does for each new window.
const PlatformVersion *IqStudio::selectedVersion() const
{
    if (!m_FirstRunWidget)
        return nullptr;
    const int p = m_FirstRunWidget->ui.platformSettingComboPlatform->currentIndex();
    const int v = m_FirstRunWidget->ui.platformSettingComboVersion->currentIndex();
    if (p < 0 || p >= m_PlatformList.size() || v < 0 || v >= m_PlatformList.at(p).versions.size())
        return nullptr;
    return &m_PlatformList.at(p).versions.at(v);
}

// Checks the selection before closing the window: both files must exist and the platform name must
// be a known one. After a failed check the window stays open for another choice.
bool IqStudio::applyAfterConnect(const QString &connectedAddress)
{
    if (!m_FirstRunWidget)
        return false;
    Ui::FirstRunWidget &form = m_FirstRunWidget->ui;
    const PlatformVersion *version = selectedVersion();
    if (!version || !isExistingFile(version->uiFilePath) || !isExistingFile(version->iqFilePath)) {
        prompts::warning(m_FirstRunWidget, QStringLiteral("Warning"), kFailedToOpen);
        return false;
    }
    m_PlatformName = form.platformSettingComboPlatform->currentText();
    if (platformIndexOf(m_PlatformName) < 0) {
        prompts::warning(m_FirstRunWidget, QStringLiteral("Warning"), QStringLiteral("Platform selection error."));
        return false;
    }
    // m_TitleBase has to be new before close(): if the selection code is unchanged,
    // ApplyPlatformSelection builds the title from it.
    m_TitleBase = m_Title + QStringLiteral(" for ") + m_PlatformName + QLatin1Char(' ')
        + form.platformSettingComboVersion->currentText();
    setWindowTitle(m_TitleBase + QStringLiteral(" dev[") + connectedAddress + QLatin1Char(']'));
    m_FirstRunWidget->close();
    return true;
}

// Stores the address, then decides by the selection code whether a platform has to be loaded.
// While m_FirstPlatformSelect is set it goes on to load; afterwards an unchanged code only renews
// the title, so the open document and its edits stay.
void IqStudio::ApplyPlatformSelection()
{
    if (!m_FirstRunWidget)
        return;
    FirstRunWindow *window = m_FirstRunWidget;
    // Once per window, even if it is asked to close again; the closing window is
    // no longer the open one.
    disconnect(window, &FirstRunWindow::closing, this, &IqStudio::ApplyPlatformSelection);
    // Clears m_FirstRunWidget on every return path, but not before: selectedVersion() below still
    // reads the combos through it.
    struct Forget {
        QPointer<FirstRunWindow> &open;
        ~Forget() { open = nullptr; }
    } forget{m_FirstRunWidget};
    Ui::FirstRunWidget &form = window->ui;

    const QString address = form.IPAddrLE->text();
    m_Settings->setValue(QStringLiteral("NetworkConfig/IP"), address);

    const int platform = form.platformSettingComboPlatform->currentIndex();
    // Platform row 2 with version row 3 gives 23, the form that preselectPlatform and
    // versionForCode split again.
    const int code = platform * 10 + form.platformSettingComboVersion->currentIndex();
    if (!m_FirstPlatformSelect && code == m_PlatformSelection) {
        setWindowTitle(m_TitleBase + QStringLiteral(" dev[") + address + QLatin1Char(']'));
        return;
    }
    if (!m_FirstPlatformSelect) {
        const QString reset = QStringLiteral("The parameters have been reset, please reload the IQ file.");
        prompts::information(this, QStringLiteral("Warning"), reset);
        OutputDebugInfo(reset);
        // Whatever still works on the old document is stopped and the page emptied before
        // applyChosenPlatform replaces or unloads it.
        stopDocumentUsers();
        emptyPageArea();
    }
    applyChosenPlatform(code, form.platformSettingComboPlatform->currentText(),
                        form.platformSettingComboVersion->currentText(), selectedVersion(), address);
}

// Common end of the window's choice and the start-up choice. A null version gives empty paths,
// which fail the file check just as missing files do. The code is stored before the checks, so a
// selection that fails to load is still the one preselected next time.
void IqStudio::applyChosenPlatform(int code, const QString &platformName, const QString &versionName,
                                   const PlatformVersion *version, const QString &address)
{
    m_FirstPlatformSelect = false;
    m_PlatformSelection = code;
    m_Settings->setValue(QStringLiteral("PlatformSettings/CurrentPlatformIdx"), code);
    m_PlatformName = platformName;

    const int platformIndex = platformIndexOf(m_PlatformName);
    if (platformIndex < 0) {
        prompts::warning(this, QStringLiteral("Warning"), QStringLiteral("Platform selection error."));
        return;
    }
    m_TitleBase = m_Title + QStringLiteral(" for ") + platformName + QLatin1Char(' ') + versionName;
    setWindowTitle(m_TitleBase + QStringLiteral(" dev[") + address + QLatin1Char(']'));
    m_PlatformIndex = platformIndex;

    const QString uiPath = version ? version->uiFilePath : QString();
    const QString iqPath = version ? version->iqFilePath : QString();
    qDebug() << uiPath;
    qDebug() << iqPath;
    if (!isExistingFile(uiPath) || !isExistingFile(iqPath)) {
        prompts::warning(this, QStringLiteral("Warning"), kFailedToOpen);
        // The AWB writers branch on m_PlatformIndex, which names the new platform
        // now: the previous platform's document must not stay.
        unloadDocument();
        return;
    }
    if (InitParam(uiPath, iqPath))
        OutputDebugInfo(QStringLiteral("Param init success."));
}

// Replaces the whole document. A worker holds pointers into the old one, so its users are stopped
// and its cells removed before it is freed. The UI description is loaded first and the IQ file
// after it, over the tree it made. Returns false with an empty module tree if the IQ data did not
// load.
bool IqStudio::InitParam(QString uiFilePath, QString iqFilePath)
{
    stopDocumentUsers();
    deletePageCells();
    freeDocument();

    m_IQDocument = new IQGroupFilter;
    m_JsonParser = new JsonParser(m_IQDocument);
    resetUndoRedo();

    m_JsonParser->loadUIFile(uiFilePath);
    // A refused file has had its box; the IQ file is not read over no tree.
    const bool uiRefused = m_JsonParser->lastFileRefused();
    if (!uiRefused) {
        m_EnumDefs = JsonParser::parseEnumDefinitions(uiFilePath);
        m_IQDocument->enumDefs = m_EnumDefs;
        m_JsonParser->loadIQFileWithScene(iqFilePath, 0);
    }
    if (!m_IQDocument->iqLoaded) {
        // The tree's items belonged to the document just freed.
        m_ModuleTreeWindow->ui.treeWidget->clear();
        if (!m_JsonParser->lastFileRefused())
            prompts::warning(this, QStringLiteral("Error"), QStringLiteral("load IQ file failed."));
        return false;
    }

    // Deep copies (second argument 1), taken after the load: write patches are applied to the
    // shadow scene node, while the document keeps its own tree.
    m_ShadowSceneNode = cJSON_Duplicate(m_IQDocument->rootGroup->jsonRoot, 1);
    m_ShadowDocRoot = cJSON_Duplicate(m_IQDocument->jsonUI, 1);

    refillModuleTree();

    m_UIFilePath = uiFilePath;
    m_IQFilePath = m_DefaultIQFilePath = iqFilePath;

    // The connection belongs to one document object, so each new document needs it again.
    connect(m_IQDocument, &IQGroupFilter::signalUpdateUndoRedoList, this, &IqStudio::UpdateUndoRedoCombo);

    m_SearchIndex.clear();
    // take() hands the tree over, so it is deleted here. If there is no tree, the completer is
    // still set up, after the index has been cleared.
    if (cJSON *uiTree = JsonParser::parseFile(uiFilePath).take()) {
        InitSearchElement(uiTree);
        cJSON_Delete(uiTree);
    }
    InitSearchCompleter();
    return true;
}

// Loads the stored selection without the window. Only the text "1" skips it; a missing key does
// not. The code is looked up exactly rather than clamped, so a code the list no longer covers
// loads nothing instead of a neighbouring version.
void IqStudio::ApplyStartupSelection()
{
    if (m_Settings->value(QStringLiteral("FirstRunConfig/FirstRun")).toString() == QLatin1String("1")) {
        qDebug() << "Start-up load skipped: the platform window decides.";
        return;
    }
    const int code = m_Settings->value(QStringLiteral("PlatformSettings/CurrentPlatformIdx")).toInt();
    const QList<PlatformEntry> list = readPlatformList(*m_Settings);
    int platform = -1;
    const PlatformVersion *version = versionForCode(code, list, &platform);
    if (!version) {
        qDebug() << "Start-up load skipped: the stored selection" << code << "names no platform version.";
        return;
    }
    const PlatformVersion chosen = *version;
    applyChosenPlatform(code, list.at(platform).name, chosen.name, &chosen,
                        m_Settings->value(QStringLiteral("NetworkConfig/IP")).toString());
}

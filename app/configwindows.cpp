// The system control, static configuration and module calibration windows: a tree of one group's
// members and the page of the member clicked; system control also loads and saves uapi files and
// sends the sensor index.
#include "iqstudio.h"

#include "configwindow.h"
#include "iqgroupfilter.h"
#include "jsonfilewriter.h"
#include "jsonparser.h"
#include "parampacket.h"
#include "prompts.h"
#include "ui_moduleconfig.h"
#include "ui_systemcontrol.h"
#include "ui_systemstaticconfig.h"

#include <QDebug>
#include <QFileInfo>
#include <QSettings>

#include <cjson/cJSON.h>

namespace {

// The tree, the page paths and the saved node all start from this path, so they have to change
// together.
const QString kUapiPath = QStringLiteral("/uapi/0");

void logAliasMissing(const QString &aliasPath)
{
    qDebug().noquote() << QStringLiteral("Can not find alias fullpath ") + aliasPath;
}

// A top-level item opens the page of its member; items below do nothing.
void connectTopLevelClicks(ConfigWindow *window, QTreeWidget *tree, const QString &groupPath)
{
    // The window is the context object, so the connection ends with it. The group path is captured
    // by value because the caller's string is gone by the time of a click.
    QObject::connect(tree, &QTreeWidget::itemClicked, window, [window, groupPath](QTreeWidgetItem *item, int) {
        if (!item || item->parent())
            return;
        const QString memberPath = ConfigWindow::storedMemberPath(item);
        if (memberPath.isEmpty()) {
            logAliasMissing(QLatin1Char('/') + item->text(0));
            return;
        }
        // Group and member path are joined without a separator, so the stored path has to bring
        // its own leading slash.
        const QString fullPath = groupPath + memberPath;
        qDebug().noquote() << fullPath;
        window->generatePage(fullPath);
    });
}

} // namespace

// The array takes over the object when it is added, so deleting the array frees both. The text is
// printed before that. For "/a/b" and 2 the result is [{"op":"replace","path":"/a/b","value":2}].
QByteArray sensorIndexPatch(const QString &path, int value)
{
    cJSON *array = cJSON_CreateArray();
    cJSON *replace = cJSON_CreateObject();
    cJSON_AddStringToObject(replace, "op", "replace");
    cJSON_AddStringToObject(replace, "path", iqjson::bytesOf(path).constData());
    cJSON_AddNumberToObject(replace, "value", value);
    cJSON_AddItemToArray(array, replace);
    const QByteArray text = iqjson::print(array);
    cJSON_Delete(array);
    return text;
}

// The form is a local struct of pointers. setupUi makes the widgets children of the window, so
// they live on after the form goes out of scope. The window has no parent and is deleted through
// its own close handling.
void IqStudio::SystemStaticConfig()
{
    const QString key = QStringLiteral("/SystemStaticConfigWindow");
    if (ConfigWindow::raiseOrRefuse(this, key))
        return;
    auto *window = new ConfigWindow(this, key);
    Ui::SystemStaticConfig form;
    form.setupUi(window);
    window->open();
    window->fillTree(form.systemStaticConfigTreeWidget, QStringLiteral("/sys_static_cfg"), false);
    window->attachPage(form.dataCellLayoutWidget);
    connectTopLevelClicks(window, form.systemStaticConfigTreeWidget, QStringLiteral("/sys_static_cfg"));
}

// Runs the same steps as the static configuration window, with its own key, form and group. The
// key must differ from those of the other windows, or raiseOrRefuse would raise the wrong one.
void IqStudio::ModuleCalibConfig()
{
    const QString key = QStringLiteral("/ModuleCalibConfigWindow");
    if (ConfigWindow::raiseOrRefuse(this, key))
        return;
    auto *window = new ConfigWindow(this, key);
    Ui::Config form;
    form.setupUi(window);
    window->open();
    window->fillTree(form.configTreeWidget, QStringLiteral("/module_calib"), false);
    window->attachPage(form.dataCellLayoutWidget);
    connectTopLevelClicks(window, form.configTreeWidget, QStringLiteral("/module_calib"));
}

// Differs from the other two windows in its tree: the top items are only headings, and the items
// below them open pages. The sensor selector appears only for pages named in the settings.
void IqStudio::SystemControl()
{
    const QString key = QStringLiteral("/SystemControlWindow");
    if (ConfigWindow::raiseOrRefuse(this, key))
        return;
    auto *window = new ConfigWindow(this, key);
    Ui::SystemControl form;
    form.setupUi(window);
    form.selectSensorWidget->hide();
    window->open();
    window->fillTree(form.systemControlTreeWidget, kUapiPath, true);
    window->attachPage(form.dataCellLayoutWidget);

    // Both settings are read once while the window is built, so a changed value counts from the
    // next window that is opened.
    const QString indexPath = m_Settings->value(QStringLiteral("SelectSensor/SensorIndexPath")).toString();
    QStringList enablePaths;
    // An empty entry would be found in every path.
    for (const QString &entry : m_Settings->value(QStringLiteral("SelectSensor/EnableSensorSelectPath")).toStringList()) {
        if (!entry.isEmpty())
            enablePaths << entry;
    }
    qDebug() << "EnableSensorSelectPath:" << enablePaths;

    // The form is captured by value. That copies only its widget pointers, which stay valid as
    // long as the window, and the window is also the context of the connection.
    connect(form.systemControlTreeWidget, &QTreeWidget::itemClicked, window,
            [window, form, enablePaths](QTreeWidgetItem *item, int) {
                if (!item)
                    return;
                const QString memberPath = ConfigWindow::storedMemberPath(item);
                // A heading has no page of its own, so a click on it is only logged and leaves the
                // page and the selector as they are.
                if (!item->parent()) {
                    if (memberPath.isEmpty())
                        logAliasMissing(QLatin1Char('/') + item->text(0));
                    else
                        qDebug().noquote() << memberPath;
                    return;
                }
                if (memberPath.isEmpty()) {
                    logAliasMissing(QLatin1Char('/') + item->parent()->text(0) + QLatin1Char('/') + item->text(0));
                    return;
                }
                const QString fullPath = kUapiPath + memberPath;
                qDebug().noquote() << fullPath;
                window->generatePage(fullPath);
                // An entry may match anywhere in the path, not just at its start: "/sensor" is
                // found in "/uapi/0/sensor/x". The first match shows the selector and returns,
                // which keeps the check box and the chosen index from the page before.
                for (const QString &piece : enablePaths) {
                    if (fullPath.contains(piece)) {
                        form.selectSensorWidget->show();
                        return;
                    }
                }
                // If the box was checked, unchecking it fires the toggled handler below, which
                // sends index 0. Going from a page with the selector to one without it therefore
                // resets the index. If it was unchecked, nothing is sent.
                form.selectSensorCheckBox->setChecked(false);
                form.selectSensorComboBox->setEnabled(false);
                form.selectSensorWidget->hide();
            });

    // The patch is sent through the main window's generator, not the one of this window. Its bytes
    // are local and valid only during the emit. The lambda is copied into both handlers below, so
    // it captures the path by value.
    auto sendIndex = [this, indexPath](int value) {
        const QByteArray patch = sensorIndexPatch(indexPath, value);
        qDebug().noquote() << QString::fromUtf8(patch);
        emit m_UIGenerator->signalSendToToolServer(kParamPacketWrite, patch.constData(), uint(patch.size()));
    };
    // With "2" in the combo box, checking sends 2 and unchecking sends 0. Text that is not a
    // number also becomes 0.
    connect(form.selectSensorCheckBox, &QCheckBox::toggled, window, [form, sendIndex](bool checked) {
        form.selectSensorComboBox->setEnabled(checked);
        sendIndex(checked ? form.selectSensorComboBox->currentText().toInt() : 0);
    });
    // activated comes only from a choice by the user, also when the same entry is picked again.
    // Changes made by code do not send anything.
    connect(form.selectSensorComboBox, QOverload<int>::of(&QComboBox::activated), window,
            [form, sendIndex](int) { sendIndex(form.selectSensorComboBox->currentText().toInt()); });

    // Loads a uapi file into the document, then resets the view to match. The form is captured for
    // its tree, which is filled again after the load.
    connect(form.actionOpen, &QAction::triggered, window, [this, window, form] {
        const QString path = prompts::openFileName(window, QStringLiteral("Load IQ File"),
                                                   QFileInfo(m_IQFilePath).absolutePath(),
                                                   QStringLiteral("Json File(*.json)"));
        if (path.isEmpty()) {
            prompts::warning(window, QStringLiteral("Warning"), QStringLiteral("Failed to open the file."));
            return;
        }
        if (!m_JsonParser->loadUapiFile(path)) {
            // A file the parser marks as refused gets no box from here; other load failures do.
            if (!m_JsonParser->lastFileRefused())
                prompts::warning(window, QStringLiteral("Error"), QStringLiteral("load Uapi parameter failed."));
            return;
        }
        // The cells were built for the values before the load, so they are removed. The page stays
        // empty until an item is clicked, and the new fill stores fresh member paths in the tree.
        window->emptyPage();
        window->fillTree(form.systemControlTreeWidget, kUapiPath, true);
        prompts::information(window, QStringLiteral("Hint"), QStringLiteral("Load Json IQ Success!"));
        // Clears only the minimized flag and adds the active one, so a maximized window stays
        // maximized.
        window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
        window->raise();
        window->activateWindow();
    });

    // Writes the uapi node of the shadow document, after bringing it up to date from the UI
    // document, as a file of its own.
    connect(form.actionSaveAs, &QAction::triggered, window, [this, window] {
        const QString path = prompts::saveFileName(window, QStringLiteral("Save IQ File"),
                                                   QFileInfo(m_IQFilePath).absolutePath(),
                                                   QStringLiteral("Json File(*.json)"));
        if (path.isEmpty()) {
            prompts::warning(window, QStringLiteral("Warning"), QStringLiteral("Failed to save the file."));
            return;
        }
        if (!m_IQDocument->jsonUI) {
            qDebug() << "UI file is empty!";
            prompts::warning(window, QStringLiteral("Error"), QStringLiteral("UI file is empty!"));
            return;
        }
        cJSON *node = nullptr;
        if (m_ShadowDocRoot) {
            // The returned JSON belongs to the caller and is not needed here, so it is deleted at
            // once. The node is looked up only after the call, so that it is taken from the
            // updated shadow tree.
            cJSON_Delete(m_IQDocument->ApplyNodePatch(kUapiPath, m_IQDocument->jsonUI, m_ShadowDocRoot));
            node = IQGroupFilter::GetJsonNode(kUapiPath, m_ShadowDocRoot);
        }
        // Null stands for two cases: there is no shadow document, or it has no such path.
        if (!node) {
            prompts::warning(window, QStringLiteral("Error"), QStringLiteral("JSON path not found: /uapi/0"));
            return;
        }
        cJSON *root = cJSON_CreateObject();
        cJSON *array = cJSON_AddArrayToObject(root, "uapi");
        // The node still belongs to the shadow document, while the new array owns what is added to
        // it. The deep copy keeps the deletion of root from freeing part of the shadow tree. The
        // file then has the form {"uapi":[node]}.
        cJSON_AddItemToArray(array, cJSON_Duplicate(node, 1));
        const bool written = iqjson::writeFormattedJson(path, root);
        cJSON_Delete(root);
        if (!written) {
            prompts::warning(window, QStringLiteral("Error"), QStringLiteral("Can not open file: ") + path);
            return;
        }
        prompts::information(window, QStringLiteral("Hint"), QStringLiteral("Save Json IQ Success!"));
    });
}

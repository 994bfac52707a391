// The configuration windows: the shared frame (one window per key, the release on close, the
// close before a platform load), the sensor information editor, the tree clicks of the three group
// windows, the sensor selector and the uapi files.
#include "apptest_util.h"
#include "iq_test_paths.h"

#include "../support/save_faults.h"

#include "configwindow.h"
#include "fakeboard.h"
#include "flowlayout.h"
#include "iqgroupfilter.h"
#include "parampacket.h"
#include "uigenerator.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QResizeEvent>
#include <QSettings>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTreeWidget>

#include <cjson/cJSON.h>

using namespace apptest;

namespace {

// The keys of IqStudio::m_ConfigWindows. open() finds a window by them and trigger() picks the
// menu action, so the spelling has to stay identical to the program's own keys, or open() returns
// null for a window that is there.
const QString kEditorKey = QStringLiteral("/EditSennsorInfoWindow");
const QString kSystemKey = QStringLiteral("/SystemControlWindow");
const QString kStaticKey = QStringLiteral("/SystemStaticConfigWindow");
const QString kModuleKey = QStringLiteral("/ModuleCalibConfigWindow");

// A file that cannot be opened gives "<missing>", so a comparison can tell it from a file that
// exists and is empty.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Replaces the old contents but creates no folder, so tests that write below "config" make sure
// the folder exists first. A failed ASSERT leaves this helper alone: the failure is recorded and
// the calling test goes on.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Counts the windows that are alive in the application, whether or not m_ConfigWindows still knows
// them. A window dropped from the map but not yet deleted is therefore still counted.
int configWindowCount()
{
    int count = 0;
    for (QWidget *widget : QApplication::topLevelWidgets())
        count += qobject_cast<ConfigWindow *>(widget) != nullptr;
    return count;
}

// The printed JSON at a path of a parsed file; "<none>" when absent.
QByteArray jsonAt(const QByteArray &fileBytes, const QString &path)
{
    cJSON *root = cJSON_Parse(fileBytes.constData());
    cJSON *node = root ? IQGroupFilter::GetJsonNode(path, root) : nullptr;
    char *text = node ? cJSON_PrintUnformatted(node) : nullptr;
    // The text is copied before it is freed, and the root is deleted last because the node belongs
    // to it.
    const QByteArray out(text ? text : "<none>");
    cJSON_free(text);
    cJSON_Delete(root);
    return out;
}

// Borrows the node and frees just its own text. The compact text depends on member order as well
// as on the values, so two equal results mean an unchanged tree.
QByteArray printJson(const cJSON *node)
{
    char *text = node ? cJSON_PrintUnformatted(node) : nullptr;
    const QByteArray out(text ? text : "<none>");
    cJSON_free(text);
    return out;
}

// Returns the names in file order, which lets the export test see that an overwritten sensor moves
// to the end. An unreadable list or one without "CIS_List" gives an empty result.
QStringList sensorNames(const QByteArray &fileBytes)
{
    QStringList names;
    cJSON *root = cJSON_Parse(fileBytes.constData());
    cJSON *list = root ? cJSON_GetObjectItemCaseSensitive(root, "CIS_List") : nullptr;
    for (cJSON *m = list ? list->child : nullptr; m; m = m->next)
        names << QString::fromUtf8(m->string);
    cJSON_Delete(root);
    return names;
}

// A platform whose "/sensor_calib" and "/sys_static_cfg" groups each hold one member of `leaves`
// values: pages that take a while to generate.
void writeLargeConfigPlatform(const QString &uiPath, const QString &iqPath, int leaves)
{
    // Both texts leave their outermost brace open; the loop appends the two groups and the brace
    // is closed after it. In the UI text an "@name" member describes the member "name" that
    // follows it.
    QString ui = QStringLiteral("{\"main_scene\": [{\"name\": \"n\", \"sub_scene\": [{\"name\": \"s\", "
                                "\"scene_isp21\": {\"@m\": \"type='struct'\", \"m\": {\"@v\": \"type='u8'\", \"v\": 0}}}]}]");
    QString iq = QStringLiteral("{\"main_scene\": [{\"name\": \"normal\", \"sub_scene\": [{\"name\": \"day\", "
                                "\"scene_isp21\": {\"m\": {\"v\": 1}}}]}]");
    for (const char *group : {"sensor_calib", "sys_static_cfg"}) {
        ui += QStringLiteral(", \"%1\": {\"@big\": \"type='struct', alias='Big'\", \"big\": {").arg(group);
        iq += QStringLiteral(", \"%1\": {\"big\": {").arg(group);
        // The comma goes before a leaf, except for k = 0, so no trailing comma is left. For k = 2
        // the UI text gains ,"@p2": "type='u16'", "p2": 0 and the IQ text gains ,"p2": 2. The
        // values stay within u16 as long as leaves is at most 65536.
        for (int k = 0; k < leaves; ++k) {
            ui += QStringLiteral("%1\"@p%2\": \"type='u16'\", \"p%2\": 0").arg(k ? "," : "").arg(k);
            iq += QStringLiteral("%1\"p%2\": %2").arg(k ? "," : "").arg(k);
        }
        ui += QStringLiteral("}}");
        iq += QStringLiteral("}}");
    }
    ui += QLatin1Char('}');
    iq += QLatin1Char('}');
    // Both files are flushed and closed when these objects go out of scope, so the platform can be
    // loaded as soon as the function returns.
    QFile u(uiPath), q(iqPath);
    ASSERT_TRUE(u.open(QIODevice::WriteOnly) && q.open(QIODevice::WriteOnly));
    u.write(ui.toLatin1());
    q.write(iq.toLatin1());
}

// Fixture for the windows. A test usually calls loaded(), opens a window with trigger(), fetches
// it with open(), acts on its widgets and ends with closeAndRelease(). The answers to dialogs are
// queued in prompts before the action that shows them, and boxes() lists what was shown.
class ConfigWindowsTest : public AppTest
{
protected:
    ConfigWindowsTest()
    {
        // The timings are static and so shared by the windows of the process. Short delays keep
        // the tests quick; a test that needs a longer gap sets its own before the step that starts
        // the delay.
        ConfigWindow::timings.relayoutMs = 40;
        ConfigWindow::timings.regenerateMs = 40;
    }
    // Puts the defaults back, so that neither the 40 ms nor a test's own value reaches the tests
    // that follow.
    ~ConfigWindowsTest() override { ConfigWindow::timings = ConfigWindowTimings(); }

    // Gives a shown main window with a document. The single platform has two entries: choose(0, 0)
    // loads "cfg" here, and a test can replace the document later with choose(0, 1).
    IqStudio &loaded()
    {
        ConfigSpec spec;
        spec.platforms = {{QStringLiteral("VX7308"),
                           {{"cfg", dataPath("config_ui.json"), dataPath("config_iq.json")}, alpha()}}};
        writeConfig(spec);
        IqStudio &w = window();
        w.show();
        choose(0, 0);
        // An ASSERT cannot be used in a function that returns a value, so a failed load is
        // recorded here and the test continues without a document.
        EXPECT_NE(w.m_IQDocument, nullptr);
        // Drops what the load itself may have shown, so a test's boxes() starts empty.
        prompts.clear();
        return w;
    }
    // Returns null when no window is registered under the key, since the map then yields an empty
    // pointer. The main window has to exist before the call.
    ConfigWindow *open(const QString &key) const
    {
        return qobject_cast<ConfigWindow *>(mainWindow->m_ConfigWindows.value(key).data());
    }
    // Goes through the menu action, as a user would, so the checks for a loaded document and for a
    // window that is already open are part of what is tested. An unknown key ends in the module
    // calibration branch.
    void trigger(const QString &key)
    {
        IqStudio &w = *mainWindow;
        if (key == kEditorKey)
            w.ui.actionEdit_Sensor_Info->trigger();
        else if (key == kSystemKey)
            w.ui.actionSystem_Control->trigger();
        else if (key == kStaticKey)
            w.ui.actionSystem_Static_Config->trigger();
        else
            w.ui.actionModule_Calib_Config->trigger();
    }
    // Looks the action up by its object name and gives null when there is none, so the names in
    // the tests have to follow the ones in the window's form.
    QAction *action(ConfigWindow *window, const char *name) const
    {
        return window->findChild<QAction *>(QLatin1String(name));
    }
    // Waits until the window's generator is idle and the page has cells.
    bool pageFilled(ConfigWindow *window, int timeoutMs = 5000)
    {
        // Both conditions are needed. An idle generator with an empty page is also the state
        // before a generation starts, and a page with cells may still be growing.
        return pumpUntil([window] { return !window->generator()->isGenerating() && window->pageLayout()->count() > 0; },
                         timeoutMs);
    }
    // The window is destroyed by a deferred delete, which close() merely posts. Delivering those
    // events by hand destroys it now instead of at some later turn of the event loop. The pointer
    // passed in must not be used afterwards.
    void closeAndRelease(ConfigWindow *window)
    {
        window->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Connects the main window's socket to the fake board over loopback. Both ends are waited for,
    // because the client can report the connection before the board has accepted it. As in
    // writeFile(), a failed ASSERT returns to the test, which goes on.
    void connectBoard()
    {
        ASSERT_TRUE(board.start());
        mainWindow->m_Socket->connectToHost(QStringLiteral("127.0.0.1"), board.port());
        ASSERT_TRUE(mainWindow->m_Socket->waitForConnected(3000));
        ASSERT_TRUE(board.waitForConnection(3000));
    }
    // Finds an item by its text in column 0. Without a child text the first matching top-level
    // item is returned; with one, a matching parent that lacks the child is passed over and the
    // search continues. Null means not found.
    QTreeWidgetItem *item(QTreeWidget *tree, const QString &top, const QString &child = QString()) const
    {
        for (int i = 0; i < tree->topLevelItemCount(); ++i) {
            QTreeWidgetItem *t = tree->topLevelItem(i);
            if (t->text(0) != top)
                continue;
            if (child.isEmpty())
                return t;
            for (int k = 0; k < t->childCount(); ++k) {
                if (t->child(k)->text(0) == child)
                    return t->child(k);
            }
        }
        return nullptr;
    }
    // Lists each top-level item followed by its children as "top/child", for example "AWB
    // Control", then "AWB Control/AWB Extra". Deeper levels are not listed.
    QStringList treeTexts(QTreeWidget *tree) const
    {
        QStringList out;
        for (int i = 0; i < tree->topLevelItemCount(); ++i) {
            QTreeWidgetItem *t = tree->topLevelItem(i);
            out << t->text(0);
            for (int k = 0; k < t->childCount(); ++k)
                out << t->text(0) + QLatin1Char('/') + t->child(k)->text(0);
        }
        return out;
    }

    // Takes no part until connectBoard() is called, so tests without that call exercise the
    // disconnected case.
    FakeBoard board;
};

} // namespace

TEST_F(ConfigWindowsTest, EachKeyHasOneWindowAndClosingReleasesIt)
{
    IqStudio &w = loaded();
    const QString keys[] = {kEditorKey, kSystemKey, kStaticKey, kModuleKey};
    for (const QString &key : keys) {
        SCOPED_TRACE(key.toStdString());
        trigger(key);
        ConfigWindow *first = open(key);
        ASSERT_NE(first, nullptr);
        EXPECT_TRUE(first->isVisible());
        // An open configuration window must not keep the application running once the main window
        // is closed.
        EXPECT_FALSE(first->testAttribute(Qt::WA_QuitOnClose));
        // Without a parent the main window does not delete it through Qt ownership, so the release
        // has to come from the close itself.
        EXPECT_EQ(first->parent(), nullptr);
        // A QPointer turns null when its object is destroyed, which shows further down that the
        // generator goes together with its window.
        QPointer<UIGenerator> generator = first->generator();
        ASSERT_TRUE(generator);
        EXPECT_EQ(generator->pageLayout, first->pageLayout());
        // The second trigger has to find the existing window: the pointer stays the same and the
        // application still holds one configuration window.
        trigger(key);
        EXPECT_EQ(open(key), first);
        EXPECT_EQ(configWindowCount(), 1);

        QPointer<ConfigWindow> gone(first);
        closeAndRelease(first);
        EXPECT_FALSE(w.m_ConfigWindows.contains(key));
        EXPECT_TRUE(gone.isNull());
        EXPECT_TRUE(generator.isNull());
        // Opening again after the release proves that no stale entry was left under the key. A
        // leftover would block the new window or hand out a deleted one.
        trigger(key);
        ASSERT_NE(open(key), nullptr);
        EXPECT_NE(open(key)->generator(), nullptr);
        closeAndRelease(open(key));
    }
    EXPECT_TRUE(prompts.shown().isEmpty()) << boxes().join('\n').toStdString();
}

TEST_F(ConfigWindowsTest, NoDocumentRefusesEveryWindow)
{
    // A configuration without platforms leaves the main window without a document, and nothing is
    // chosen here.
    writeConfig(ConfigSpec());
    IqStudio &w = window();
    const QString keys[] = {kEditorKey, kSystemKey, kStaticKey, kModuleKey};
    for (const QString &key : keys) {
        SCOPED_TRACE(key.toStdString());
        // Cleared per key, so the comparison below demands exactly one box from each action.
        prompts.clear();
        trigger(key);
        EXPECT_EQ(boxes(), QStringList{"warning|Warning|Please load UI file first."});
        EXPECT_TRUE(w.m_ConfigWindows.isEmpty());
    }
    EXPECT_EQ(configWindowCount(), 0);
}

TEST_F(ConfigWindowsTest, APlatformLoadClosesEditorAndWindowsBeforeTheDocumentGoes)
{
    IqStudio &w = loaded();
    trigger(kEditorKey);
    trigger(kSystemKey);
    trigger(kModuleKey);
    QPointer<ConfigWindow> editor = open(kEditorKey);
    ASSERT_TRUE(editor);
    // A generation still running when the document is replaced.
    editor->generatePage(QStringLiteral("/sensor_calib"));
    // An export before the load: the close still reports it.
    prompts.queueText(QStringLiteral("fresh"));
    action(editor, "actionExport_to_Sensor_List")->trigger();
    // The spy is attached after the export, so the single signal it counts comes from the close
    // that the load performs.
    QSignalSpy updates(&w, &IqStudio::signalUpdateSensorList);
    choose(0, 1);
    // Unlike closeAndRelease(), this test delivers no deferred deletes itself: the editor has to
    // be destroyed by the time choose() returns, because its page refers to the document being
    // replaced.
    EXPECT_TRUE(editor.isNull());
    EXPECT_TRUE(w.m_ConfigWindows.isEmpty());
    EXPECT_TRUE(w.m_SensorInfoWindow.isNull());
    EXPECT_EQ(configWindowCount(), 0);
    EXPECT_EQ(updates.count(), 1);
    pumpFor(100); // delayed actions of the closed editor do nothing
    // The map has to be usable after the load, with a new window built on the new document.
    trigger(kSystemKey);
    EXPECT_NE(open(kSystemKey), nullptr);
}

TEST_F(ConfigWindowsTest, ClosingDuringALargeGenerationIsClean)
{
    writeLargeConfigPlatform(work.path("big_ui.json"), work.path("big_iq.json"), 800);
    ConfigSpec spec;
    spec.platforms = {{QStringLiteral("VX7308"), {{"big", work.path("big_ui.json"), work.path("big_iq.json")}}}};
    writeConfig(spec);
    IqStudio &w = window();
    choose(0, 0);
    ASSERT_NE(w.m_IQDocument, nullptr);
    // Counts generators that were still busy at the moment of closing, summed over the rounds.
    int closedWhileGenerating = 0;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // The editor generates at opening; the static window on a click.
        trigger(kEditorKey);
        QPointer<ConfigWindow> editor = open(kEditorKey);
        trigger(kStaticKey);
        QPointer<ConfigWindow> statics = open(kStaticKey);
        ASSERT_TRUE(editor && statics);
        auto *tree = statics->findChild<QTreeWidget *>(QStringLiteral("systemStaticConfigTreeWidget"));
        // The signal is emitted directly, which runs the click handler without needing mouse
        // coordinates or a visible row.
        emit tree->itemClicked(item(tree, QStringLiteral("Big")), 0);
        // Waits 0, 3 and 6 ms in the three rounds, so the closes fall at different stages of the
        // generation.
        pumpFor(3 * round);
        // Each isGenerating() adds 0 or 1, so one round contributes at most 2.
        closedWhileGenerating += editor->generator()->isGenerating() + statics->generator()->isGenerating();
        editor->close();
        statics->close();
        // One pass deletes both windows, since no receiver is named.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(editor.isNull());
        EXPECT_TRUE(statics.isNull());
        // Gives leftover timers or queued generation steps the chance to run after the windows are
        // gone, which is where a stale pointer would show.
        pumpFor(20);
    }
    // Without at least one close in mid-generation the test would pass without having exercised
    // its subject, so this guards the choice of 800 leaves.
    EXPECT_GT(closedWhileGenerating, 0);
    EXPECT_TRUE(w.m_ConfigWindows.isEmpty());
}

TEST_F(ConfigWindowsTest, ClosingBeforeTheDelayedActionsIsClean)
{
    IqStudio &w = loaded();
    // Set before the window opens and before the read is triggered, so both delays are still
    // pending at the close. The 150 ms wait below then runs past the 60 ms at which they would
    // fire.
    ConfigWindow::timings.relayoutMs = 60;
    ConfigWindow::timings.regenerateMs = 60;
    trigger(kEditorKey);
    ConfigWindow *editor = open(kEditorKey);
    ASSERT_NE(editor, nullptr);
    action(editor, "actionRead_All_Data_From_Board")->trigger(); // not connected: the box
    closeAndRelease(editor);
    pumpFor(150);
    EXPECT_EQ(configWindowCount(), 0);
    EXPECT_FALSE(w.m_ConfigWindows.contains(kEditorKey));
}

// The one-pixel steps a widget is resized by (a later layout may resize it back).
class NudgeWatcher : public QObject
{
public:
    // Has to be created before the nudge is due, since earlier resizes are not seen. Qt drops the
    // filter by itself when the watcher is destroyed.
    explicit NudgeWatcher(QWidget *watched) { watched->installEventFilter(this); }
    QList<QSize> steps;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Resize) {
            auto *resize = static_cast<QResizeEvent *>(event);
            // From 800x600 to 801x601 the step is (1, 1) and is kept; from 800x600 to 1024x768 it
            // is (224, 168) and is ignored as an ordinary layout change.
            const QSize step = resize->size() - resize->oldSize();
            if (qAbs(step.width()) == 1 && qAbs(step.height()) == 1)
                steps << step;
        }
        // The event is passed on, so watching does not alter the resize.
        return false;
    }
};

TEST_F(ConfigWindowsTest, EditorShowsTheSensorGroupAndNudgesItsLayoutAlternately)
{
    loaded();
    // Leaves time to install the watcher between the opening and the delayed nudge; with the
    // fixture's 40 ms the nudge could come first on a slow machine.
    ConfigWindow::timings.relayoutMs = 300;
    trigger(kEditorKey);
    ConfigWindow *editor = open(kEditorKey);
    ASSERT_NE(editor, nullptr);
    NudgeWatcher first(editor->findChild<QWidget *>(QStringLiteral("centralwidget")));
    EXPECT_EQ(editor->windowTitle(), QStringLiteral("Sensor Information"));
    EXPECT_EQ(editor->objectName(), QStringLiteral("CIS_Info"));
    ASSERT_TRUE(pageFilled(editor));
    EXPECT_EQ(editor->pageLayout()->count(), 2); // resolution, gain
    ASSERT_TRUE(pumpUntil([&] { return !first.steps.isEmpty(); }, 3000));
    // The direction is remembered beyond the life of one editor. An additional opening with a
    // completed nudge before this point would swap both expectations of the test.
    EXPECT_EQ(first.steps.first(), QSize(1, 1)) << "the first nudge of the program grows";
    // The editor has to be released before the next trigger, because an open one would be reused
    // and not laid out anew.
    closeAndRelease(editor);
    trigger(kEditorKey);
    editor = open(kEditorKey);
    NudgeWatcher second(editor->findChild<QWidget *>(QStringLiteral("centralwidget")));
    ASSERT_TRUE(pumpUntil([&] { return !second.steps.isEmpty(); }, 3000));
    EXPECT_EQ(second.steps.first(), QSize(-1, -1)) << "the nudge alternates between openings";
}

TEST_F(ConfigWindowsTest, ImportFromTheSensorList)
{
    IqStudio &w = loaded();
    QDir().mkpath(QStringLiteral("config"));
    writeFile(QStringLiteral("config/SensorList.json"),
              R"({"CIS_List": {"imx1": {"resolution": {"width": 640, "height": 480}, "gain": {"range": [2, 8]}},
                               "imx2": {"resolution": {"width": 800, "height": 600}, "gain": {"range": [3, 9]}}}})");
    trigger(kEditorKey);
    ConfigWindow *editor = open(kEditorKey);
    QAction *import = action(editor, "actionOpen_CIS_info_file");
    ASSERT_TRUE(pageFilled(editor));
    // Prints and reparses the current document at each call, so it reports what the import has
    // written there and not what the page displays.
    auto width = [&w] { return jsonAt(printJson((w.m_IQDocument->jsonUI)), "/sensor_calib/resolution/width"); };

    // Cancel: nothing.
    import->trigger();
    // With no answer queued, the dialog counts as cancelled.
    EXPECT_EQ(boxes(), QStringList{"item|Import Sensor Information|Sensor:"});
    // For a choice dialog the recorded filter holds the offered entries, one per line, in the
    // order of the file.
    EXPECT_EQ(prompts.shown().value(0).filter, QStringLiteral("imx1\nimx2"));
    EXPECT_EQ(width(), "1920");

    // The second entry.
    prompts.queueItemRow(1);
    import->trigger();
    EXPECT_EQ(width(), "800");
    EXPECT_TRUE(log.contains(QStringLiteral("update dataCellLayoutWidget")));
    EXPECT_TRUE(pageFilled(editor));

    // An empty list with OK: the failure line, the page is regenerated.
    writeFile(QStringLiteral("config/SensorList.json"), R"({"CIS_List": {}})");
    prompts.clear();
    // OK is pressed although there is no row to choose, so the import receives no usable sensor
    // name.
    prompts.queueItemRow(0);
    log.clear();
    import->trigger();
    EXPECT_EQ(prompts.shown().value(0).filter, QString());
    EXPECT_TRUE(log.contains(QStringLiteral("Failed to import the sensor info to IQ file.")));
    EXPECT_TRUE(log.contains(QStringLiteral("update dataCellLayoutWidget")));
    // The failed import keeps the values of the previous one: 800 comes from "imx2".
    EXPECT_EQ(width(), "800");

    // A list that is not valid JSON: its box alone, no sensor choice, the group unchanged.
    writeFile(QStringLiteral("config/SensorList.json"), R"({"CIS_List": {"imx1": {"resolution": {"width": 1e999}}}})");
    prompts.clear();
    // An answer is queued although no choice is expected. If the dialog did appear, it would be
    // accepted and show up in boxes() below.
    prompts.queueItemRow(0);
    import->trigger();
    // The column is counted from 1: the first character of 1e999 is the 48th of the line.
    EXPECT_EQ(boxes().join('\n').toStdString(),
              "warning|Error|config/SensorList.json is not valid JSON at line 1, column 48: the number 1e999 at "
              "/CIS_List/imx1/resolution/width is beyond the range of a double, near "
              "`...\"resolution\": {\"width\": 1e999}}}}`");
    EXPECT_EQ(width(), "800");
}

TEST_F(ConfigWindowsTest, ExportToTheSensorList)
{
    IqStudio &w = loaded();
    QSignalSpy updates(&w, &IqStudio::signalUpdateSensorList);
    trigger(kEditorKey);
    ConfigWindow *editor = open(kEditorKey);
    QAction *exportAction = action(editor, "actionExport_to_Sensor_List");
    const QString list = QStringLiteral("config/SensorList.json");

    // Cancelled: nothing written.
    exportAction->trigger();
    EXPECT_FALSE(QFile::exists(list));

    // A missing file is created.
    prompts.clear();
    prompts.queueText(QStringLiteral("first"));
    exportAction->trigger();
    EXPECT_EQ(boxes(), (QStringList{"text|Export Sensor Information|Please input sensor name:",
                                    "information|Hint|Export to sensor list success!"}));
    prompts.queueText(QStringLiteral("second"));
    exportAction->trigger();
    // A new sensor is appended behind the existing ones, so the order follows the exports.
    EXPECT_EQ(sensorNames(readFile(list)), (QStringList{"first", "second"}));
    EXPECT_EQ(jsonAt(readFile(list), "/CIS_List/first/resolution/width"), "1920");

    // Existing name, No: byte-identical.
    const QByteArray before = readFile(list);
    // The full bytes are kept, since even rewriting the same content in another format would count
    // as a change here.
    prompts.clear();
    prompts.queueText(QStringLiteral("first"));
    prompts.queueQuestion(false);
    exportAction->trigger();
    EXPECT_EQ(boxes(), (QStringList{"text|Export Sensor Information|Please input sensor name:",
                                    "question|Warning|The sensor name (first) already exists, do you want to overwrite it?"}));
    EXPECT_EQ(readFile(list), before);

    // Existing name, Yes: replaced and moved last.
    prompts.queueText(QStringLiteral("first"));
    prompts.queueQuestion(true);
    exportAction->trigger();
    // The old entry is removed and the new one appended, which turns "first, second" into "second,
    // first".
    EXPECT_EQ(sensorNames(readFile(list)), (QStringList{"second", "first"}));

    // Names beyond ASCII are kept as they are, in Latin-1 or not.
    for (const QString &name : {QString::fromUtf8("caméra"), QString::fromUtf8("传感器")}) {
        prompts.clear();
        prompts.queueText(name);
        exportAction->trigger();
        EXPECT_EQ(boxes(), (QStringList{"text|Export Sensor Information|Please input sensor name:",
                                        "information|Hint|Export to sensor list success!"}));
        // The name is read back from the file as UTF-8, so a detour through a narrower encoding
        // would show as a different string.
        EXPECT_EQ(sensorNames(readFile(list)).last(), name);
    }

    // The exports so far have not signalled anything. The editor remembers that it exported and
    // reports once at its close, however many exports there were.
    EXPECT_EQ(updates.count(), 0);
    closeAndRelease(editor);
    EXPECT_EQ(updates.count(), 1);
    EXPECT_TRUE(w.m_SensorInfoWindow.isNull());

    // Reopened and closed without an export: nothing.
    trigger(kEditorKey);
    closeAndRelease(open(kEditorKey));
    // The count stays at 1, so the note of an export belongs to one editor and does not carry over
    // to the next.
    EXPECT_EQ(updates.count(), 1);
}

TEST_F(ConfigWindowsTest, ExportFailuresLeaveTheFileAndReportNothing)
{
    IqStudio &w = loaded();
    QSignalSpy updates(&w, &IqStudio::signalUpdateSensorList);
    // A folder of that name makes the write fail whatever rights the user running the tests has.
    QDir().mkpath(QStringLiteral("config/SensorList.json")); // a folder at the target
    trigger(kEditorKey);
    ConfigWindow *editor = open(kEditorKey);
    prompts.queueText(QStringLiteral("x"));
    action(editor, "actionExport_to_Sensor_List")->trigger();
    EXPECT_EQ(boxes().last(), QStringLiteral("warning|Warning|Failed to export the sensor info to file."));
    EXPECT_TRUE(QFileInfo(QStringLiteral("config/SensorList.json")).isDir());

    // A list that is not valid JSON: its box alone, the file untouched.
    QDir().rmdir(QStringLiteral("config/SensorList.json"));
    const QByteArray twoLists = R"({"CIS_List": {}}
{"CIS_List": {}})";
    writeFile(QStringLiteral("config/SensorList.json"), twoLists);
    prompts.clear();
    prompts.queueText(QStringLiteral("x"));
    action(editor, "actionExport_to_Sensor_List")->trigger();
    // The name is asked for before the list is parsed, so the name dialog comes ahead of the error
    // box.
    EXPECT_EQ(boxes().join('\n').toStdString(),
              "text|Export Sensor Information|Please input sensor name:\n"
              "warning|Error|config/SensorList.json is not valid JSON at line 2, column 1: text after the end of "
              "the value, near `{\"CIS_List\": {}}`");
    EXPECT_EQ(readFile(QStringLiteral("config/SensorList.json")), twoLists);
    closeAndRelease(editor);
    // Neither failure counts as an export, so closing the editor reports nothing.
    EXPECT_EQ(updates.count(), 0);
}

TEST_F(ConfigWindowsTest, ReadFromBoardSendsTheGetAndRegeneratesAfterTheDelay)
{
    IqStudio &w = loaded();
    trigger(kEditorKey);
    ConfigWindow *editor = open(kEditorKey);
    ASSERT_TRUE(pageFilled(editor));
    // Raised after the first page is complete, so the checks for an empty page below run well
    // before the delayed rebuild fills it again.
    ConfigWindow::timings.regenerateMs = 300;

    // Disconnected: the link's box, the page still emptied and rebuilt.
    action(editor, "actionRead_All_Data_From_Board")->trigger();
    EXPECT_EQ(boxes(), QStringList{"warning-check|Warning|Network not connected."});
    // The page is emptied at once, while the rebuild waits for the delay, connected or not.
    EXPECT_EQ(editor->pageLayout()->count(), 0);
    EXPECT_TRUE(pageFilled(editor));

    connectBoard();
    action(editor, "actionRead_All_Data_From_Board")->trigger();
    EXPECT_EQ(editor->pageLayout()->count(), 0);
    ASSERT_TRUE(board.waitForPackets(1, 3000));
    // The board's first packet is this one, so the disconnected attempt above was dropped and not
    // queued. The read goes out as command 1, whereas the sensor selector's replace patches use
    // command 0.
    EXPECT_EQ(board.packets().value(0).commandID, 1);
    EXPECT_EQ(board.packets().value(0).payload, QByteArray(R"([{"op":"get","path":"/sensor_calib"}])"));
    EXPECT_TRUE(pageFilled(editor));
    Q_UNUSED(w)
}

// One table: window x (top-level item, second-level item, alias the map no longer holds).
TEST_F(ConfigWindowsTest, TreeClicks)
{
    IqStudio &w = loaded();
    // An empty expectedLog means that the log is not checked. expectedPath decides whether a page
    // must appear; its text is not compared.
    struct Row {
        QString key;
        const char *tree;
        QString top;
        QString child;
        QString expectedPath; // empty: no page
        QString expectedLog;
    };
    // The windows react at different levels. In the system window a top-level item logs its path
    // but opens no page, and its child does. In the static and module windows the top-level item
    // opens the page, and the module window's "Inner" child opens none.
    const Row rows[] = {
        {kSystemKey, "systemControlTreeWidget", "AWB Control", "", "", "/ctl_awb"},
        {kSystemKey, "systemControlTreeWidget", "AWB Control", "AWB Extra", "/uapi/0/ctl_awb/ext", "/uapi/0/ctl_awb/ext"},
        {kSystemKey, "systemControlTreeWidget", "Lost", "", "", "Can not find alias fullpath /Lost"},
        {kSystemKey, "systemControlTreeWidget", "AWB Control", "Lost", "", "Can not find alias fullpath /AWB Control/Lost"},
        {kStaticKey, "systemStaticConfigTreeWidget", "Flip", "", "/sys_static_cfg/flip", "/sys_static_cfg/flip"},
        {kStaticKey, "systemStaticConfigTreeWidget", "Lost", "", "", "Can not find alias fullpath /Lost"},
        {kModuleKey, "configTreeWidget", "Common", "", "/module_calib/lens", "/module_calib/lens"},
        {kModuleKey, "configTreeWidget", "Common", "Inner", "", ""},
        {kModuleKey, "configTreeWidget", "Lost", "", "", "Can not find alias fullpath /Lost"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE((row.key + " " + row.top + "/" + row.child).toStdString());
        trigger(row.key);
        ConfigWindow *window = open(row.key);
        ASSERT_NE(window, nullptr);
        auto *tree = window->findChild<QTreeWidget *>(QLatin1String(row.tree));
        ASSERT_NE(tree, nullptr);
        QTreeWidgetItem *clicked = nullptr;
        if (row.top == QLatin1String("Lost")) {
            // Built from its text alone, so the click has to look for the alias path made from
            // that text, "/Lost", and fails to find it.
            clicked = new QTreeWidgetItem(QStringList{row.top}); // an item without a stored path
            tree->addTopLevelItem(clicked);
        } else if (row.child == QLatin1String("Lost")) {
            // Passing the parent makes it a child of that item, so the alias path becomes "/AWB
            // Control/Lost" and the tree owns the new item.
            clicked = new QTreeWidgetItem(item(tree, row.top), QStringList{row.child});
        } else {
            clicked = item(tree, row.top, row.child);
        }
        ASSERT_NE(clicked, nullptr);
        log.clear();
        emit tree->itemClicked(clicked, 0);
        if (!row.expectedLog.isEmpty())
            EXPECT_TRUE(log.messages().contains(row.expectedLog)) << log.text().toStdString();
        if (row.expectedPath.isEmpty()) {
            // A missing page can be judged only after a wait, because a wrongly started generation
            // would need some time to add cells.
            pumpFor(30);
            EXPECT_EQ(window->pageLayout()->count(), 0);
        } else {
            EXPECT_TRUE(pageFilled(window));
        }
        // Every row starts with a new window, so cells or added items of one row cannot influence
        // the next.
        closeAndRelease(window);
    }
    Q_UNUSED(w)
}

TEST_F(ConfigWindowsTest, TreesShowVisibleMembersAndTheSystemTreeIsExpanded)
{
    loaded();
    trigger(kSystemKey);
    trigger(kModuleKey);
    auto *system = open(kSystemKey)->findChild<QTreeWidget *>(QStringLiteral("systemControlTreeWidget"));
    auto *module = open(kModuleKey)->findChild<QTreeWidget *>(QStringLiteral("configTreeWidget"));
    EXPECT_EQ(treeTexts(system), (QStringList{"AE Control", "AWB Control", "AWB Control/AWB Extra"}));
    // Index 1 is "AWB Control", the one top-level item here that has a child and so something to
    // expand.
    EXPECT_TRUE(system->topLevelItem(1)->isExpanded());
    EXPECT_EQ(treeTexts(module), (QStringList{"Common", "Common/Inner"}));
    EXPECT_FALSE(module->topLevelItem(0)->isExpanded());
    EXPECT_EQ(open(kModuleKey)->windowTitle(), QStringLiteral("Config"));
}

TEST_F(ConfigWindowsTest, AnEqualAliasFilledLaterDoesNotRedirectAClick)
{
    IqStudio &w = loaded();
    trigger(kStaticKey);
    trigger(kModuleKey); // refills "/Common" with the module calibration's member
    // The alias map is shared by the windows of the document and keyed by display names, so the
    // window opened last decides what "/Common" means.
    EXPECT_EQ(w.m_IQDocument->aliasMap.value(QStringLiteral("/Common")), QStringLiteral("/lens"));
    ConfigWindow *statics = open(kStaticKey);
    auto *tree = statics->findChild<QTreeWidget *>(QStringLiteral("systemStaticConfigTreeWidget"));
    log.clear();
    emit tree->itemClicked(item(tree, QStringLiteral("Common")), 0);
    // The click has to use the path stored in its own item when the tree was filled. Going by the
    // map would lead to the module calibration's "/lens".
    EXPECT_TRUE(log.messages().contains(QStringLiteral("/sys_static_cfg/sensor"))) << log.text().toStdString();
    ASSERT_TRUE(pageFilled(statics));
    EXPECT_EQ(statics->pageLayout()->count(), 1);
}

TEST_F(ConfigWindowsTest, SensorSelector)
{
    IqStudio &w = loaded();
    connectBoard();
    // The path itself is /sensor/"idx\path. The quote and the backslash both need escaping in
    // JSON, which the payload check below relies on.
    const QString strange = QStringLiteral("/sensor/\"idx\\path");
    w.m_Settings->setValue(QStringLiteral("SelectSensor/SensorIndexPath"), strange);
    // The trailing comma's empty entry must not match every page.
    w.m_Settings->setValue(QStringLiteral("SelectSensor/EnableSensorSelectPath"),
                           QStringList{QStringLiteral("ctl_awb/ext"), QString()});
    trigger(kSystemKey);
    ConfigWindow *window = open(kSystemKey);
    auto *tree = window->findChild<QTreeWidget *>(QStringLiteral("systemControlTreeWidget"));
    auto *row = window->findChild<QWidget *>(QStringLiteral("selectSensorWidget"));
    auto *check = window->findChild<QCheckBox *>(QStringLiteral("selectSensorCheckBox"));
    auto *combo = window->findChild<QComboBox *>(QStringLiteral("selectSensorComboBox"));
    ASSERT_TRUE(tree && row && check && combo);
    // isHidden() tells whether the row itself was hidden, independently of whether its window is
    // on screen.
    EXPECT_TRUE(row->isHidden());
    EXPECT_FALSE(combo->isEnabled());
    EXPECT_EQ(combo->count(), 6);

    emit tree->itemClicked(item(tree, QStringLiteral("AWB Control"), QStringLiteral("AWB Extra")), 0);
    // The configured entry "ctl_awb/ext" is found within the page's path "/uapi/0/ctl_awb/ext", so
    // the row appears.
    EXPECT_FALSE(row->isHidden());
    const QByteArray documentBefore = printJson((w.m_IQDocument->jsonUI));
    w.ui.autoWriteCheckbox->setChecked(false); // sent whatever Auto Write says
    // The index is set while the box is still unchecked, so nothing is sent yet; the first packet
    // comes from checking the box.
    combo->setCurrentIndex(2);
    check->setChecked(true);
    EXPECT_TRUE(combo->isEnabled());
    ASSERT_TRUE(board.waitForPackets(1, 3000));
    const FakeBoardPacket first = board.packets().value(0);
    EXPECT_EQ(first.commandID, 0);
    // The value is the combo index plus one: index 2 sends 3. That leaves 0 free to mean that no
    // sensor is selected.
    EXPECT_EQ(first.payload, QByteArray(R"([{"op":"replace","path":"/sensor/\"idx\\path","value":3}])"));
    EXPECT_TRUE(board.protocolErrors().isEmpty()) << board.protocolErrors().join('\n').toStdString();
    cJSON *parsed = cJSON_Parse(first.payload.constData());
    ASSERT_NE(parsed, nullptr);
    // Parsing the payload gives back the raw path, so the escaping is undone exactly. The parsed
    // tree owns the string and is deleted after the comparison.
    EXPECT_EQ(QString::fromUtf8(cJSON_GetObjectItem(cJSON_GetArrayItem(parsed, 0), "path")->valuestring), strange);
    cJSON_Delete(parsed);

    combo->setCurrentIndex(4);
    // Qt emits activated() for a user's choice but not for setCurrentIndex(), so the test emits it
    // by hand. Index 4 sends 5.
    emit combo->activated(4);
    ASSERT_TRUE(board.waitForPackets(2, 3000));
    EXPECT_TRUE(board.packets().value(1).payload.contains("\"value\":5"));

    // A page outside the list: 0 once, the row hidden and unchecked.
    emit tree->itemClicked(item(tree, QStringLiteral("AE Control")), 0); // top level: nothing
    EXPECT_FALSE(row->isHidden());
    // With the map empty, the click below can be resolved only through the path stored in the
    // item.
    w.m_IQDocument->aliasMap.clear();
    auto *ae = new QTreeWidgetItem(item(tree, QStringLiteral("AE Control")), QStringList{QStringLiteral("x")});
    // The path a tree item stands for is kept under Qt::UserRole in column 0.
    ae->setData(0, Qt::UserRole, QStringLiteral("/ctl_ae"));
    emit tree->itemClicked(ae, 0);
    EXPECT_TRUE(row->isHidden());
    EXPECT_FALSE(check->isChecked());
    EXPECT_FALSE(combo->isEnabled());
    ASSERT_TRUE(board.waitForPackets(3, 3000));
    EXPECT_TRUE(board.packets().value(2).payload.contains("\"value\":0"));
    emit tree->itemClicked(ae, 0);
    // Time for an unwanted fourth packet to arrive; checking at once could miss it.
    pumpFor(100);
    EXPECT_EQ(board.packets().size(), 3) << "0 is sent once";
    // The selector talks to the board alone: after all its packets the document prints the same as
    // before.
    EXPECT_EQ(printJson((w.m_IQDocument->jsonUI)), documentBefore);

    // Keys reread on reopening: the list now absent, the row never shows.
    closeAndRelease(window);
    // Removing the group drops both keys below it.
    w.m_Settings->remove(QStringLiteral("SelectSensor"));
    trigger(kSystemKey);
    // The earlier pointers went with the closed window, so the window, tree and row are looked up
    // again. check and combo still refer to the old window and must not be used from here on.
    window = open(kSystemKey);
    tree = window->findChild<QTreeWidget *>(QStringLiteral("systemControlTreeWidget"));
    row = window->findChild<QWidget *>(QStringLiteral("selectSensorWidget"));
    emit tree->itemClicked(item(tree, QStringLiteral("AWB Control"), QStringLiteral("AWB Extra")), 0);
    EXPECT_TRUE(row->isHidden());
}

TEST_F(ConfigWindowsTest, SensorSelectorPatchIsValidJsonForAnyPath)
{
    // The last row's path is a"b\c and has to come out as a\"b\\c; the raw strings show the
    // expected JSON exactly as it is sent.
    const struct {
        QString path;
        int value;
        QByteArray expected;
    } rows[] = {
        {QStringLiteral("/sensor/index"), 3, R"([{"op":"replace","path":"/sensor/index","value":3}])"},
        {QString(), 0, R"([{"op":"replace","path":"","value":0}])"},
        {QStringLiteral("a\"b\\c"), 6, R"([{"op":"replace","path":"a\"b\\c","value":6}])"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.path.toStdString());
        // The function is called directly, so neither a window nor a board is needed.
        EXPECT_EQ(sensorIndexPatch(row.path, row.value), row.expected);
    }
}

TEST_F(ConfigWindowsTest, UapiOpenAndSaveAs)
{
    IqStudio &w = loaded();
    trigger(kSystemKey);
    ConfigWindow *window = open(kSystemKey);
    auto *tree = window->findChild<QTreeWidget *>(QStringLiteral("systemControlTreeWidget"));
    QAction *openAction = action(window, "actionOpen");
    QAction *saveAs = action(window, "actionSaveAs");

    // No file name is queued, so the dialog returns none, and that ends in the failure box.
    openAction->trigger();
    EXPECT_EQ(boxes().last(), QStringLiteral("warning|Warning|Failed to open the file."));
    EXPECT_EQ(prompts.shown().value(0).title, QStringLiteral("Load IQ File"));
    EXPECT_EQ(prompts.shown().value(0).filter, QStringLiteral("Json File(*.json)"));

    writeFile(QStringLiteral("good.json"),
              QString::fromUtf8(R"({"uapi":[{"ctl_ae":{"manual":1,"exp_time":0.25},"ctl_awb":{"ext":{"level":9,"label":"é"}},"extra_len":4}]})")
                  .toUtf8());
    prompts.clear();
    prompts.queueFileName(QStringLiteral("good.json"));
    openAction->trigger();
    EXPECT_EQ(boxes().last(), QStringLiteral("information|Hint|Load Json IQ Success!"));
    EXPECT_EQ(tree->topLevelItemCount(), 2);
    emit tree->itemClicked(item(tree, QStringLiteral("AWB Control"), QStringLiteral("AWB Extra")), 0);
    ASSERT_TRUE(pageFilled(window));
    // Together with the address of the first item below, this count is the reference for showing
    // that a rejected file left the tree and page alone.
    const int cells = window->pageLayout()->count();

    // A file without "/uapi/0" after a good load: the box, tree and page unchanged.
    writeFile(QStringLiteral("bad.json"), R"({"other":[{}]})");
    prompts.clear();
    prompts.queueFileName(QStringLiteral("bad.json"));
    // Used as an identity only: refilling the tree would create new items, so the same address
    // means that the tree was not rebuilt.
    QTreeWidgetItem *firstItem = tree->topLevelItem(0);
    openAction->trigger();
    EXPECT_EQ(boxes().last(), QStringLiteral("warning|Error|load Uapi parameter failed."));
    EXPECT_EQ(tree->topLevelItem(0), firstItem);
    EXPECT_EQ(window->pageLayout()->count(), cells);

    // A file that is not one whole value: its own box alone; tree, page and values unchanged.
    const QByteArray uapiBefore = printJson(w.m_IQDocument->jsonUapi);
    writeFile(QStringLiteral("twice.json"), readFile(QStringLiteral("good.json")) + "\n{\"uapi\":[{}]}");
    prompts.clear();
    prompts.queueFileName(QStringLiteral("twice.json"));
    openAction->trigger();
    // Entry 0 is the file dialog, so what remains has to be this one box, without the general load
    // error next to it.
    EXPECT_EQ(boxes().mid(1).join('\n').toStdString(),
              "warning|Error|twice.json is not valid JSON at line 2, column 1: text after the end of the value, "
              "near `{\"uapi\":[{}]}`");
    EXPECT_EQ(tree->topLevelItem(0), firstItem);
    EXPECT_EQ(window->pageLayout()->count(), cells);
    EXPECT_EQ(printJson(w.m_IQDocument->jsonUapi), uapiBefore);

    // SaveAs writes {"uapi":[shadow's /uapi/0]}.
    prompts.clear();
    // As with opening, a dialog without a chosen file ends in the failure box.
    saveAs->trigger();
    EXPECT_EQ(boxes().last(), QStringLiteral("warning|Warning|Failed to save the file."));
    prompts.queueFileName(QStringLiteral("saved.json"));
    saveAs->trigger();
    EXPECT_EQ(boxes().last(), QStringLiteral("information|Hint|Save Json IQ Success!"));
    const QByteArray saved = readFile(QStringLiteral("saved.json"));
    cJSON *root = cJSON_Parse(saved.constData());
    ASSERT_NE(root, nullptr);
    // The saved file contains "uapi" and nothing else, and the array has one element even though
    // the document has further groups.
    EXPECT_EQ(cJSON_GetArraySize(root), 1);
    cJSON *uapi = cJSON_GetObjectItemCaseSensitive(root, "uapi");
    ASSERT_TRUE(cJSON_IsArray(uapi));
    EXPECT_EQ(cJSON_GetArraySize(uapi), 1);
    cJSON_Delete(root);
    EXPECT_EQ(jsonAt(saved, "/uapi/0/ctl_awb/ext/level"), "9");
    EXPECT_EQ(jsonAt(saved, "/uapi/0/ctl_ae/exp_time"), "0.25");
    EXPECT_TRUE(saved.contains(QString::fromUtf8("é").toUtf8()));
    // The saved values match the shadow document, which is compared through the same printing so
    // that formatting plays no part.
    EXPECT_EQ(jsonAt(saved, "/uapi/0/ctl_ae"),
              jsonAt(printJson((w.m_ShadowDocRoot)), "/uapi/0/ctl_ae"));

    // "é" survives a second round.
    prompts.clear();
    prompts.queueFileName(QStringLiteral("saved.json"));
    openAction->trigger();
    prompts.queueFileName(QStringLiteral("again.json"));
    saveAs->trigger();
    // jsonAt() prints a string node with its quotes, so the expected bytes include them.
    EXPECT_EQ(jsonAt(readFile(QStringLiteral("again.json")), "/uapi/0/ctl_awb/ext/label"),
              QString::fromUtf8("\"é\"").toUtf8());

    // A folder at the target: the error box, no success box.
    QDir().mkpath(QStringLiteral("dir.json"));
    prompts.clear();
    prompts.queueFileName(QStringLiteral("dir.json"));
    saveAs->trigger();
    // The recorded save dialog carries its start folder, which is the folder of the loaded IQ
    // file.
    EXPECT_EQ(boxes(), (QStringList{"save-file|Save IQ File|" + QFileInfo(w.m_IQFilePath).absolutePath(),
                                    "warning|Error|Can not open file: dir.json"}));
    EXPECT_TRUE(QFileInfo(QStringLiteral("dir.json")).isDir());
}

// A save that cannot be completed (the file-size limit below the new size) reports the failure and
// leaves the old file byte-identical.
TEST_F(ConfigWindowsTest, SavesCutByTheFileSizeLimitLeaveTheOldFile)
{
    IqStudio &w = loaded();
    QDir().mkpath(QStringLiteral("config"));
    // These 23 bytes and the 14 bytes of old.json fit under the 64-byte limit used below, while
    // both new contents exceed it.
    const QByteArray oldList = R"({"CIS_List": {"a": {}}})";
    writeFile(QStringLiteral("config/SensorList.json"), oldList);
    writeFile(QStringLiteral("old.json"), "old uapi bytes");
    QSignalSpy updates(&w, &IqStudio::signalUpdateSensorList);

    trigger(kSystemKey);
    ConfigWindow *system = open(kSystemKey);
    trigger(kEditorKey);
    ConfigWindow *editor = open(kEditorKey);
    prompts.clear();
    {
        // Limits the process within this block only, so the file checks and the test's own output
        // afterwards are not affected.
        savefaults::FileSizeLimit limit(64);
        prompts.queueFileName(QStringLiteral("old.json"));
        action(system, "actionSaveAs")->trigger();
        prompts.queueText(QStringLiteral("b"));
        action(editor, "actionExport_to_Sensor_List")->trigger();
    }
    EXPECT_EQ(boxes(), (QStringList{"save-file|Save IQ File|" + QFileInfo(w.m_IQFilePath).absolutePath(),
                                    "warning|Error|Can not open file: old.json",
                                    "text|Export Sensor Information|Please input sensor name:",
                                    "warning|Warning|Failed to export the sensor info to file."}));
    // The old bytes survive only if the new content is completed elsewhere before it takes the
    // target's place.
    EXPECT_EQ(readFile(QStringLiteral("old.json")), QByteArray("old uapi bytes"));
    EXPECT_EQ(readFile(QStringLiteral("config/SensorList.json")), oldList);
    std::vector<std::string> names = savefaults::folderNames(QDir::currentPath().toStdString());
    // The trace file may or may not be there, so it is taken out before the exact comparison.
    // Erasing works in both cases.
    names.erase(std::remove(names.begin(), names.end(), "Write.json"), names.end()); // the board write trace
    EXPECT_EQ(names, (std::vector<std::string>{"config", "icon", "old.json"})) << "no temporary left";
    // The exact listing would also reveal a temporary file left beside the sensor list.
    EXPECT_EQ(savefaults::folderNames("config"), (std::vector<std::string>{"SensorList.json", "config.ini"}));
    closeAndRelease(editor);
    EXPECT_EQ(updates.count(), 0);
}

TEST_F(ConfigWindowsTest, SystemControlOpensAPageOfTheSample)
{
    // Taken from the source tree, so the test does not depend on its working folder and checks the
    // data that ships with the program.
    const QString sample = QString::fromUtf8(IQ_SOURCE_DIR) + QStringLiteral("/data/platforms/isp21/");
    ConfigSpec spec;
    spec.platforms = {{QStringLiteral("VX7308"), {{"isp21", sample + "isp21_ui.json", sample + "isp21_iq.json"}}}};
    writeConfig(spec);
    IqStudio &w = window();
    choose(0, 0);
    ASSERT_NE(w.m_IQDocument, nullptr);
    trigger(kSystemKey);
    ConfigWindow *system = open(kSystemKey);
    auto *tree = system->findChild<QTreeWidget *>(QStringLiteral("systemControlTreeWidget"));
    EXPECT_EQ(treeTexts(tree), (QStringList{"AE Control", "AE Control/Common", "AE Control/Exposure Limit",
                                            "AWB Control", "AWB Control/Common", "Status", "Status/Working Mode",
                                            "Status/AE Status", "Status/AWB Status", "Status/Scene",
                                            "Status/Environment", "Status/AE Statistics", "Status/AWB Statistics",
                                            "Status/AWB Strategy", "Status/AWB Algorithm"}));
    emit tree->itemClicked(item(tree, QStringLiteral("AE Control"), QStringLiteral("Exposure Limit")), 0);
    ASSERT_TRUE(pageFilled(system));
    // The AWB control's own values have a page too.
    emit tree->itemClicked(item(tree, QStringLiteral("AWB Control"), QStringLiteral("Common")), 0);
    ASSERT_TRUE(pageFilled(system));
    // pageFilled() tells only that there are cells. The tag of the first one shows that they
    // belong to the AWB page and not to the exposure page opened before it.
    EXPECT_TRUE(system->pageLayout()->itemAt(0)->widget()->property("cellTagName").toString()
                == QStringLiteral("/uapi/0/ctl_awb/Common"));

    prompts.queueFileName(sample + "isp21_uapi.json");
    action(system, "actionOpen")->trigger();
    EXPECT_EQ(boxes().last(), QStringLiteral("information|Hint|Load Json IQ Success!"));
    // Opening a uapi file has to bring its values into the document that the pages are built from.
    // The number is compared as printed text, so it must come out as 0.04 without rounding digits.
    EXPECT_EQ(printJson(IQGroupFilter::GetJsonNode(QStringLiteral("/uapi/0/ctl_ae/limit/max_time"), w.m_IQDocument->jsonUI)),
              "0.04");
}

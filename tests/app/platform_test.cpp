// The platform window, applying a selection, InitParam and the start-up load.
#include "apptest_util.h"
#include "iq_test_paths.h"

#include "flowlayout.h"
#include "iqgroupfilter.h"
#include "jsonparser.h"
#include "logwindow.h"
#include "moduletreewindow.h"
#include "uigenerator.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTimer>
#include <QTreeWidgetItemIterator>

#include <cjson/cJSON.h>

using namespace apptest;

namespace {

// Builds a fresh QSettings for every call, so the tests see what the program stored rather than a
// value a caller still holds. The path is relative: it reads the configuration of the current
// folder, which the working-folder test changes with QDir::setCurrent. A missing key gives an
// empty string.
QString setting(const QString &key)
{
    QSettings settings(QStringLiteral("./config/config.ini"), QSettings::IniFormat);
    return settings.value(key).toString();
}

// Returns the texts in row order, so one comparison checks the content, the count and the order of
// a list. An empty combo box gives an empty list.
QStringList comboTexts(QComboBox *combo)
{
    QStringList out;
    for (int i = 0; i < combo->count(); ++i)
        out.append(combo->itemText(i));
    return out;
}

// Counts the items at every depth and reports through allExpanded whether each item with children
// is open. Leaves are left out of that check, since they have nothing to expand. An empty tree
// gives 0 and still reports true, so a caller must look at the count as well.
int treeItems(QTreeWidget *tree, bool *allExpanded)
{
    int count = 0;
    *allExpanded = true;
    // The iterator walks the whole tree depth first, not just the top level, and yields null past
    // the last item, which ends the loop.
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        ++count;
        if ((*it)->childCount() && !(*it)->isExpanded())
            *allExpanded = false;
    }
    return count;
}

// The bare title before any platform is applied. Applying one appends " for", the platform text,
// the version text and "dev[address]", and the tests build their expected titles from this
// constant in the same way.
const QString kTitle = QStringLiteral("VXISP Vevuz v2.3.7");

// A UI/IQ pair with many modules of many leaves, for a long page generation.
void writeLargePlatform(const QString &uiPath, const QString &iqPath, int modules, int leaves)
{
    // Both texts open the same nesting down to scene_isp21, though the scene names differ between
    // the two ("n" and "s" against "normal" and "day"). The UI text describes the types under "@"
    // keys and the IQ text carries the values.
    QString ui = QStringLiteral("{\"main_scene\": [{\"name\": \"n\", \"sub_scene\": [{\"name\": \"s\", \"scene_isp21\": {");
    QString iq = QStringLiteral("{\"main_scene\": [{\"name\": \"normal\", \"sub_scene\": [{\"name\": \"day\", \"scene_isp21\": {");
    for (int m = 0; m < modules; ++m) {
        const QString name = QStringLiteral("mod%1").arg(m);
        // The comma goes in front of every module but the first, so no trailing comma is left to
        // make the JSON invalid. "%2" appears twice and both places take the module name: "@mod0"
        // holds the description and "mod0" the members.
        ui += QStringLiteral("%1\"@%2\": \"type='struct'\", \"%2\": {").arg(m ? "," : "", name);
        iq += QStringLiteral("%1\"%2\": {").arg(m ? "," : "", name);
        for (int k = 0; k < leaves; ++k) {
            ui += QStringLiteral("%1\"@p%2\": \"type='u16'\", \"p%2\": 0").arg(k ? "," : "").arg(k);
            // The value is k + m, so modules differ in content: p5 is 5 in mod0 and 7 in mod2.
            iq += QStringLiteral("%1\"p%2\": %3").arg(k ? "," : "").arg(k).arg(k + m);
        }
        ui += QLatin1Char('}');
        iq += QLatin1Char('}');
    }
    // Closes, from the inside out, scene_isp21, the sub-scene object, its array, the main-scene
    // object, its array and the root. These brackets must match the opening text above.
    ui += QStringLiteral("}}]}]}");
    iq += QStringLiteral("}}]}]}");
    QFile u(uiPath), q(iqPath);
    // A failed assertion returns from this helper alone, not from the calling test. The test would
    // then carry on and fail later, when the platform does not load. The data reaches the disk
    // when the two QFile objects are destroyed at the end of the function.
    ASSERT_TRUE(u.open(QIODevice::WriteOnly) && q.open(QIODevice::WriteOnly));
    u.write(ui.toLatin1());
    q.write(iq.toLatin1());
}

} // namespace

// Adds nothing to AppTest and serves to group these tests under one suite name. The window, the
// recorded prompts and the temporary folder come from the shared test utilities.
class PlatformTest : public AppTest
{
};

// The stored code is platform * 10 + version. When the platform window opens, each part is limited
// to the rows that exist, so an outdated code still selects something as long as the list is not
// empty.
TEST_F(PlatformTest, OpeningPreselectsTheStoredCodeClampedIntoTheList)
{
    const QList<PlatformSpec> two = {{QStringLiteral("VX7308"), {alpha()}},
                                     {QStringLiteral("VX7102"), {alpha("v0"), omega("v1")}}};
    struct Row {
        const char *what;
        QString code;
        QList<PlatformSpec> platforms;
        int platform;
        int version;
        QStringList versions;
    };
    // Worked through for "23" with two platforms: platform 2 is limited to row 1, and version 3 to
    // row 1 of that platform's two versions. For "19" platform 1 fits and version 9 becomes 1. A
    // negative code selects the first row of both lists. With no platforms both combo boxes stay
    // at -1.
    const Row rows[] = {
        {"23: second platform, its second version", "23", two, 1, 1, {"v0", "v1"}},
        {"-5: first platform, first version", "-5", two, 0, 0, {"isp21"}},
        {"11: both exact", "11", two, 1, 1, {"v0", "v1"}},
        {"19: version clamped to the last", "19", two, 1, 1, {"v0", "v1"}},
        {"90: platform clamped to the last, version 0", "90", two, 1, 0, {"v0", "v1"}},
        {"missing: reads as 0", QString(), two, 0, 0, {"isp21"}},
        {"0 with an empty list: nothing selected", "0", {}, -1, -1, {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        ConfigSpec spec;
        spec.code = row.code;
        spec.ip = QStringLiteral("10.0.0.7");
        spec.platforms = row.platforms;
        // The configuration has to be on disk before window() is called, because the window under
        // test takes its platforms and stored code from it.
        writeConfig(spec);
        window().ShowFirstRunWidget();
        FirstRunWindow *config = configWindow();
        ASSERT_NE(config, nullptr);
        EXPECT_EQ(config->ui.platformSettingComboPlatform->currentIndex(), row.platform);
        EXPECT_EQ(config->ui.platformSettingComboVersion->currentIndex(), row.version);
        EXPECT_EQ(comboTexts(config->ui.platformSettingComboVersion), row.versions);
        EXPECT_EQ(config->ui.IPAddrLE->text(), QStringLiteral("10.0.0.7"));
        EXPECT_EQ(config->ui.connectToDeviceBtn->text(), QStringLiteral("Connect"));
        // Ends this row's main window, so that the next row starts from its own configuration and
        // not from state left in memory.
        closeWindow();
    }
    EXPECT_TRUE(prompts.shown().isEmpty());
}

// The check box is the inverse of the stored flag: checked means "0", do not show at start.
TEST_F(PlatformTest, DoNotShowAgainFollowsFirstRunAndWritesIt)
{
    struct Row {
        const char *what;
        QString firstRun;
        bool checked;
    };
    // Just "0" checks the box. A plain conversion to a number would not do, because "true" and a
    // missing key would both become 0 and wrongly check it.
    const Row rows[] = {{"\"0\"", "0", true}, {"\"1\"", "1", false}, {"missing", QString(), false},
                        {"\"true\"", "true", false}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        ConfigSpec spec;
        spec.firstRun = row.firstRun;
        writeConfig(spec);
        window().ShowFirstRunWidget();
        ASSERT_NE(configWindow(), nullptr);
        EXPECT_EQ(configWindow()->ui.notShowCheckBox->isChecked(), row.checked);
        closeWindow();
    }

    writeConfig({});
    window().ShowFirstRunWidget();
    QCheckBox *box = configWindow()->ui.notShowCheckBox;
    // Drops whatever opening the window recorded, so the expectations below see just the boxes
    // caused by the two clicks. The hint about the menu belongs to checking the box; unchecking
    // stays silent.
    prompts.clear();
    box->click(); // unchecks
    EXPECT_EQ(mainWindow->m_Settings->value("FirstRunConfig/FirstRun").toString(), QStringLiteral("1"));
    EXPECT_TRUE(prompts.shown().isEmpty());
    box->click(); // checks
    EXPECT_EQ(mainWindow->m_Settings->value("FirstRunConfig/FirstRun").toString(), QStringLiteral("0"));
    EXPECT_EQ(boxes(), QStringList{"warning|Warning|You can reopen this window in menu: Project->Platform settings"});
}

TEST_F(PlatformTest, ChoosingAPlatformRefillsTheVersionsAndReportsMissingFiles)
{
    ConfigSpec spec;
    // Covers three cases: a platform whose files exist, one whose first version has missing files,
    // and one with no versions.
    spec.platforms = {{QStringLiteral("VX7308"), {alpha("a0"), omega("a1")}},
                      {QStringLiteral("VX7102"), {missing("m0"), alpha("m1")}},
                      {QStringLiteral("VX7206"), {}}};
    writeConfig(spec);
    window().ShowFirstRunWidget();
    FirstRunWindow *config = configWindow();
    QComboBox *platforms = config->ui.platformSettingComboPlatform;
    QComboBox *versions = config->ui.platformSettingComboVersion;

    // Setting the index from code does not emit activated(), which Qt keeps for a choice by the
    // user. The signal is therefore emitted by hand after the index is set, in this order, as a
    // real choice would do.
    platforms->setCurrentIndex(1);
    emit platforms->activated(1);
    EXPECT_EQ(comboTexts(versions), (QStringList{"m0", "m1"}));
    EXPECT_EQ(versions->currentIndex(), 0);
    // The refill selects version 0, here the one with missing files, and the box appears at once,
    // before anything is applied. The second version being present does not prevent it.
    EXPECT_EQ(boxes(), QStringList{"warning|Warning|Failed to open the file."});
    EXPECT_TRUE(config->isVisible()) << "the window stays usable";

    prompts.clear();
    platforms->setCurrentIndex(0);
    emit platforms->activated(0);
    EXPECT_EQ(comboTexts(versions), (QStringList{"a0", "a1"}));
    EXPECT_TRUE(prompts.shown().isEmpty());

    // A platform without versions: an empty list and no box.
    platforms->setCurrentIndex(2);
    emit platforms->activated(2);
    EXPECT_TRUE(comboTexts(versions).isEmpty());
    EXPECT_TRUE(prompts.shown().isEmpty());
    // Applying it cannot open anything.
    config->close();
    EXPECT_EQ(boxes(), QStringList{"warning|Warning|Failed to open the file."});
    // The platform name is taken over before the files are opened, so it changes even though the
    // load fails and no document exists.
    EXPECT_EQ(mainWindow->m_PlatformName, QStringLiteral("VX7206"));
    EXPECT_EQ(mainWindow->m_IQDocument, nullptr);
}

TEST_F(PlatformTest, ListsBeyondTheirLimitsAndRepeatedNames)
{
    ConfigSpec spec;
    // Ten platforms and twelve versions exceed both limits. The window must cut the lists off and
    // still keep the leading entries in their order.
    for (int i = 0; i < 10; ++i)
        spec.platforms.append({QStringLiteral("VX7308"), {alpha(QStringLiteral("p%1").arg(i))}});
    QList<VersionSpec> many;
    for (int k = 0; k < 12; ++k)
        many.append(alpha(QStringLiteral("v%1").arg(k)));
    spec.platforms[0].versions = many;
    // A second "VX7308" (two sensors on one chip) with its own files.
    spec.platforms[1].versions = {omega("isp21")};
    // Now both platforms are called "VX7308" and each has a version "isp21". The texts cannot tell
    // them apart, so the selection has to work by row.
    spec.platforms[0].versions[0].name = QStringLiteral("isp21");
    writeConfig(spec);

    window().ShowFirstRunWidget();
    FirstRunWindow *config = configWindow();
    EXPECT_EQ(config->ui.platformSettingComboPlatform->count(), kMaxPlatforms);
    EXPECT_EQ(config->ui.platformSettingComboVersion->count(), kMaxVersions);
    EXPECT_EQ(config->ui.platformSettingComboVersion->itemText(9), QStringLiteral("v9"));

    // Same texts, other platform: its own versions and its own files.
    config->ui.platformSettingComboPlatform->setCurrentIndex(1);
    emit config->ui.platformSettingComboPlatform->activated(1);
    EXPECT_EQ(comboTexts(config->ui.platformSettingComboVersion), QStringList{"isp21"});
    config->close();
    ASSERT_NE(mainWindow->m_IQDocument, nullptr);
    EXPECT_EQ(mainWindow->m_UIFilePath, dataPath("omega_ui.json"));
    // Row 1 and version 0 give 1 * 10 + 0 = 10. A lookup by text would have found the first
    // "VX7308" and loaded the alpha files instead of omega.
    EXPECT_EQ(mainWindow->m_PlatformSelection, 10);
    EXPECT_NE(mainWindow->m_IQDocument->FindObject(QStringLiteral("/omega")), nullptr);
    EXPECT_EQ(mainWindow->windowTitle(), kTitle + " for VX7308 isp21 dev[127.0.0.1]");
}

// Runs the same expectations for the OK button and for closing the window, since both must apply
// the selection and store the address. There is no way of closing it by hand here that discards
// the input.
TEST_F(PlatformTest, ClosingTheWindowAppliesLikeOk)
{
    ConfigSpec spec;
    spec.platforms = {{QStringLiteral("VX7308"), {alpha()}}};
    writeConfig(spec);
    struct Row {
        const char *what;
        std::function<void(FirstRunWindow *)> close;
    };
    const Row rows[] = {
        {"OK", [](FirstRunWindow *w) { w->ui.saveConfigBtn->click(); }},
        {"title-bar close", [](FirstRunWindow *w) { w->close(); }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        window().ShowFirstRunWidget();
        // The window deletes itself once closed, so a plain pointer would dangle. QPointer turns
        // null on deletion and lets the test observe it.
        QPointer<FirstRunWindow> config = configWindow();
        config->ui.IPAddrLE->setText(QStringLiteral("192.168.1.20"));
        row.close(config);
        // deleteLater() waits for the event loop, which does not run inside a test body.
        // Delivering the deferred deletions by hand makes the window go now.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(config.isNull()) << "deleted when closed";
        EXPECT_EQ(mainWindow->windowTitle(), kTitle + " for VX7308 isp21 dev[192.168.1.20]");
        EXPECT_NE(mainWindow->m_IQDocument, nullptr);
        EXPECT_EQ(setting("NetworkConfig/IP"), QStringLiteral("192.168.1.20"));
        closeWindow();
    }
}

// One main window goes through a chain of selections, and each step relies on the state left by
// the one before. Inserting or reordering steps changes which boxes, output lines and titles are
// expected. The selection codes run 0, 0, 1, 10, 2, 20.
TEST_F(PlatformTest, ApplyingASelection)
{
    ConfigSpec spec;
    spec.platforms = {{QStringLiteral("VX7308"), {alpha(), omega(), missing()}},
                      {QStringLiteral("VX9999"), {alpha("x")}},
                      {QStringLiteral("VM2204/VM2201"), {{"bad", dataPath("alpha_ui.json"), dataPath("noscene_iq.json")}}}};
    writeConfig(spec);
    IqStudio &w = window();
    w.show();

    // First apply: no reset box, loaded, everything written.
    choose(0, 0, QStringLiteral("127.0.0.1"));
    EXPECT_TRUE(prompts.shown().isEmpty()) << boxes().join('\n').toStdString();
    EXPECT_EQ(w.windowTitle(), kTitle + " for VX7308 isp21 dev[127.0.0.1]");
    // m_PlatformIndex is not the row in the list: row 0 gives 1 here, because the value follows
    // from the platform text.
    EXPECT_EQ(w.m_PlatformIndex, 1);
    EXPECT_EQ(w.m_PlatformName, QStringLiteral("VX7308"));
    EXPECT_EQ(setting("PlatformSettings/CurrentPlatformIdx"), QStringLiteral("0"));
    EXPECT_EQ(outputLines(), QStringList{"Param init success."});
    IQGroupFilter *first = w.m_IQDocument;
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(log.contains(dataPath("alpha_ui.json")));
    EXPECT_TRUE(log.contains(dataPath("alpha_iq.json")));

    // Same selection again: only the address part of the title changes.
    choose(0, 0, QStringLiteral("10.1.1.1"));
    EXPECT_EQ(w.windowTitle(), kTitle + " for VX7308 isp21 dev[10.1.1.1]");
    // The same pointer shows that confirming an unchanged selection does not reload, so edits to
    // the document survive a change of address.
    EXPECT_EQ(w.m_IQDocument, first);
    EXPECT_TRUE(prompts.shown().isEmpty());
    EXPECT_EQ(setting("NetworkConfig/IP"), QStringLiteral("10.1.1.1"));

    // Changed selection: the reset box and line, the scroll area emptied, new files.
    choose(0, 1);
    EXPECT_EQ(boxes(), QStringList{"information|Warning|The parameters have been reset, please reload the IQ file."});
    // mid(1) skips the success line of the first load. The reset line has to come before the new
    // success line.
    EXPECT_EQ(outputLines().mid(1),
              (QStringList{"The parameters have been reset, please reload the IQ file.", "Param init success."}));
    // The parameter area is taken out of the layout and is left without a parent, so it is no
    // longer shown and the widget tree does not own it at this point.
    EXPECT_EQ(w.ui.scrollAreaGridLayout->count(), 0);
    EXPECT_EQ(w.m_ParamArea->parent(), nullptr);
    EXPECT_EQ(w.windowTitle(), kTitle + " for VX7308 isp30 dev[127.0.0.1]");
    EXPECT_EQ(setting("PlatformSettings/CurrentPlatformIdx"), QStringLiteral("1"));
    ASSERT_NE(w.m_IQDocument, nullptr);
    EXPECT_NE(w.m_IQDocument->FindObject(QStringLiteral("/omega")), nullptr);
    EXPECT_EQ(w.m_IQDocument->FindObject(QStringLiteral("/alpha")), nullptr);

    // A platform text outside the five: code stored, nothing else changes.
    prompts.clear();
    const QString titleBefore = w.windowTitle();
    IQGroupFilter *loaded = w.m_IQDocument;
    choose(1, 0);
    // The reset message comes before the platform text is checked, so even a refused platform
    // produces it. The code and the name have already changed by then, while the index, the title
    // and the loaded document keep their values.
    EXPECT_EQ(boxes(),
              (QStringList{"information|Warning|The parameters have been reset, please reload the IQ file.",
                           "warning|Warning|Platform selection error."}));
    EXPECT_EQ(setting("PlatformSettings/CurrentPlatformIdx"), QStringLiteral("10"));
    EXPECT_EQ(w.m_PlatformName, QStringLiteral("VX9999"));
    EXPECT_EQ(w.m_PlatformIndex, 1);
    EXPECT_EQ(w.windowTitle(), titleBefore);
    EXPECT_EQ(w.m_IQDocument, loaded);

    // Missing files: the previous document is unloaded.
    prompts.clear();
    choose(0, 2);
    // The first box is the reset message again, because the code changes from 10 to 2, so just the
    // last one is compared. Note that the title does take the new version's name although nothing
    // was loaded.
    EXPECT_EQ(boxes().last(), QStringLiteral("warning|Warning|Failed to open the file."));
    EXPECT_EQ(w.windowTitle(), kTitle + " for VX7308 gone dev[127.0.0.1]");
    EXPECT_EQ(w.m_IQDocument, nullptr);
    EXPECT_EQ(w.m_JsonParser, nullptr);
    EXPECT_EQ(w.m_ShadowSceneNode, nullptr);
    EXPECT_EQ(w.m_ModuleTreeWindow->ui.treeWidget->topLevelItemCount(), 0);
    EXPECT_TRUE(w.m_UIFilePath.isEmpty());
    EXPECT_TRUE(w.m_IQFilePath.isEmpty());
    // The generator reaches the document through the window's services and must not be left with a
    // pointer to the unloaded one.
    EXPECT_EQ(w.m_UIGenerator->mainWindow->iqDocument(), nullptr);

    // An IQ file without scenes: the loader's box, then the load failure; no success line.
    prompts.clear();
    const int lines = outputLines().size();
    choose(2, 0);
    EXPECT_EQ(boxes().mid(1), (QStringList{"warning|Error|Scene name is empty!", "warning|Error|load IQ file failed."}));
    EXPECT_EQ(outputLines().size(), lines + 1) << "the reset line only";
    EXPECT_EQ(w.m_PlatformIndex, 2);
    // Two kinds of failure leave different states. Missing files give no document at all, while
    // files that open but cannot be loaded give a document with iqLoaded false. Code that uses the
    // document has to check both.
    ASSERT_NE(w.m_IQDocument, nullptr);
    EXPECT_FALSE(w.m_IQDocument->iqLoaded);
}

// With no rows both combo boxes report -1, so the stored code is -1 * 10 + -1 = -11. The refusal
// leaves the title as it was, without an address.
TEST_F(PlatformTest, AnEmptyListStoresMinusElevenAndRefuses)
{
    writeConfig({});
    IqStudio &w = window();
    w.ShowFirstRunWidget();
    configWindow()->close();
    EXPECT_EQ(boxes(), QStringList{"warning|Warning|Platform selection error."});
    EXPECT_EQ(setting("PlatformSettings/CurrentPlatformIdx"), QStringLiteral("-11"));
    EXPECT_EQ(w.m_PlatformSelection, -11);
    EXPECT_EQ(w.windowTitle(), kTitle);

    // Confirming the refused selection again keeps the prefix in the title.
    w.ShowFirstRunWidget();
    configWindow()->ui.IPAddrLE->setText(QStringLiteral("1.2.3.4"));
    configWindow()->close();
    // The code is -11 again, so it counts as unchanged and just the address part is written. The
    // title has no " for ..." because no platform was ever accepted.
    EXPECT_EQ(w.windowTitle(), kTitle + " dev[1.2.3.4]");
}

// applyAfterConnect() applies the selection while the platform window is open and reports the
// result. On failure it returns false and leaves that window and the title alone; on success it
// returns true and closes the window.
TEST_F(PlatformTest, TheStepsAfterConnect)
{
    ConfigSpec spec;
    spec.platforms = {{QStringLiteral("VX7308"), {missing(), alpha()}}, {QStringLiteral("VX0000"), {alpha()}}};
    writeConfig(spec);
    IqStudio &w = window();
    w.ShowFirstRunWidget();
    FirstRunWindow *config = configWindow();

    struct Row {
        const char *what;
        int platform;
        int version;
        QString box;
    };
    const Row refused[] = {
        {"missing files", 0, 0, "warning|Warning|Failed to open the file."},
        {"platform text outside the five", 1, 0, "warning|Warning|Platform selection error."},
    };
    for (const Row &row : refused) {
        SCOPED_TRACE(row.what);
        prompts.clear();
        config->ui.platformSettingComboPlatform->setCurrentIndex(row.platform);
        emit config->ui.platformSettingComboPlatform->activated(row.platform);
        config->ui.platformSettingComboVersion->setCurrentIndex(row.version);
        // Choosing a platform may already raise a box, as the one with missing files does, so the
        // record is cleared again right before the call under test.
        prompts.clear();
        EXPECT_FALSE(w.applyAfterConnect(QStringLiteral("127.0.0.1")));
        EXPECT_EQ(boxes(), QStringList{row.box});
        EXPECT_EQ(prompts.shown().last().kind, QStringLiteral("warning"));
        EXPECT_EQ(configWindow(), config) << "the window stays open";
        // Differs from closing the window, where missing files still change the title.
        EXPECT_EQ(w.windowTitle(), kTitle);
    }

    prompts.clear();
    config->ui.platformSettingComboPlatform->setCurrentIndex(0);
    emit config->ui.platformSettingComboPlatform->activated(0);
    // The version has to be set after activated(), because that signal refills the list and puts
    // it back to row 0.
    config->ui.platformSettingComboVersion->setCurrentIndex(1);
    prompts.clear();
    EXPECT_TRUE(w.applyAfterConnect(QStringLiteral("127.0.0.1")));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(configWindow(), nullptr);
    // No reset box appears, although two other selections were tried before. Refused attempts made
    // this way do not count as an earlier selection.
    EXPECT_TRUE(prompts.shown().isEmpty());
    EXPECT_EQ(w.windowTitle(), kTitle + " for VX7308 isp21 dev[127.0.0.1]");
    EXPECT_EQ(w.m_PlatformSelection, 1);
    EXPECT_NE(w.m_IQDocument, nullptr);
}

// After a load the window holds its own copies of the scene and of the UI description, a filled
// tree, the enum definitions and an empty undo history. A switch has to renew all of these
// together.
TEST_F(PlatformTest, InitParamTakesCopiesFillsTheTreeAndEmptiesTheHistory)
{
    ConfigSpec spec;
    spec.platforms = {{QStringLiteral("VX7308"), {alpha(), omega()}}};
    writeConfig(spec);
    IqStudio &w = window();
    choose(0, 0);
    IQGroupFilter *doc = w.m_IQDocument;
    ASSERT_NE(doc, nullptr);
    ASSERT_TRUE(doc->iqLoaded);

    ASSERT_NE(w.m_ShadowSceneNode, nullptr);
    ASSERT_NE(w.m_ShadowDocRoot, nullptr);
    // The pointers must differ while the contents are equal. The last argument of cJSON_Compare
    // makes the key comparison case-sensitive.
    EXPECT_NE(w.m_ShadowSceneNode, doc->rootGroup->jsonRoot);
    EXPECT_NE(w.m_ShadowDocRoot, doc->jsonUI);
    EXPECT_TRUE(cJSON_Compare(w.m_ShadowSceneNode, doc->rootGroup->jsonRoot, 1));
    EXPECT_TRUE(cJSON_Compare(w.m_ShadowDocRoot, doc->jsonUI, 1));
    EXPECT_EQ(w.sceneShadowCopy(), w.m_ShadowSceneNode);
    EXPECT_EQ(w.rootShadowCopy(), w.m_ShadowDocRoot);
    // Copies, not views: a change of the document leaves them as they were.
    cJSON *gain = IQGroupFilter::GetJsonNode(QStringLiteral("/alpha/gain"), doc->rootGroup->jsonRoot);
    ASSERT_NE(gain, nullptr);
    cJSON_SetNumberValue(gain, 99);
    EXPECT_FALSE(cJSON_Compare(w.m_ShadowSceneNode, doc->rootGroup->jsonRoot, 1));

    bool expanded = false;
    // More than one item is required because an empty tree would also count as fully expanded.
    EXPECT_GT(treeItems(w.m_ModuleTreeWindow->ui.treeWidget, &expanded), 1);
    EXPECT_TRUE(expanded);

    EXPECT_EQ(w.m_EnumDefs.keys(), (QStringList{"Level", "Mode"}));
    EXPECT_EQ(doc->enumDefs.keys(), w.m_EnumDefs.keys());
    EXPECT_EQ(w.enumDefinitions().value("Level").size(), 3);
    EXPECT_EQ(w.m_UIFilePath, dataPath("alpha_ui.json"));
    EXPECT_EQ(w.m_IQFilePath, dataPath("alpha_iq.json"));
    EXPECT_EQ(w.m_DefaultIQFilePath, dataPath("alpha_iq.json"));

    EXPECT_EQ(w.m_UndoRedoPos, 0);
    EXPECT_EQ(w.m_UndoRedoCount, 0);
    EXPECT_TRUE(doc->undoPatches.isEmpty());
    EXPECT_TRUE(doc->redoPatches.isEmpty());
    EXPECT_FALSE(w.ui.actionUndo->isEnabled());
    EXPECT_FALSE(w.ui.actionRedo->isEnabled());

    // The generator sees what the window holds, also after a switch.
    MainWindowServices *services = w.m_UIGenerator->mainWindow;
    EXPECT_EQ(services->iqDocument(), doc);
    EXPECT_EQ(services->iqParser(), w.m_JsonParser);
    // Fakes a used history, two counted steps and a patch on each stack, so that the zeros after
    // the switch prove a reset and not just an untouched start value.
    w.m_UndoRedoPos = w.m_UndoRedoCount = 2;
    doc->undoPatches.append(cJSON_CreateArray());
    doc->redoPatches.append(cJSON_CreateArray());
    choose(0, 1);
    EXPECT_NE(w.m_IQDocument, nullptr);
    EXPECT_EQ(services->iqDocument(), w.m_IQDocument);
    EXPECT_EQ(services->sceneShadowCopy(), w.m_ShadowSceneNode);
    // Just the omega definition is left; "Level" and "Mode" of the previous document must not be
    // carried over.
    EXPECT_EQ(services->enumDefinitions().keys(), QStringList{"Switch"});
    EXPECT_NE(services->iqDocument()->FindObject(QStringLiteral("/omega/value")), nullptr);
    EXPECT_EQ(w.m_UndoRedoPos, 0);
    EXPECT_EQ(w.m_UndoRedoCount, 0);
}

// Pages are generated in steps through the event loop. A switch in between must stop the walk,
// since its remaining steps would work on a document that has been replaced.
TEST_F(PlatformTest, ASwitchDuringALargeGenerationIsClean)
{
    writeLargePlatform(work.path("big_ui.json"), work.path("big_iq.json"), 3, 600);
    ConfigSpec spec;
    spec.platforms = {{QStringLiteral("VX7308"), {{"big", work.path("big_ui.json"), work.path("big_iq.json")}, alpha()}}};
    writeConfig(spec);
    IqStudio &w = window();
    w.show();
    choose(0, 0);
    ASSERT_NE(w.m_IQDocument, nullptr);
    int switchedWhileGenerating = 0;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // From the second round on, the previous round has left version 1 selected, so the large
        // version is loaded again. The module is looked up afterwards because the reload replaces
        // the document and its objects.
        if (w.m_PlatformSelection != 0)
            choose(0, 0);
        IQObject *module = w.m_IQDocument->FindObject(QStringLiteral("/mod%1").arg(round));
        ASSERT_NE(module, nullptr);
        w.m_UIGenerator->GenerateGroupUI(module);
        // Waits 0, 2 and 4 in the three rounds, so that the switch meets the generation at
        // different points.
        pumpFor(2 * round);
        // Adds 1 if the generation is still running just before the switch. On a fast machine some
        // rounds may have finished by then.
        switchedWhileGenerating += w.m_UIGenerator->isGenerating();
        choose(0, 1);
        EXPECT_FALSE(w.m_UIGenerator->isGenerating());
        EXPECT_EQ(w.m_FlowLayout->count(), 0);
        // Gives steps that were still queued a chance to run; a late one would add widgets to the
        // emptied layout.
        pumpFor(20);
        EXPECT_EQ(w.m_FlowLayout->count(), 0) << "nothing of the stopped walk arrives later";
    }
    // At least one round must have interrupted a running generation, otherwise the checks above
    // would prove nothing about stopping it.
    EXPECT_GT(switchedWhileGenerating, 0);
    ASSERT_NE(w.m_IQDocument, nullptr);
    closeWindow();
}

// Moves through each outcome of a load in one process: a good load, a switch, a failed load,
// missing files and a good load again. Each transition has to release what the previous state
// held.
TEST_F(PlatformTest, LoadSwitchFailedLoadMissingFilesAndDestroyLeakNothing)
{
    ConfigSpec spec;
    spec.platforms = {{QStringLiteral("VX7308"),
                       {alpha(), omega(), {"bad", dataPath("alpha_ui.json"), dataPath("noscene_iq.json")}, missing()}}};
    writeConfig(spec);
    IqStudio &w = window();
    choose(0, 0);
    choose(0, 1);
    choose(0, 2);
    EXPECT_FALSE(w.m_IQDocument->iqLoaded);
    choose(0, 3);
    EXPECT_EQ(w.m_IQDocument, nullptr);
    choose(0, 0);
    EXPECT_TRUE(w.m_IQDocument->iqLoaded);
    // An open platform window goes with the main window, without applying.
    w.ShowFirstRunWidget();
    // The current selection is 0. The combo box is then moved to version 1 without confirming, so
    // a stored "1" would show that destroying the main window had applied it.
    const int selection = w.m_PlatformSelection;
    configWindow()->ui.platformSettingComboVersion->setCurrentIndex(1);
    closeWindow();
    EXPECT_EQ(setting("PlatformSettings/CurrentPlatformIdx"), QString::number(selection));
    EXPECT_EQ(configWindow(), nullptr);
    // LeakSanitizer checks this process at exit.
}

// The start-up load does not adjust the stored code as the platform window does: a code that names
// no existing version loads nothing and shows no box.
TEST_F(PlatformTest, StartupLoad)
{
    ConfigSpec base;
    base.platforms = {{QStringLiteral("VX7308"), {alpha()}}, {QStringLiteral("VX7102"), {omega()}}};
    struct Row {
        const char *what;
        QString firstRun;
        QString code;
        bool loads;
        bool windowOpens;
    };
    // Each platform has one version. Code 10 is platform 1, version 0 and exists; 1 asks for a
    // second version of platform 0, and 20 for a third platform. A missing FirstRun loads like "0"
    // here, although the check box in the platform window treats it as unchecked.
    const Row rows[] = {
        {"FirstRun 0, code 10", "0", "10", true, false},
        {"FirstRun missing, code 0", QString(), "0", true, false},
        {"FirstRun 1", "1", "0", false, true},
        {"code naming no version", "0", "1", false, false},
        {"code naming no platform", "0", "20", false, false},
        {"negative code", "0", "-1", false, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        ConfigSpec spec = base;
        spec.firstRun = row.firstRun;
        spec.code = row.code;
        spec.ip = QStringLiteral("127.0.0.9");
        writeConfig(spec);
        prompts.clear();
        // As main does.
        IqStudio &w = window();
        w.show();
        w.OutputDebugInfo(QStringLiteral("Tool start success."));
        // The zero timer just queues the call. It runs inside pumpFor(), after the window is shown
        // and the start line is written, which gives the order of the output lines checked below.
        QTimer::singleShot(0, &w, &IqStudio::ApplyStartupSelection);
        pumpFor(30);
        EXPECT_EQ(w.m_IQDocument != nullptr, row.loads);
        EXPECT_EQ(configWindow() != nullptr, row.windowOpens);
        EXPECT_TRUE(prompts.shown().isEmpty()) << boxes().join('\n').toStdString();
        if (row.loads) {
            EXPECT_EQ(outputLines(), (QStringList{"Tool start success.", "Param init success."}));
            EXPECT_EQ(w.m_PlatformSelection, row.code.toInt());
            EXPECT_FALSE(w.m_FirstPlatformSelect);
            EXPECT_TRUE(w.windowTitle().endsWith(" dev[127.0.0.9]"));
        } else {
            EXPECT_EQ(outputLines(), QStringList{"Tool start success."});
            // The flag stays set when nothing was loaded, so a later choice still counts as the
            // first one.
            EXPECT_TRUE(w.m_FirstPlatformSelect);
            EXPECT_EQ(w.windowTitle(), kTitle);
        }
        closeWindow();
    }
}

// A version whose UI description lacks one comma: no tree can be built from it.
VersionSpec brokenDescription()
{
    // Paired with the intact alpha IQ file, so that a failed load can come from the UI description
    // alone.
    return {QStringLiteral("broken"), dataPath(QStringLiteral("broken_ui.json")),
            dataPath(QStringLiteral("alpha_iq.json"))};
}

// Reaches the same failure from two sides, at start-up and by a switch from a good document. The
// state afterwards must be equal: a document without a loaded IQ, no scene copy, an empty tree and
// an empty page.
TEST_F(PlatformTest, ABrokenUiDescriptionFailsTheLoadAndLeavesAUsableWindow)
{
    const QString failed = QStringLiteral("warning|Error|load IQ file failed.");
    // The description's own box, and no "load IQ file failed." after it.
    const QString refused = QStringLiteral("warning|Error|") + dataPath(QStringLiteral("broken_ui.json"))
                            + QStringLiteral(" is not valid JSON at line 7, column 4: a syntax error, near "
                                             "`\"@exp\": \"type='f32', def...`");
    const QString reset =
        QStringLiteral("information|Warning|The parameters have been reset, please reload the IQ file.");
    struct Row {
        const char *what;
        bool atStartUp;
    };
    const Row rows[] = {{"stored as the current version, loaded at start-up", true},
                        {"chosen in the platform window after a good load", false}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        ConfigSpec spec;
        spec.platforms = {{QStringLiteral("VX7308"), {alpha(), brokenDescription()}}};
        // Code 1 is platform 0, version 1, the broken one; code 0 is the good alpha version.
        spec.code = row.atStartUp ? QStringLiteral("1") : QStringLiteral("0");
        writeConfig(spec);
        prompts.clear();
        IqStudio &w = window();
        w.show();
        w.OutputDebugInfo(QStringLiteral("Tool start success."));
        if (row.atStartUp) {
            // As main does.
            QTimer::singleShot(0, &w, &IqStudio::ApplyStartupSelection);
            pumpFor(30);
            EXPECT_EQ(boxes(), QStringList{refused});
        } else {
            w.ApplyStartupSelection();
            ASSERT_TRUE(w.m_IQDocument && w.m_IQDocument->iqLoaded);
            choose(0, 1);
            EXPECT_EQ(boxes(), (QStringList{reset, refused}));
        }
        // The one success line in the switch case comes from the good load before it. The broken
        // load must not add another.
        EXPECT_EQ(outputLines().count(QStringLiteral("Param init success.")), row.atStartUp ? 0 : 1);
        ASSERT_NE(w.m_IQDocument, nullptr);
        EXPECT_FALSE(w.m_IQDocument->iqLoaded);
        EXPECT_EQ(w.m_ShadowSceneNode, nullptr);
        EXPECT_EQ(w.m_ModuleTreeWindow->ui.treeWidget->topLevelItemCount(), 0);
        EXPECT_EQ(w.m_FlowLayout->count(), 0);

        // Opening an IQ file into the tree-less document fails the same way.
        prompts.clear();
        // The file name and the dialog row are queued before the call, because LoadJsonIQFile()
        // asks for them while it runs.
        prompts.queueFileName(dataPath(QStringLiteral("alpha_iq.json")));
        prompts.queueDialogRow(0);
        w.LoadJsonIQFile();
        EXPECT_EQ(boxes().last(), failed);
        EXPECT_FALSE(w.m_IQDocument->iqLoaded);
        prompts.clear();
        // Saving depends on iqLoaded and not just on a document being there, so it refuses here.
        w.SaveJsonIQFile();
        EXPECT_EQ(boxes(), QStringList{"warning|Warning|Please load IQ file first."});

        // The platform window still opens, and another version loads.
        prompts.clear();
        choose(0, 0);
        // The reset box appears in both rows. A broken version loaded at start-up therefore counts
        // as an earlier selection, unlike the attempts refused after connecting.
        EXPECT_EQ(boxes(), QStringList{reset});
        ASSERT_NE(w.m_IQDocument, nullptr);
        EXPECT_TRUE(w.m_IQDocument->iqLoaded);
        EXPECT_GT(w.m_ModuleTreeWindow->ui.treeWidget->topLevelItemCount(), 0);
        EXPECT_EQ(outputLines().last(), QStringLiteral("Param init success."));
        closeWindow();
    }
}

// An IQ file that is not one whole value, stored as the current version: its box alone, no
// "load IQ file failed." after it, and nothing of it in the tree.
TEST_F(PlatformTest, AnIqFileThatIsNotOneValueIsRefusedWithItsOwnBox)
{
    const QString twice = work.path("twice_iq.json");
    iqtest::writeFile(twice, iqtest::readFile(alpha().iqPath) + "{}\n");
    ConfigSpec spec;
    spec.platforms = {{QStringLiteral("VX7308"), {{QStringLiteral("twice"), alpha().uiPath, twice}}}};
    writeConfig(spec);
    IqStudio &w = window();
    prompts.clear();
    w.ApplyStartupSelection();
    EXPECT_EQ(boxes().join('\n').toStdString(),
              ("warning|Error|" + twice + " is not valid JSON at line 7, column 1: text after the end of the value, "
                                          "near `{}`").toStdString());
    ASSERT_NE(w.m_IQDocument, nullptr);
    EXPECT_FALSE(w.m_IQDocument->iqLoaded);
    // The first value is valid by itself but is not kept either: the file is refused as a whole.
    EXPECT_EQ(w.m_IQDocument->jsonIQ, nullptr);
    EXPECT_EQ(w.m_ModuleTreeWindow->ui.treeWidget->topLevelItemCount(), 0);
    EXPECT_FALSE(outputLines().contains(QStringLiteral("Param init success.")));
}

// Runs the real script twice on one folder. The first run must produce a folder the program can
// start from; the second must add what is missing and leave existing files alone.
TEST_F(PlatformTest, TheWorkingFolderScriptLoadsTheSample)
{
    const QString folder = work.path("workdir");
    QProcess script;
    script.start(QStringLiteral("bash"), {QString::fromUtf8(IQ_SOURCE_DIR) + QStringLiteral("/scripts/make-workdir.sh"), folder});
    // waitForFinished() also returns false when bash cannot be started, so this covers a missing
    // shell as well as a run longer than 30 seconds.
    ASSERT_TRUE(script.waitForFinished(30000));
    ASSERT_EQ(script.exitCode(), 0) << script.readAllStandardError().toStdString();
    // The configuration and the platform files are found by relative paths, so the folder has to
    // be current before the window is created.
    QDir::setCurrent(folder);

    IqStudio &w = window();
    w.show();
    w.OutputDebugInfo(QStringLiteral("Tool start success."));
    w.ApplyStartupSelection();
    ASSERT_NE(w.m_IQDocument, nullptr);
    EXPECT_TRUE(w.m_IQDocument->iqLoaded);
    EXPECT_EQ(w.windowTitle(), kTitle + " for VX7308 isp21 dev[127.0.0.1]");
    EXPECT_EQ(outputLines(), (QStringList{"Tool start success.", "Param init success."}));
    EXPECT_GT(w.m_ModuleTreeWindow->ui.treeWidget->topLevelItemCount(), 0);
    EXPECT_FALSE(w.m_ConnectedIcon.isNull());
    EXPECT_TRUE(prompts.shown().isEmpty());
    EXPECT_EQ(w.m_PlatformIndex, 1);
    EXPECT_NE(w.m_IQDocument->FindObject(QStringLiteral("/wb_v21")), nullptr);
    EXPECT_NE(w.m_IQDocument->FindObject(QStringLiteral("/ynr_v3")), nullptr);
    closeWindow();

    // A second run keeps the user's settings and files.
    QSettings(QStringLiteral("config/config.ini"), QSettings::IniFormat)
        .setValue(QStringLiteral("NetworkConfig/IP"), QStringLiteral("10.9.8.7"));
    // Prepares two opposite cases for the second run: a deleted file, which must come back, and a
    // changed one, which must stay as it is.
    QFile::remove(QStringLiteral("platforms/isp21/isp21_uapi.json"));
    {
        // The inner scope closes the file, so the added space is on disk before the size is read.
        // A trailing space is allowed in JSON and makes the file one byte longer than the sample.
        QFile iq(QStringLiteral("platforms/isp21/isp21_iq.json"));
        ASSERT_TRUE(iq.open(QIODevice::Append));
        iq.write(" ");
    }
    const qint64 size = QFileInfo(QStringLiteral("platforms/isp21/isp21_iq.json")).size();
    script.start(QStringLiteral("bash"), {QString::fromUtf8(IQ_SOURCE_DIR) + QStringLiteral("/scripts/make-workdir.sh"), folder});
    ASSERT_TRUE(script.waitForFinished(30000));
    EXPECT_EQ(setting("NetworkConfig/IP"), QStringLiteral("10.9.8.7"));
    // Had the script copied the sample over it, the file would be one byte shorter again.
    EXPECT_EQ(QFileInfo(QStringLiteral("platforms/isp21/isp21_iq.json")).size(), size);
    EXPECT_TRUE(QFile::exists(QStringLiteral("platforms/isp21/isp21_uapi.json")));
}

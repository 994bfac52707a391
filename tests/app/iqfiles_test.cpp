// "Open..." and "Save As...": loading an IQ file into a chosen scene, the "Save to File"
// window, and saving into the current or a new sub scene.
#include "apptest_util.h"
#include "apptree_util.h"
#include "iq_test_paths.h"
#include "save_faults.h"

#include "flowlayout.h"
#include "iqgroupfilter.h"
#include "jsonparser.h"
#include "moduletreewindow.h"
#include "savesceneoptionwindow.h"
#include "uigenerator.h"

#include <QDir>
#include <QTreeWidget>
#include <QSettings>
#include <QStandardItemModel>

#include <cjson/cJSON.h>

using namespace apptest;

namespace {

// Two sub scenes of one main scene over the alpha UI description: day owns every
// page, Night only /alpha/sub and /beta/level.
const char *const kScenes = R"({"main_scene": [{"name": "normal", "sub_scene": [
  {"name": "day", "scene_isp21": {"alpha": {"gain": 7, "exp": 1.5, "sub": {"x": 2}}, "beta": {"level": 1}}},
  {"name": "Night", "scene_isp21": {"alpha": {"sub": {"x": 9}}, "beta": {"level": 2}}}]}]})";

// A different main scene with a single sub scene that owns all four pages. Its gain of 11 differs
// from the 7 in kScenes, which shows whose values are loaded. It spans two lines, and the line and
// column numbers in the refusal tests are counted on this text.
const char *const kOther = R"({"main_scene": [{"name": "studio", "sub_scene": [
  {"name": "warm", "scene_isp21": {"alpha": {"gain": 11, "exp": 2.5, "sub": {"x": 3}}, "beta": {"level": 0}}}]}]})";

// A scene without its scene_isp node: the loader fails.
const char *const kBroken = R"({"main_scene": [{"name": "normal", "sub_scene": [{"name": "day"}]}]})";

// Prints "<null>" for a missing node, so a wrong path fails a comparison with a readable message.
// The buffer belongs to cJSON and is released after the copy.
QString printed(const cJSON *node)
{
    char *text = cJSON_PrintUnformatted(node);
    const QString out = QString::fromLatin1(text ? text : "<null>");
    cJSON_free(text);
    return out;
}

// Column 0 of a module's children holds the page paths and column 1 the scene that owns each page.
QStringList childTexts(const QStandardItem *item, int column = 0)
{
    QStringList out;
    for (int r = 0; r < item->rowCount(); ++r)
        out << item->child(r, column)->text();
    return out;
}

} // namespace

// A test normally calls loadedScenes(), changes values with edit(), and opens the save window
// through saveAs(). File names and scene rows for the dialogs are queued before the action runs,
// and the boxes shown are compared as texts of the form "kind|title|text".
class IqFilesTest : public AppTest
{
protected:
    // The main window on the alpha pair, then the scene file opened at a row.
    IqStudio &loadedScenes(int row = 1)
    {
        writeConfig({});
        iqtest::writeFile(work.path("scenes.json"), kScenes);
        iqtest::writeFile(work.path("other.json"), kOther);
        iqtest::writeFile(work.path("broken.json"), kBroken);
        IqStudio &w = window();
        EXPECT_TRUE(w.InitParam(alpha().uiPath, alpha().iqPath));
        w.ui.autoWriteCheckbox->setChecked(false);
        // Row 0 is day, the main sub scene, which owns every page. Row 1 is Night, which owns two
        // and takes the others from day.
        openFile(work.path("scenes.json"), row);
        // The boxes of the set-up are dropped, so a test sees only those it causes itself.
        prompts.clear();
        return w;
    }
    // Opening asks twice, first for the file and then for the scene. Both answers have to be
    // waiting before the action runs, because the dialogs run inside the trigger. Row -1 stands
    // for a cancelled scene choice.
    void openFile(const QString &path, int row)
    {
        prompts.queueFileName(path);
        prompts.queueDialogRow(row);
        mainWindow->ui.actionLoad_IQ_file->trigger();
    }
    IQGroupFilter *doc() const { return mainWindow->m_IQDocument; }
    // Sets the value and then passes the path to AutoWriteParam, the route by which a change
    // enters the undo history. The path must exist, as the element is used without a check.
    void edit(const QString &path, uint value)
    {
        doc()->GetElement(path)->setUIntValue(value);
        mainWindow->m_UIGenerator->AutoWriteParam(path);
    }
    // Returns null when the action refuses to open the window, for example with no IQ file loaded.
    SaveSceneOptionWindow *saveAs()
    {
        mainWindow->ui.actionSave_IQ_File->trigger();
        return mainWindow->m_SaveOptionWidget;
    }
    // Save As into the current scene, every page chosen, to a file of the work folder.
    void saveAsFile(const QString &name)
    {
        SaveSceneOptionWindow *s = saveAs();
        // A failed ASSERT leaves this helper but not the test that called it, so the caller goes
        // on to its own checks of the file.
        ASSERT_NE(s, nullptr);
        prompts.queueFileName(work.path(name));
        s->ui.pushButtonSave->click();
        EXPECT_EQ(messages().last(), QStringLiteral("information|Hint|Save json IQ success!"));
        // Deleted at once instead of waiting for the deferred deletion, so the pointer is null
        // again before the next Save As.
        delete mainWindow->m_SaveOptionWidget.data();
    }
    static QString sampleFolder() { return QString::fromUtf8(IQ_SOURCE_DIR) + QStringLiteral("/data/platforms/isp21/"); }
    // Boxes without the file dialogs and scene choices.
    QStringList messages() const
    {
        QStringList out;
        for (const QString &box : boxes())
            if (!box.startsWith(QLatin1String("save-file|")) && !box.startsWith(QLatin1String("open-file|"))
                && !box.startsWith(QLatin1String("dialog|")))
                out << box;
        return out;
    }
    // Starts at row 1 because row 0 is the "all" entry and not a module. Gives null for an unknown
    // name.
    QStandardItem *moduleRow(SaveSceneOptionWindow *s, const QString &name) const
    {
        for (int r = 1; r < s->pageModel->rowCount(); ++r)
            if (s->pageModel->item(r)->text() == name)
                return s->pageModel->item(r);
        return nullptr;
    }
    QStringList differing(SaveSceneOptionWindow *s) const
    {
        QStringList out;
        for (int r = 0; r < s->differenceModel->rowCount(); ++r)
            out << s->differenceModel->item(r)->text();
        return out;
    }
    // Loads a saved file's scene into a fresh document over the alpha UI.
    QString sceneValues(const QString &file, int sceneIndex)
    {
        // Goes through the real loader instead of reading the JSON directly, so the result also
        // holds the pages that a sub scene does not own itself.
        IQGroupFilter fresh;
        JsonParser parser(&fresh);
        parser.loadUIFile(alpha().uiPath);
        if (!parser.loadIQFileWithScene(file, sceneIndex))
            return QStringLiteral("<not loaded>");
        return printed(fresh.rootGroup->jsonRoot);
    }
    static cJSON *fileScene(const QString &file, const QString &path)
    {
        // The function keeps the parsed tree and frees it on the next call. A returned node is
        // therefore valid only until then: print it at once and never hold two of them.
        static cJSON *root = nullptr;
        cJSON_Delete(root);
        root = cJSON_Parse(iqtest::readFile(file).constData());
        return IQGroupFilter::GetJsonNode(path, root);
    }
    ~IqFilesTest() override
    {
        // A refused save leaves the application-modal window open. It is removed here, before the
        // base fixture closes the main window, so that it cannot block the next test. The main
        // window may already be gone, hence the check.
        if (mainWindow && mainWindow->m_SaveOptionWidget)
            delete mainWindow->m_SaveOptionWidget.data();
    }
};

TEST_F(IqFilesTest, OpenRefusesWithoutAFileOrADocument)
{
    writeConfig({});
    IqStudio &w = window();
    // An empty file name is what a cancelled file dialog returns.
    prompts.queueFileName(QString());
    w.ui.actionLoad_IQ_file->trigger();
    EXPECT_EQ(messages(), QStringList{"warning|Warning|Failed to open the file."});
    ASSERT_FALSE(boxes().isEmpty());
    EXPECT_EQ(boxes().first(), QStringLiteral("open-file|Load IQ File|"));

    prompts.clear();
    prompts.queueFileName(alpha().iqPath);
    w.ui.actionLoad_IQ_file->trigger();
    EXPECT_EQ(messages(), QStringList{"warning|Warning|Please load UI file first."});
    EXPECT_TRUE(w.m_IQFilePath.isEmpty());

    prompts.clear();
    w.ui.actionSave_IQ_File->trigger();
    EXPECT_EQ(messages(), QStringList{"warning|Warning|Please load IQ file first."});
    // The refusal comes before the save window is created, so nothing is left to close.
    EXPECT_TRUE(w.m_SaveOptionWidget.isNull());
}

// The setting Common/CheckDifferent decides which part of the program reports success. The test
// runs with both values and without the key, and expects one box each time.
TEST_F(IqFilesTest, OpenLoadsTheChosenSceneAndResetsTreePageAndHistory)
{
    struct Row {
        const char *what;
        QString checkDifferent; // null: key missing
    };
    const Row rows[] = {{"\"0\"", QStringLiteral("0")}, {"\"1\"", QStringLiteral("1")}, {"missing", QString()}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        closeWindow();
        IqStudio &w = loadedScenes(1);
        w.m_Settings->remove(QStringLiteral("Common/CheckDifferent"));
        // A null text leaves the key out of the settings, which is a different case from storing
        // an empty value.
        if (!row.checkDifferent.isNull())
            w.m_Settings->setValue(QStringLiteral("Common/CheckDifferent"), row.checkDifferent);
        w.m_Settings->sync();
        // Leaves a step in the undo history, so the checks after the second open can show that it
        // was dropped.
        edit(QStringLiteral("/alpha/gain"), 40);
        ASSERT_TRUE(w.ui.actionUndo->isEnabled());
        w.m_UIGenerator->GenerateGroupUI(doc()->FindObject(QStringLiteral("/beta")));
        // The page is built in steps from the event loop. Waiting for the end makes sure there are
        // widgets in the layouts that opening has to remove.
        pumpUntil([&] { return !w.m_UIGenerator->isGenerating(); });
        cJSON *oldShadow = w.m_ShadowSceneNode;
        (void)oldShadow;

        prompts.clear();
        openFile(work.path("other.json"), 0);
        // One success box: the main window's with "0", the loader's own otherwise.
        EXPECT_EQ(messages().count("information|Hint|Load Json IQ Success!"), 1) << messages().join("\n").toStdString();
        EXPECT_EQ(boxes().first(), "open-file|Load IQ File|" + work.path(""));
        EXPECT_EQ(w.m_IQFilePath, work.path("other.json"));
        EXPECT_EQ(w.m_ModuleTreeWindow->ui.treeWidget->headerItem()->text(0), QStringLiteral("studio: warm"));
        EXPECT_GT(w.m_ModuleTreeWindow->ui.treeWidget->topLevelItemCount(), 0);
        EXPECT_EQ(w.ui.scrollAreaGridLayout->count(), 0);
        EXPECT_EQ(w.m_FlowLayout->count(), 0);
        EXPECT_FALSE(w.ui.actionUndo->isEnabled());
        EXPECT_FALSE(w.ui.actionRedo->isEnabled());
        EXPECT_EQ(w.m_UndoRedoCount, 0);
        EXPECT_TRUE(doc()->undoPatches.isEmpty());
        // The shadow trees are the state that later edits are compared with. After an open they
        // must equal the new document, or its values would count as changes at once.
        EXPECT_EQ(printed(w.m_ShadowSceneNode), printed(doc()->rootGroup->jsonRoot));
        EXPECT_EQ(printed(w.m_ShadowDocRoot), printed(doc()->jsonUI));
        EXPECT_EQ(doc()->GetElement(QStringLiteral("/alpha/gain"))->uintValue(), 11u);
    }
}

// One window goes through all the refused files in turn, with an edit pending. Path, shadow trees,
// module tree and undo history must be the same after each row, so a leftover from one refusal
// would also fail the rows after it.
TEST_F(IqFilesTest, ACancelledChoiceOrAFailedLoadChangesNothing)
{
    IqStudio &w = loadedScenes(1);
    edit(QStringLiteral("/alpha/sub/x"), 5);
    const QString path = w.m_IQFilePath;
    const QString shadow = printed(w.m_ShadowSceneNode);
    const QString root = printed(w.m_ShadowDocRoot);
    const QString header = w.m_ModuleTreeWindow->ui.treeWidget->headerItem()->text(0);
    const int items = w.m_ModuleTreeWindow->ui.treeWidget->topLevelItemCount();

    struct Row {
        const char *what;
        QString file;
        int row;
        QStringList boxes;
    };
    // The syntax errors must be found before the current document is replaced, and the box must
    // name the file, the position and the text near it. Positions count from 1.
    const Row rows[] = {
        {"cancelled", work.path("other.json"), -1, {"warning|Error|Scene name is empty!"}},
        {"no scenes", dataPath("noscene_iq.json"), 0, {"warning|Error|Scene name is empty!"}},
        {"no scene_isp", work.path("broken.json"), 0, {"warning|Error|load IQ file failed."}},
        {"a stray brace after the scenes", work.path("stray.json"), 0,
         {"warning|Error|" + work.path("stray.json") + " is not valid JSON at line 2, column 114: text after the end "
                                                       "of the value, near `...eta\": {\"level\": 0}}}]}]}, \"sensor_calib\": {}}`"}},
        {"two files one after the other", work.path("twice.json"), 0,
         {"warning|Error|" + work.path("twice.json") + " is not valid JSON at line 4, column 1: text after the end "
                                                       "of the value, near `{\"main_scene\": [{\"name\":...`"}},
        {"a NUL byte between two members", work.path("nul.json"), 0,
         {"warning|Error|" + work.path("nul.json") + " is not valid JSON at line 1, column 35: a NUL byte outside a "
                                                     "string, near `...ne\": [{\"name\": \"studio\",  \"sub_scene\": [`"}},
        {"a NUL byte after the value", work.path("nulend.json"), 0,
         {"warning|Error|" + work.path("nulend.json") + " is not valid JSON at line 3, column 1: a NUL byte outside a "
                                                        "string"}},
        {"two byte-order marks", work.path("marks.json"), 0,
         {"warning|Error|" + work.path("marks.json") + " is not valid JSON at line 1, column 1: a second byte-order "
                                                       "mark, near `{\"main_scene\": [{\"name\":...`"}},
        {"two byte-order marks in UTF-16", work.path("marks16.json"), 0,
         {"warning|Error|" + work.path("marks16.json") + " is not valid JSON at line 1, column 1: a second byte-order "
                                                         "mark, near `{\"main_scene\": [{\"name\":...`"}},
        {"nesting deeper than the parser goes", work.path("deep.json"), 0,
         {"warning|Error|" + work.path("deep.json") + " is not valid JSON at line 3, column 1008: nesting deeper than "
                                                      "1000 levels, near `..." + QString(26, '[') + QString(22, ']') + "...`"}},
    };
    iqtest::writeFile(work.path("twice.json"), QByteArray(kScenes) + "\n" + kOther);
    iqtest::writeFile(work.path("stray.json"), QByteArray(kOther).chopped(1) + "}, \"sensor_calib\": {}}");
    QByteArray nul(kOther);
    // The searched text is 9 characters long, so the NUL lands right after the comma, at column
    // 35. A parser that works on C strings would take it for the end of the text.
    nul.insert(nul.indexOf("\"studio\",") + 9, '\0');
    iqtest::writeFile(work.path("nul.json"), nul);
    iqtest::writeFile(work.path("nulend.json"), QByteArray(kOther) + "\n" + QByteArray(1, '\0'));
    const QByteArray mark = "\xEF\xBB\xBF";
    // One mark at the start is allowed and skipped. The second is then the first character of the
    // text, which explains column 1.
    iqtest::writeFile(work.path("marks.json"), mark + mark + kOther);
    QByteArray marks16("\xFF\xFE");
    // Builds UTF-16 with the low byte first, to match the FF FE mark above. The extra FEFF in
    // front of the text becomes the second mark.
    for (const QChar c : QChar(0xFEFF) + QString::fromUtf8(kOther)) {
        marks16.append(char(c.unicode() & 0xFF));
        marks16.append(char(c.unicode() >> 8));
    }
    iqtest::writeFile(work.path("marks16.json"), marks16);
    // The root object is the first level, so the 1000th bracket opens level 1001. It follows the 8
    // characters of the key, colon and space, at column 1008.
    iqtest::writeFile(work.path("deep.json"), QByteArray(kOther).chopped(1) + ",\n\"deep\": " + QByteArray(1001, '[')
                                                  + QByteArray(1001, ']') + "}");
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        prompts.clear();
        log.clear();
        openFile(row.file, row.row);
        EXPECT_EQ(messages().join('\n').toStdString(), row.boxes.join('\n').toStdString());
        // A refusal is in the log once too.
        for (const QString &box : row.boxes)
            if (box.contains(QLatin1String(" is not valid JSON at line ")))
                EXPECT_EQ(log.messages().count(box.section('|', 2)), 1) << log.messages().join('\n').toStdString();
        EXPECT_TRUE(doc()->iqLoaded);
        EXPECT_EQ(w.m_IQFilePath, path);
        EXPECT_EQ(printed(w.m_ShadowSceneNode), shadow);
        EXPECT_EQ(printed(w.m_ShadowDocRoot), root);
        EXPECT_EQ(w.m_ModuleTreeWindow->ui.treeWidget->headerItem()->text(0), header);
        EXPECT_EQ(w.m_ModuleTreeWindow->ui.treeWidget->topLevelItemCount(), items);
        // The edit from before the loop is still the one step in the history.
        EXPECT_EQ(w.m_UndoRedoCount, 1);
        EXPECT_TRUE(w.ui.actionUndo->isEnabled());
    }

    // The earlier file stays usable: Save As writes its scene with the edit, Undo works.
    prompts.clear();
    SaveSceneOptionWindow *s = saveAs();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(differing(s), QStringList{"/alpha/sub"});
    prompts.queueFileName(work.path("kept.json"));
    s->ui.pushButtonSave->click();
    EXPECT_EQ(messages(), QStringList{"information|Hint|Save json IQ success!"});
    // Night is written with the edited 5 and still has only its two own pages. The pages it takes
    // from day do not move into it.
    EXPECT_EQ(printed(fileScene(work.path("kept.json"), "/main_scene/0/sub_scene/1/scene_isp21")),
              QStringLiteral(R"({"alpha":{"sub":{"x":5}},"beta":{"level":2}})"));
    // A new edit and its undo lead back to 5 and not to the file's 9, so the history continues
    // from the state before the refused opens.
    edit(QStringLiteral("/alpha/sub/x"), 6);
    w.ui.actionUndo->trigger();
    EXPECT_EQ(doc()->GetElement(QStringLiteral("/alpha/sub/x"))->uintValue(), 5u);
}

// The bundled sample is stored as Save As writes it: saved unchanged it gives the same bytes,
// and after one edit only that value's line differs.
TEST_F(IqFilesTest, TheSampleIsStoredAsSaveAsWritesIt)
{
    const QString sample = sampleFolder();
    writeConfig({});
    IqStudio &w = window();
    ASSERT_TRUE(w.InitParam(sample + "isp21_ui.json", sample + "isp21_iq.json"));
    saveAsFile(QStringLiteral("unchanged.json"));
    const QByteArray stored = iqtest::readFile(sample + "isp21_iq.json");
    const QByteArray unchanged = iqtest::readFile(work.path("unchanged.json"));
    // Two files that could not be read would both be empty and compare equal. The minimum size
    // rules that out.
    EXPECT_GT(stored.size(), 100000);
    // Not EXPECT_EQ: a failure would print both files.
    EXPECT_TRUE(unchanged == stored) << "Save As wrote " << unchanged.size() << " bytes, the sample has " << stored.size();

    ASSERT_EQ(doc()->GetElement(QStringLiteral("/sensor_calib/resolution/width"))->uintValue(), 2688u);
    edit(QStringLiteral("/sensor_calib/resolution/width"), 2689);
    saveAsFile(QStringLiteral("edited.json"));
    const QList<QByteArray> before = stored.split('\n');
    const QList<QByteArray> after = iqtest::readFile(work.path("edited.json")).split('\n');
    // The lines are compared by index, which makes sense only when both files have the same number
    // of them.
    ASSERT_EQ(after.size(), before.size());
    QStringList changed;
    for (int k = 0; k < before.size(); ++k)
        if (before.at(k) != after.at(k))
            changed << QString::fromUtf8(before.at(k) + " -> " + after.at(k));
    // Tabs and the trailing comma are part of the expected text, so a change in the formatting
    // fails here as well.
    EXPECT_EQ(changed, QStringList{QStringLiteral("\t\t\t\"width\":\t2688, -> \t\t\t\"width\":\t2689,")});
}

// The bundled sample edited by hand with one stray brace after the "main_scene" array: the
// open is refused before any scene dialog, the loaded sample stays, and Save writes it unchanged.
TEST_F(IqFilesTest, ASampleWithAStrayBraceIsRefusedAndSaveWritesTheEarlierDocument)
{
    const QString sample = sampleFolder();
    writeConfig({});
    IqStudio &w = window();
    ASSERT_TRUE(w.InitParam(sample + "isp21_ui.json", sample + "isp21_iq.json"));
    auto width = [this] { return doc()->GetElement(QStringLiteral("/sensor_calib/resolution/width"))->uintValue(); };
    ASSERT_EQ(width(), 2688u);
    saveAsFile(QStringLiteral("before.json"));
    const QString savedPath = w.m_IQFilePath;

    QByteArray edited = iqtest::readFile(sample + "isp21_iq.json");
    // The pattern has to occur exactly once. With no match the edit would do nothing, and with
    // several it would break the file in more than one place.
    ASSERT_EQ(edited.count("\n\t\t}],\n\t\"sensor_calib\""), 1);
    edited.replace("\n\t\t}],\n\t\"sensor_calib\"", "\n\t\t}]},\n\t\"sensor_calib\"");
    const QString stray = work.path("stray.json");
    iqtest::writeFile(stray, edited);
    prompts.clear();
    log.clear();
    openFile(stray, 0);
    // The brace's line: the one that closes the array.
    const int braceLine = 2 + int(edited.left(edited.indexOf("\n\t\t}]},\n\t\"sensor_calib\"")).count('\n'));
    const QString refusal = stray + QStringLiteral(" is not valid JSON at line %1, column 6: text after the end of "
                                                   "the value, near `}]},`").arg(braceLine);
    // Compares the complete list of boxes: the file dialog and the error. A scene dialog in
    // between would add a "dialog|" entry and fail the test.
    EXPECT_EQ(boxes().join('\n').toStdString(),
              ("open-file|Load IQ File|" + work.path("") + "\nwarning|Error|" + refusal).toStdString());
    EXPECT_EQ(log.messages().count(refusal), 1);
    EXPECT_TRUE(doc()->iqLoaded);
    EXPECT_EQ(width(), 2688u);
    EXPECT_EQ(w.m_IQFilePath, savedPath);

    prompts.clear();
    saveAsFile(QStringLiteral("after.json"));
    const QByteArray before = iqtest::readFile(work.path("before.json"));
    EXPECT_GT(before.size(), 100000);
    // Saved once before and once after the refused open, the loaded sample gives the same bytes,
    // so nothing of the broken file reached the document.
    EXPECT_EQ(iqtest::readFile(work.path("after.json")), before);
}

// Covers the window's first state, then the check boxes of the page tree, then the choice between
// the current and a new scene. The order matters, as each step starts from the check states the
// previous one left.
TEST_F(IqFilesTest, TheSaveWindowListsPagesOwnersAndDifferences)
{
    IqStudio &w = loadedScenes(1);
    edit(QStringLiteral("/alpha/gain"), 40);
    edit(QStringLiteral("/beta/level"), 2); // equal to Night's value again: no step, no difference
    SaveSceneOptionWindow *s = saveAs();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->windowTitle(), QStringLiteral("Save to File"));
    EXPECT_EQ(s->windowModality(), Qt::ApplicationModal);
    EXPECT_TRUE(s->testAttribute(Qt::WA_DeleteOnClose));
    EXPECT_EQ(s->ui.lineEditCurrentSceneName->text(), QStringLiteral("Night"));
    EXPECT_TRUE(s->ui.lineEditCurrentSceneName->isReadOnly());
    EXPECT_TRUE(s->ui.checkBoxSaveToCurrent->isChecked());
    EXPECT_FALSE(s->ui.lineEditCreateSceneName->isEnabled());

    QStandardItemModel *m = s->pageModel;
    ASSERT_EQ(m->rowCount(), 3);
    EXPECT_EQ(m->horizontalHeaderItem(0)->text(), QStringLiteral("Module Pages"));
    EXPECT_EQ(m->horizontalHeaderItem(1)->text(), QStringLiteral("Owner Scene"));
    EXPECT_EQ(m->item(0)->text(), QStringLiteral("all"));
    EXPECT_EQ(m->item(0)->checkState(), Qt::PartiallyChecked) << "two of four pages owned";
    EXPECT_FALSE(m->item(0)->isUserTristate()) << "the user picks all or none";
    QStandardItem *alphaRow = moduleRow(s, "alpha");
    QStandardItem *betaRow = moduleRow(s, "beta");
    ASSERT_TRUE(alphaRow && betaRow);
    EXPECT_EQ(m->item(1), alphaRow);
    EXPECT_EQ(childTexts(alphaRow), (QStringList{"/alpha/gain", "/alpha/exp", "/alpha/sub"}));
    // The gain and exp pages come from day because Night does not define them. This ownership
    // decides which pages are checked at the start.
    EXPECT_EQ(childTexts(alphaRow, 1), (QStringList{"day", "day", "Night"}));
    EXPECT_EQ(alphaRow->checkState(), Qt::PartiallyChecked);
    EXPECT_EQ(betaRow->checkState(), Qt::Checked);
    EXPECT_FALSE(alphaRow->child(0)->isCheckable());
    // The gain page is listed although it is not selected. A difference is shown independently of
    // the selection, so an edit to another scene's page does not go unnoticed.
    EXPECT_EQ(differing(s), QStringList{"/alpha/gain"});
    EXPECT_EQ(s->selectedPages(), (QStringList{"/alpha/sub", "/beta/level"}));

    // "all" sets everything; a module then sets only its pages, and "all" follows the pages.
    m->item(0)->setCheckState(Qt::Checked);
    EXPECT_EQ(s->selectedPages().size(), 4);
    EXPECT_EQ(alphaRow->checkState(), Qt::Checked);
    // Checks travel both ways: clearing a module clears its pages, and "all" is worked out again
    // from what is left, here partly checked with three of four.
    betaRow->setCheckState(Qt::Unchecked);
    EXPECT_EQ(s->selectedPages(), (QStringList{"/alpha/gain", "/alpha/exp", "/alpha/sub"}));
    EXPECT_EQ(m->item(0)->checkState(), Qt::PartiallyChecked);
    alphaRow->setCheckState(Qt::Unchecked);
    EXPECT_TRUE(s->selectedPages().isEmpty());
    EXPECT_EQ(m->item(0)->checkState(), Qt::Unchecked);
    alphaRow->setCheckState(Qt::Checked);
    betaRow->setCheckState(Qt::Checked);
    EXPECT_EQ(m->item(0)->checkState(), Qt::Checked);
    EXPECT_EQ(s->selectedPages().size(), 4);
    // Clearing "all" has to reach the modules and their pages, even right after the modules were
    // set one by one.
    m->item(0)->setCheckState(Qt::Unchecked);
    EXPECT_TRUE(s->selectedPages().isEmpty());
    EXPECT_EQ(alphaRow->checkState(), Qt::Unchecked);

    // The two choices exclude each other.
    s->ui.checkBoxCreateNewScene->click();
    EXPECT_FALSE(s->ui.checkBoxSaveToCurrent->isChecked());
    EXPECT_TRUE(s->ui.lineEditCreateSceneName->isEnabled());
    EXPECT_FALSE(s->ui.lineEditCurrentSceneName->isEnabled());
    s->ui.checkBoxSaveToCurrent->click();
    EXPECT_FALSE(s->ui.checkBoxCreateNewScene->isChecked());
    EXPECT_FALSE(s->ui.lineEditCreateSceneName->isEnabled());
    EXPECT_TRUE(s->ui.lineEditCurrentSceneName->isEnabled());
    s->close();
}

// A page counts as different only when a member present on both sides has another value. Lengths
// in "_len" members and members found on one side are ignored.
TEST_F(IqFilesTest, LengthMembersAndAddedOrRemovedMembersAreNoDifference)
{
    loadedScenes(1);
    // The working values are in the document's own tree, whose one scene comes from the UI
    // description. The node below is the chosen scene as the IQ file holds it. pageDiffers
    // compares these two.
    cJSON *working = IQGroupFilter::GetJsonNode(QStringLiteral("/main_scene/0/sub_scene/0/scene_isp21/alpha/sub"),
                                                doc()->jsonUI);
    cJSON *owner = IQGroupFilter::GetJsonNode(QStringLiteral("/scene_isp21/alpha/sub"), doc()->currentScene.node);
    ASSERT_TRUE(working && owner);
    const PageEntry page{"alpha", "/alpha/sub", "Night", true};
    struct Row {
        const char *what;
        std::function<void()> change;
        bool differs;
    };
    // The changes are not undone, so each row adds to the ones before it. The real value change
    // has to come last, because from then on the page differs for good.
    const Row rows[] = {
        {"equal", [] {}, false},
        {"_len only", [&] { cJSON_AddNumberToObject(owner, "t_len", 1); cJSON_AddNumberToObject(working, "t_len", 2); }, false},
        {"added member", [&] { cJSON_AddNumberToObject(working, "extra", 1); }, false},
        {"removed member", [&] { cJSON_AddNumberToObject(owner, "gone", 1); }, false},
        {"value", [&] { cJSON_SetNumberValue(cJSON_GetObjectItem(working, "x"), 77); }, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        row.change();
        EXPECT_EQ(SaveSceneOptionWindow::pageDiffers(doc(), page), row.differs);
    }
    // A page missing on one side is not listed.
    const PageEntry missing{"alpha", "/alpha/none", "Night", true};
    EXPECT_FALSE(SaveSceneOptionWindow::pageDiffers(doc(), missing));
}

// Each row opens the window on its own scene, brings it into one state that cannot be saved and
// clicks Save. The refusal must come before the file dialog and must not add a scene or close the
// window.
TEST_F(IqFilesTest, SaveRefusesWhatItCannotSave)
{
    struct Row {
        const char *what;
        int sceneRow;
        std::function<void(SaveSceneOptionWindow *)> setUp;
        QString box;
    };
    const QList<Row> rows = {
        {"nothing selected", 1,
         [](SaveSceneOptionWindow *s) {
             s->pageModel->item(0)->setCheckState(Qt::Checked);
             s->pageModel->item(0)->setCheckState(Qt::Unchecked);
         },
         "warning|Warning|Please select at least one module."},
        {"empty new name", 1, [](SaveSceneOptionWindow *s) { s->ui.checkBoxCreateNewScene->click(); },
         "warning|Warning|Scene name cannot be empty."},
        {"partial main sub scene", 0,
         [this](SaveSceneOptionWindow *s) { moduleRow(s, "beta")->setCheckState(Qt::Unchecked); },
         "warning|Warning|The main-sub scene requires all module page parameters."},
        {"name in use, other case", 0,
         [](SaveSceneOptionWindow *s) {
             s->ui.checkBoxCreateNewScene->click();
             // The file has "Night". The comparison ignores case, so "night" is refused as the
             // same name.
             s->ui.lineEditCreateSceneName->setText(QStringLiteral("night"));
         },
         "warning|Warning|Subscene name has been used."},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        closeWindow();
        IqStudio &w = loadedScenes(row.sceneRow);
        const QStringList keys = doc()->sceneKeys;
        SaveSceneOptionWindow *s = saveAs();
        ASSERT_NE(s, nullptr);
        row.setUp(s);
        prompts.clear();
        s->ui.pushButtonSave->click();
        // Compares the unfiltered list, so a file dialog shown before the warning would fail the
        // test too.
        EXPECT_EQ(boxes(), QStringList{row.box});
        EXPECT_EQ(doc()->sceneKeys, keys);
        EXPECT_EQ(w.m_IQFilePath, work.path("scenes.json"));
        EXPECT_FALSE(w.m_SaveOptionWidget.isNull()) << "the window stays open";
        delete s;
    }
}

// The new sub scene is added to the document before the file is chosen. Cancelling the dialog does
// not remove it, so it stays the current scene and its name is taken.
TEST_F(IqFilesTest, ACancelledFileChoiceKeepsTheNewSubSceneAndItsName)
{
    IqStudio &w = loadedScenes(0);
    SaveSceneOptionWindow *s = saveAs();
    ASSERT_NE(s, nullptr);
    s->ui.checkBoxCreateNewScene->click();
    s->ui.lineEditCreateSceneName->setText(QStringLiteral("evening"));
    prompts.queueFileName(QString());
    s->ui.pushButtonSave->click();
    EXPECT_EQ(messages(), QStringList{"warning|Warning|Failed to save the file."});
    EXPECT_EQ(doc()->currentScene.key, QStringLiteral("normal: evening"));
    EXPECT_EQ(doc()->sceneKeys.last(), QStringLiteral("normal: evening"));
    ASSERT_FALSE(w.m_SaveOptionWidget.isNull());

    prompts.clear();
    // No file name is queued this time, because the name check stops the save before the dialog.
    s->ui.pushButtonSave->click();
    EXPECT_EQ(messages(), QStringList{"warning|Warning|Subscene name has been used."});
}

// Follows one window through three saves: into a new sub scene, over the loaded file itself, and
// onto a path where writing fails. The history starts again after a success and stays after a
// failure.
TEST_F(IqFilesTest, SavingWritesTheSceneFileAndResetsTheHistory)
{
    IqStudio &w = loadedScenes(1);
    // One edit on a page that Night owns and one on a page of day. Just the second is selected for
    // the new scene below.
    edit(QStringLiteral("/alpha/sub/x"), 5);
    edit(QStringLiteral("/alpha/gain"), 40);

    SaveSceneOptionWindow *s = saveAs();
    ASSERT_NE(s, nullptr);

    // A new sub scene owning /alpha/gain only.
    prompts.clear();
    s->ui.checkBoxCreateNewScene->click();
    s->ui.lineEditCreateSceneName->setText(QStringLiteral("evening"));
    moduleRow(s, "beta")->setCheckState(Qt::Unchecked);
    moduleRow(s, "alpha")->setCheckState(Qt::Unchecked);
    // Both modules are cleared first, so this page is the whole selection. The user cannot check a
    // single page, but the model accepts it from code.
    moduleRow(s, "alpha")->child(0)->setCheckState(Qt::Checked);
    prompts.queueFileName(work.path("out.json"));
    s->ui.pushButtonSave->click();
    EXPECT_EQ(messages(), QStringList{"information|Hint|Save json IQ success!"});
    EXPECT_EQ(boxes().first(), "save-file|Save IQ File|" + work.path(""));
    EXPECT_EQ(w.m_IQFilePath, work.path("out.json"));
    EXPECT_EQ(w.m_UndoRedoCount, 0);
    EXPECT_FALSE(w.ui.actionUndo->isEnabled());
    // A successful save closes the window, which posts its deletion. The events are sent here so
    // that the pointer can be checked right away.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(w.m_SaveOptionWidget.isNull());

    // The new scene is appended after day and Night, hence index 2.
    EXPECT_EQ(printed(fileScene(work.path("out.json"), "/main_scene/0/sub_scene/2/name")), QStringLiteral("\"evening\""));
    EXPECT_EQ(printed(fileScene(work.path("out.json"), "/main_scene/0/sub_scene/2/scene_isp21")),
              QStringLiteral(R"({"alpha":{"gain":40}})"));
    // Night and day as the file held them.
    EXPECT_EQ(printed(fileScene(work.path("out.json"), "/main_scene/0/sub_scene/1/scene_isp21")).toStdString(),
              std::string(R"({"alpha":{"sub":{"x":9}},"beta":{"level":2}})"));
    // Loading the new scene fills its gaps from day: gain 40 is its own, while exp, x and level
    // are day's values.
    EXPECT_EQ(sceneValues(work.path("out.json"), 2), QStringLiteral(R"({"alpha":{"gain":40,"exp":1.5,"sub":{"x":2}},"beta":{"level":1}})"));
    QStringList left = QDir(work.path("")).entryList(QDir::Files);
    // The program itself keeps these two files in the folder. With them taken out, the list shows
    // that the save left no temporary file.
    left.removeAll(QStringLiteral("Write.json"));
    left.removeAll(QStringLiteral("MismatchParam.txt"));
    EXPECT_EQ(left, (QStringList{"broken.json", "other.json", "out.json", "scenes.json"}));

    // Saving over the loaded file itself.
    prompts.clear();
    s = saveAs();
    ASSERT_NE(s, nullptr);
    prompts.queueFileName(work.path("out.json"));
    s->ui.pushButtonSave->click();
    EXPECT_EQ(messages(), QStringList{"information|Hint|Save json IQ success!"});
    EXPECT_EQ(sceneValues(work.path("out.json"), 2), QStringLiteral(R"({"alpha":{"gain":40,"exp":1.5,"sub":{"x":2}},"beta":{"level":1}})"));
    // A folder at the target: no success box, path and history unchanged.
    edit(QStringLiteral("/alpha/gain"), 41);
    QDir().mkpath(work.path("taken.json"));
    prompts.clear();
    s = saveAs();
    ASSERT_NE(s, nullptr);
    prompts.queueFileName(work.path("taken.json"));
    s->ui.pushButtonSave->click();
    EXPECT_EQ(messages(), QStringList{"warning|Warning|Failed to save the file."});
    EXPECT_EQ(w.m_IQFilePath, work.path("out.json"));
    // The earlier save reset the count to 0, so this is the one edit made since. A failed save
    // must not clear it.
    EXPECT_EQ(w.m_UndoRedoCount, 1);
    EXPECT_FALSE(w.m_SaveOptionWidget.isNull());
    EXPECT_TRUE(QFileInfo(work.path("taken.json")).isDir());
}

// Opening a file while a page is still being built must stop the build. Otherwise its later steps
// would use a document that has been replaced, or add widgets to the emptied page.
TEST_F(IqFilesTest, OpenWhileALargePageGeneratesIsClean)
{
    // Two modules of 600 leaves each.
    QString ui = QStringLiteral(R"({"main_scene": [{"name": "n", "sub_scene": [{"name": "s", "scene_isp21": {)");
    QString iq = QStringLiteral(R"({"main_scene": [{"name": "normal", "sub_scene": [{"name": "day", "scene_isp21": {)");
    for (int m = 0; m < 2; ++m) {
        ui += QStringLiteral(R"(%1"@mod%2": "type='struct'", "mod%2": {)").arg(m ? "," : "").arg(m);
        iq += QStringLiteral(R"(%1"mod%2": {)").arg(m ? "," : "").arg(m);
        // Enough leaves that the page cannot be finished in one turn of the event loop. The values
        // k + m make the two modules differ.
        for (int k = 0; k < 600; ++k) {
            ui += QStringLiteral(R"(%1"@p%2": "type='u16'", "p%2": 0)").arg(k ? "," : "").arg(k);
            iq += QStringLiteral(R"(%1"p%2": %3)").arg(k ? "," : "").arg(k).arg(k + m);
        }
        ui += QLatin1Char('}');
        iq += QLatin1Char('}');
    }
    iqtest::writeFile(work.path("big_ui.json"), (ui + "}}]}]}").toLatin1());
    iqtest::writeFile(work.path("big_iq.json"), (iq + "}}]}]}").toLatin1());
    writeConfig({});
    IqStudio &w = window();
    w.show();
    ASSERT_TRUE(w.InitParam(work.path("big_ui.json"), work.path("big_iq.json")));
    int openedWhileGenerating = 0;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        w.m_UIGenerator->GenerateGroupUI(doc()->FindObject(QStringLiteral("/mod%1").arg(round % 2)));
        // Waits for 0, 2 and 4, so the open interrupts the build at a different point in each
        // round.
        pumpFor(2 * round);
        openedWhileGenerating += w.m_UIGenerator->isGenerating();
        openFile(work.path("big_iq.json"), 0);
        EXPECT_EQ(w.m_IQFilePath, work.path("big_iq.json"));
        EXPECT_FALSE(w.m_UIGenerator->isGenerating());
        // Gives a step that is still queued the time to run. It would show up as a widget in the
        // layout.
        pumpFor(20);
        EXPECT_EQ(w.m_FlowLayout->count(), 0) << "nothing of the stopped walk arrives later";
    }
    // At least one round must really have interrupted a build. On a machine that finishes every
    // page in time the test would otherwise pass without testing anything.
    EXPECT_GT(openedWhileGenerating, 0);
}

// A white-point page left open from the first file still holds that file's state. Opening a second
// file and saving must not write this old state over the new values.
TEST_F(IqFilesTest, SaveAsAfterOpenWritesTheNewFilesWhitePointValues)
{
    writeConfig({});
    IqStudio &w = window();
    WhitePointRecorder wpc(w);
    ASSERT_TRUE(w.InitParam(treeUi(), treeIq()));
    w.ui.autoWriteCheckbox->setChecked(false);
    QTreeWidget *tree = w.m_ModuleTreeWindow->ui.treeWidget;
    // Emits the tree's signal directly, which opens the page as a click would and lets the
    // recorder note it.
    emit tree->itemClicked(treeItem(tree, QStringLiteral("wb_v21"), QStringLiteral("wpcAdjust")), 0);
    ASSERT_EQ(wpc.made.size(), 1);
    wpc.made[0]->edit = 1; // the page still holds the first file's bypass (1)

    // The same scene with the white-point bypass off.
    cJSON *other = cJSON_Parse(iqtest::readFile(treeIq()).constData());
    cJSON *bypass = IQGroupFilter::GetJsonNode(
        QStringLiteral("/main_scene/0/sub_scene/0/scene_isp21/wb_v21/autoPara/lscBypassEnable"), other);
    // The check on 1 makes sure that the two files differ. With equal values an overwrite would
    // not be visible.
    ASSERT_TRUE(cJSON_IsNumber(bypass) && bypass->valueint == 1);
    cJSON_SetNumberValue(bypass, 0);
    iqtest::writeFile(work.path("other_wb.json"), printed(other).toLatin1());
    cJSON_Delete(other);
    openFile(work.path("other_wb.json"), 0);
    ASSERT_EQ(w.m_IQFilePath, work.path("other_wb.json"));

    wpc.log.clear();
    prompts.clear();
    SaveSceneOptionWindow *s = saveAs();
    ASSERT_NE(s, nullptr);
    prompts.queueFileName(work.path("saved_wb.json"));
    s->ui.pushButtonSave->click();
    EXPECT_EQ(messages(), QStringList{"information|Hint|Save json IQ success!"});
    // Tells whether the old page was asked to store its state during the save. The file check
    // below then shows the result: 0 from the second file and not 1 from the first.
    EXPECT_FALSE(wpc.log.contains(QStringLiteral("store 0"))) << wpc.log.join(", ").toStdString();
    EXPECT_EQ(printed(fileScene(work.path("saved_wb.json"), "/main_scene/0/sub_scene/0/scene_isp21/wb_v21")),
              QStringLiteral(R"({"autoPara":{"lscBypassEnable":0}})"));
}

// The target is the loaded file itself, so a write that starts by emptying it would destroy the
// user's data. The old bytes, the path, the history and the open window must all survive.
TEST_F(IqFilesTest, ASaveCutByTheFileSizeLimitKeepsTheOldFileAndReportsIt)
{
    IqStudio &w = loadedScenes(1);
    edit(QStringLiteral("/alpha/sub/x"), 5);
    const QByteArray old = iqtest::readFile(work.path("scenes.json"));
    SaveSceneOptionWindow *s = saveAs();
    ASSERT_NE(s, nullptr);
    prompts.clear();
    {
        // Caps files at 64 bytes, less than the scene file needs. The block ends the limit before
        // the checks, so that it affects nothing but the save.
        savefaults::FileSizeLimit limit(64);
        prompts.queueFileName(work.path("scenes.json"));
        s->ui.pushButtonSave->click();
    }
    EXPECT_EQ(messages(), QStringList{"warning|Warning|Failed to save the file."});
    EXPECT_EQ(iqtest::readFile(work.path("scenes.json")), old);
    EXPECT_EQ(w.m_IQFilePath, work.path("scenes.json"));
    EXPECT_EQ(w.m_UndoRedoCount, 1);
    EXPECT_FALSE(w.m_SaveOptionWidget.isNull());
    QStringList left = QDir(work.path("")).entryList(QDir::Files);
    left.removeAll(QStringLiteral("Write.json"));
    left.removeAll(QStringLiteral("MismatchParam.txt"));
    // The cut-off data must be removed as well, so the folder holds the same files as before the
    // save.
    EXPECT_EQ(left, (QStringList{"broken.json", "other.json", "scenes.json"})) << "no temporary left";
}

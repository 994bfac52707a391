// Loading IQ files: scenes, base and override, mismatch report, uapi files and sub scenes.
#include "iqtest_util.h"

#include "prompts.h"

#include <QApplication>
#include <QListView>
#include <QSettings>

#include <functional>
#include <thread>

using namespace iqtest;

namespace {

// A string under "@name" holds the attributes of the member "name" beside it. The defaults in ae
// differ from the numbers in kIq, so a test can tell a loaded value from an untouched one: gain is
// 1 here and 10, 20 or 30 there.
const char *kUi = R"({"main_scene":[{"name":"n","sub_scene":[{"name":"s","scene_isp21":{
  "@ae":"type='struct', alias='AE'", "ae":{
     "@gain":"type='u16', default='1'", "gain":0,
     "@exp":"type='f32', default='0.5'", "exp":0,
     "@mask":"type='u32', default='0'", "mask":0,
     "@list":"type='struct_list'", "list":[{"@iso":"type='f32', default='50'","iso":0,"@v":"type='u8', default='1'","v":0}]},
  "@ae_v2":"type='struct'", "ae_v2":{"@x":"type='u8'","x":0},
  "@awb":"type='struct'", "awb":{"@on":"type='bool'","on":0}}}]}],
 "sensor_calib":{"@resolution":"type='struct'","resolution":{"@width":"type='u16'","width":0}},
 "module_calib":{"@lens":"type='struct'","lens":{"@k":"type='f32'","k":0}},
 "sys_static_cfg":{"@cfg":"type='struct'","cfg":{"@k":"type='u8'","k":0}},
 "uapi":[{"@ctl":"type='struct'","ctl":{"@on":"type='bool'","on":0,"@level":"type='u8'","level":0}}]})";

// Scene indexes run through all main scenes in order: 0 is day, 1 night, 2 dusk and 3 the base of
// hdr. Night holds only gain and list, so its other values have to come from day. The members
// extra and ghost are absent from the description on purpose, to trigger the mismatch report.
const char *kIq = R"({"version":"1.0",
 "main_scene":[
  {"name":"normal","sub_scene":[
     {"name":"day","scene_isp21":{"ae":{"gain":10,"exp":1.5,"mask":4294901760,"list":[{"iso":100,"v":3},{"iso":200,"v":4}],
                                        "list_len":2,"extra":1},
                                  "awb":{"on":1},"ae_v2":{"x":5},"ghost":{"a":1},"ghost_len":3}},
     {"name":"night","scene_isp21":{"ae":{"gain":20,"list":[{"iso":800,"v":9}]}}},
     {"name":"dusk","scene_isp21":{"awb":{"on":0}}}]},
  {"name":"hdr","sub_scene":[{"name":"base","scene_isp21":{"ae":{"gain":30,"exp":2.5},"awb":{"on":0}}}]}],
 "sensor_calib":{"resolution":{"width":1920}},
 "module_calib":{"lens":{"k":0.25}},
 "sys_static_cfg":{"cfg":{"k":9}}})";

// Every member the description has, so nothing is reported.
const char *kCompleteIq = R"({"main_scene":[{"name":"only","sub_scene":[{"name":"one","scene_isp21":{
   "ae":{"gain":2,"exp":1,"mask":3,"list":[{"iso":1,"v":1}]},"ae_v2":{"x":1},"awb":{"on":1}}}]}],
 "sensor_calib":{"resolution":{"width":640}},"module_calib":{"lens":{"k":1}}})";

// A parser with the description loaded and an IQ file written to disk but not yet loaded, so each
// test picks its own loader. doc is declared before parser because the parser is built from its
// address.
struct Loaded
{
    WorkDir dir;
    IQGroupFilter doc;
    JsonParser parser{&doc};
    ScriptedPrompts prompts;
    QString iqPath;
    Loaded(const char *iq = kIq)
    {
        loadUi(parser, dir.path("."), kUi);
        iqPath = dir.path("iq.json");
        writeFile(iqPath, iq);
    }
    void checkDifferent(const char *value)
    {
        // The QSettings object is destroyed at the end of this function, which writes the value to
        // disk, so a load that follows can read it from the file.
        QSettings s("./config/config.ini", QSettings::IniFormat);
        s.setValue("Common/CheckDifferent", value);
    }
    // Both helpers use the result of GetElement without a null check, so they need the description
    // to be loaded.
    double exp() { return doc.GetElement("/ae/exp")->doubleValue(); }
    uint gain() { return doc.GetElement("/ae/gain")->uintValue(); }
};

// Looks for the report window among the open top-level widgets by its object name. Null means that
// no such window exists, which several tests rely on.
QWidget *differenceWindow()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == "MemberDifferentUI")
            return w;
    return nullptr;
}

// Returns the texts of column 0 in row order. A view that is absent or has no model gives an empty
// list, so the comparison in the test fails instead of a null pointer being used.
QStringList listItems(QWidget *window, const char *view)
{
    QStringList out;
    auto *v = window->findChild<QListView *>(view);
    if (!v || !v->model())
        return out;
    for (int r = 0; r < v->model()->rowCount(); ++r)
        out << v->model()->index(r, 0).data().toString();
    return out;
}

// Loading night applies day, the first sub scene of the same main scene, and then night on top.
// gain goes from 10 to 20, while exp and mask keep day's values because night lacks them.
TEST(SceneLoad, LaterSubSceneAppliesBaseFirst)
{
    Loaded f;
    EXPECT_TRUE(f.parser.loadIQFileWithScene(f.iqPath, 1));
    EXPECT_TRUE(f.doc.iqLoaded);
    EXPECT_EQ(f.gain(), 20u);   // override
    EXPECT_EQ(f.exp(), 1.5);    // only in the base
    EXPECT_EQ(f.doc.GetElement("/ae/mask")->uintValue(), 4294901760u);
    // Day's list has two items and night's has one. The override replaces the length too, so no
    // second item from day remains.
    EXPECT_EQ(f.doc.GetGroupArray("/ae/list")->items.size(), 1);
    EXPECT_EQ(f.doc.GetElement("/ae/list/0/iso")->doubleValue(), 800.0);
    EXPECT_EQ(f.doc.GetElement("/sensor_calib/resolution/width")->uintValue(), 1920u);
    EXPECT_EQ(f.doc.GetElement("/module_calib/lens/k")->doubleValue(), 0.25);
    EXPECT_EQ(f.doc.GetElement("/sys_static_cfg/cfg/k")->uintValue(), 9u);
    EXPECT_EQ(f.doc.currentScene.key, "normal: night");
    expectConsistent(f.doc);
}

TEST(SceneLoad, RecordsWithWorkingPathsForBases)
{
    Loaded f;
    ASSERT_TRUE(f.parser.loadIQFileWithScene(f.iqPath, 0));
    EXPECT_EQ(f.doc.sceneKeys, QStringList({"normal: day", "normal: night", "normal: dusk", "hdr: base"}));
    const SceneInfo day = f.doc.scenes.value("normal: day");
    const SceneInfo night = f.doc.scenes.value("normal: night");
    const SceneInfo hdr = f.doc.scenes.value("hdr: base");
    EXPECT_TRUE(day.firstSubScene);
    EXPECT_FALSE(night.firstSubScene);
    EXPECT_TRUE(hdr.firstSubScene);
    // A sub scene's base is the first one of its own main scene, so night points to day, and the
    // first sub scene of hdr is its own base.
    EXPECT_EQ(night.baseKey, "normal: day");
    EXPECT_EQ(hdr.baseKey, "hdr: base");
    EXPECT_EQ(night.path, "/main_scene/0/sub_scene/1");
    EXPECT_EQ(hdr.path, "/main_scene/1/sub_scene/0");
    EXPECT_EQ(night.mainName, "normal");
    EXPECT_EQ(night.subName, "night");
    // The record points into the loaded tree itself and is no copy, so it is valid only as long as
    // jsonIQ stays in place.
    EXPECT_EQ(night.node, IQGroupFilter::GetJsonNode("/main_scene/0/sub_scene/1", f.doc.jsonIQ));
    // Night lists just what it holds. The struct list counts as one path, not one for each item or
    // member.
    EXPECT_EQ(night.paramPaths, QStringList({"/ae/gain", "/ae/list"}));
    // Bases loaded by index list every module member of the description.
    EXPECT_EQ(day.paramPaths, f.doc.sceneParamPaths);
    EXPECT_EQ(hdr.paramPaths, f.doc.sceneParamPaths);
}

// Unlike a load by index, the dialog load records day's paths from the file, including /ghost/a,
// which the description does not know. With the check set to "0", mismatches go to a text file and
// no window opens.
TEST(SceneLoad, DialogLoadUsesOwnPathsAndKeepsFileWhenCheckOff)
{
    Loaded f;
    f.checkDifferent("0");
    // The answer has to be queued before the load, because the dialog is shown inside that call.
    f.prompts.queueDialogRow(0);
    EXPECT_TRUE(f.parser.loadIQFile(f.iqPath));
    EXPECT_EQ(f.doc.scenes.value("normal: day").paramPaths.first(), "/ae/gain");
    EXPECT_TRUE(f.doc.scenes.value("normal: day").paramPaths.contains("/ghost/a"));
    EXPECT_EQ(differenceWindow(), nullptr);
    const QByteArray mismatch = readFile("MismatchParam.txt");
    EXPECT_TRUE(mismatch.contains("Can not find member: /ae/extra\n"));
    // An unknown module is reported once by its own path, while an unknown member of a known
    // module is reported with its full path. Names ending in _len are left out of the report.
    EXPECT_TRUE(mismatch.contains("Can not find member: /ghost\n"));
    EXPECT_FALSE(mismatch.contains("_len"));
    // The scene dialog is the one prompt; the success hint is not shown when there are mismatches.
    ASSERT_EQ(f.prompts.shown().size(), 1);
    EXPECT_EQ(f.prompts.shown().at(0).kind, "dialog");
    EXPECT_EQ(f.prompts.shown().at(0).title, "Scene Selection");
}

// With the check set to "1" the mismatches appear in a window and no text file is written. Dusk
// lacks ae and ae_v2, so both are listed on the description's side.
TEST(SceneLoad, DifferenceWindowListsBothSides)
{
    Loaded f;
    f.checkDifferent("1");
    f.prompts.queueDialogRow(2); // normal: dusk holds only awb
    ASSERT_TRUE(f.parser.loadIQFile(f.iqPath));
    QWidget *w = differenceWindow();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->windowTitle(), "Different Member List");
    EXPECT_EQ(w->windowModality(), Qt::ApplicationModal);
    // Closing this window must not count towards ending the application.
    EXPECT_FALSE(w->testAttribute(Qt::WA_QuitOnClose));
    // "/ae_v2" is reported although it begins with the reported "/ae".
    EXPECT_EQ(listItems(w, "listViewMemberUI"), QStringList({"/ae", "/ae_v2"}));
    // Dusk itself has neither of these; they come from its base, day, which is applied first.
    EXPECT_EQ(listItems(w, "listViewMemberIQ"), QStringList({"/ae/extra", "/ghost"}));
    EXPECT_FALSE(QFile::exists("MismatchParam.txt"));
    // A window left open would still be found by differenceWindow() in a later test that expects
    // none.
    delete w;
}

// When both sides have the same members, there is no window, and a hint box follows the scene
// dialog.
TEST(SceneLoad, NoMismatchShowsHint)
{
    Loaded f(kCompleteIq);
    f.prompts.queueDialogRow(0);
    ASSERT_TRUE(f.parser.loadIQFile(f.iqPath));
    EXPECT_EQ(differenceWindow(), nullptr);
    ASSERT_EQ(f.prompts.shown().size(), 2);
    EXPECT_EQ(f.prompts.shown().at(1).kind, "information");
    EXPECT_EQ(f.prompts.shown().at(1).title, "Hint");
    EXPECT_EQ(f.prompts.shown().at(1).text, "Load Json IQ Success!");
}

// Rejecting the dialog ends the load before a tree is stored: jsonIQ stays null and gain keeps its
// default of 1. The error box comes second, after the dialog.
TEST(SceneLoad, CancelShowsErrorAndChangesNothing)
{
    Loaded f;
    f.prompts.queueDialogReject();
    EXPECT_FALSE(f.parser.loadIQFile(f.iqPath));
    EXPECT_FALSE(f.doc.iqLoaded);
    EXPECT_EQ(f.doc.jsonIQ, nullptr);
    EXPECT_EQ(f.gain(), 1u);
    ASSERT_EQ(f.prompts.shown().size(), 2);
    EXPECT_EQ(f.prompts.shown().at(1).title, "Error");
    EXPECT_EQ(f.prompts.shown().at(1).text, "Scene name is empty!");
}

// One failing load after a good one. A null iq means that the file is not written at all; errorBox
// says whether the failure has to show a message.
struct FailCase
{
    const char *name;
    const char *iq;
    int index;
    bool errorBox;
};

void PrintTo(const FailCase &c, std::ostream *os) { *os << c.name; }

class FailedLoads : public ::testing::TestWithParam<FailCase>
{
};

TEST_P(FailedLoads, KeepThePreviousFile)
{
    const FailCase &c = GetParam();
    Loaded f;
    // Index 3 is the base of hdr, which sets gain to 30. That is the state each failed load has to
    // leave in place.
    ASSERT_TRUE(f.parser.loadIQFileWithScene(f.iqPath, 3));
    cJSON *oldIq = f.doc.jsonIQ;
    const QStringList oldKeys = f.doc.sceneKeys;
    f.prompts.clear();
    if (c.iq)
        writeFile(f.dir.path("bad.json"), c.iq);
    EXPECT_FALSE(f.parser.loadIQFileWithScene(f.dir.path("bad.json"), c.index));
    EXPECT_EQ(f.doc.jsonIQ, oldIq);
    EXPECT_EQ(f.doc.sceneKeys, oldKeys);
    EXPECT_EQ(f.doc.currentScene.key, "hdr: base");
    // The scene record must still point into the old tree, which would not hold if the failed load
    // had replaced the tree or the scene map.
    EXPECT_EQ(f.doc.scenes.value("hdr: base").node, IQGroupFilter::GetJsonNode("/main_scene/1/sub_scene/0", oldIq));
    EXPECT_EQ(f.gain(), 30u);
    EXPECT_EQ(f.prompts.shown().size(), c.errorBox ? 1 : 0);
    // Failures without a box show in this flag: it turns false, although the old tree and scene
    // records are kept.
    if (!c.errorBox)
        EXPECT_FALSE(f.doc.iqLoaded);
}

// indexPastEnd asks for index 1 in a file with a single scene. In baseWithoutSceneIsp the chosen
// scene c is complete, but its base b has no scene_isp21, so the load fails and the gain of 5 is
// not applied.
INSTANTIATE_TEST_SUITE_P(
    Table, FailedLoads,
    ::testing::Values(
        FailCase{"unreadable", nullptr, 0, true},
        FailCase{"noScenes", R"({"sensor_calib":{}})", 0, true},
        FailCase{"indexPastEnd", R"({"main_scene":[{"name":"a","sub_scene":[{"name":"b","scene_isp21":{}}]}]})", 1, true},
        FailCase{"selectedWithoutSceneIsp",
                 R"({"main_scene":[{"name":"a","sub_scene":[{"name":"b","other":{"ae":{"gain":5}}}]}]})", 0, false},
        FailCase{"baseWithoutSceneIsp",
                 R"({"main_scene":[{"name":"a","sub_scene":[{"name":"b"},{"name":"c","scene_isp21":{"ae":{"gain":5}}}]}]})",
                 1, false}),
    [](const ::testing::TestParamInfo<FailCase> &info) { return std::string(info.param.name); });

// A UI description that builds no tree (a syntax error, no scene_isp member) leaves
// nothing to load values into: both loads fail instead of reporting success.
TEST(SceneLoad, NoTreeFromTheUiDescriptionFailsTheLoad)
{
    struct Row {
        const char *what;
        QByteArray ui;
        const char *refusal; // the UI description's box after its path, or null
    };
    // Drops the comma after gain's 0. The parser notices this only at the next token, so the
    // reported position is the start of "@exp" on the following line.
    QByteArray missingComma(kUi);
    missingComma.replace("\"gain\":0,", "\"gain\":0");
    const Row rows[] = {
        {"a comma missing", missingComma,
         " is not valid JSON at line 4, column 6: a syntax error, near `\"@exp\":\"type='f32', defa...`"},
        {"no scene_isp member", R"({"main_scene":[{"name":"n","sub_scene":[{"name":"s","other":{}}]}]})", nullptr},
        {"no file", QByteArray(), nullptr},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        WorkDir dir;
        IQGroupFilter doc;
        JsonParser parser(&doc);
        ScriptedPrompts prompts;
        // A null QByteArray stands for no file at all; an empty but non-null one would write an
        // empty file.
        if (!row.ui.isNull())
            writeFile(dir.path("ui.json"), row.ui);
        parser.loadUIFile(dir.path("ui.json"));
        // All three rows must end without a root group, yet only the syntax error counts as a
        // refused file and shows a box. The later checks depend on this state.
        ASSERT_EQ(doc.rootGroup, nullptr);
        EXPECT_EQ(parser.lastFileRefused(), row.refusal != nullptr);
        if (row.refusal) {
            ASSERT_EQ(prompts.shown().size(), 1);
            EXPECT_EQ(prompts.shown().at(0).text.toStdString(), (dir.path("ui.json") + row.refusal).toStdString());
            // Removes the box about the description, so the check after the load by index sees
            // only prompts from that load.
            prompts.clear();
        }
        writeFile(dir.path("iq.json"), kIq);

        EXPECT_FALSE(parser.loadIQFileWithScene(dir.path("iq.json"), 0));
        EXPECT_FALSE(doc.iqLoaded);
        EXPECT_EQ(doc.jsonIQ, nullptr);
        EXPECT_TRUE(prompts.shown().isEmpty()) << "the caller reports the failed load";

        // The dialog load needs an answer ready. It too must return false and store no tree.
        prompts.queueDialogRow(1);
        EXPECT_FALSE(parser.loadIQFile(dir.path("iq.json")));
        EXPECT_FALSE(doc.iqLoaded);
        EXPECT_EQ(doc.jsonIQ, nullptr);
    }
}

// A file that is not one whole JSON value, at each loader: one box and one log line naming
// the file, its line and column, before any scene dialog; nothing of the document changes.
TEST(RefusedFile, EveryLoaderReportsOnceAndChangesNothing)
{
    using Load = std::function<bool(JsonParser &, const QString &)>;
    // One row: the text to write, the loader to call on it and the message expected after the
    // file's path. Each load function returns true when something was loaded, so false always
    // means a refusal here.
    struct Row {
        const char *what;
        QByteArray text;
        Load load;
        const char *refusal; // the box after the file's path
    };
    // The added brace closes the outermost object after main_scene, so the rest of the file counts
    // as text after the end of the value.
    QByteArray strayBrace(kIq);
    strayBrace.replace("],\n \"sensor_calib\"", "]},\n \"sensor_calib\"");
    const QByteArray sensors = R"({"CIS_List": {"imx1": {"resolution": {"width": 640}}}})";
    const Row rows[] = {
        {"scene choice, a stray brace", strayBrace, [](JsonParser &p, const QString &f) { return p.loadIQFile(f); },
         " is not valid JSON at line 9, column 107: text after the end of the value, near "
         "`....5},\"awb\":{\"on\":0}}}]}]},`"},
        {"scene index, two files one after the other", QByteArray(kIq) + "\n" + kIq,
         [](JsonParser &p, const QString &f) { return p.loadIQFileWithScene(f, 0); },
         " is not valid JSON at line 13, column 1: text after the end of the value, near `{\"version\":\"1.0\",`"},
        {"scene index, an overflowing number", QByteArray(kIq).replace("\"gain\":20", "\"gain\":2e400"),
         [](JsonParser &p, const QString &f) { return p.loadIQFileWithScene(f, 1); },
         " is not valid JSON at line 7, column 50: the number 2e400 at /main_scene/0/sub_scene/1/scene_isp21/ae/gain "
         "is beyond the range of a double, near `...ne_isp21\":{\"ae\":{\"gain\":2e400,\"list\":[{\"iso\":800...`"},
        {"uapi file, text after the value", R"({"uapi":[{"ctl":{"on":1,"level":7}}]} x)",
         [](JsonParser &p, const QString &f) { return p.loadUapiFile(f); },
         " is not valid JSON at line 1, column 39: text after the end of the value, near "
         "`...\":{\"on\":1,\"level\":7}}]} x`"},
        {"sensor names, cut short", sensors.left(30),
         [](JsonParser &p, const QString &f) { return !p.getCISList(f).isEmpty(); },
         " is not valid JSON at line 1, column 31: the text ends before the value is complete, near "
         "`...List\": {\"imx1\": {\"resolu`"},
        {"sensor import, a NUL escape", QByteArray(sensors).replace("imx1", "imx\\u00001"),
         [](JsonParser &p, const QString &f) { return p.loadSensorCalibFromCISList(f, "imx"); },
         " is not valid JSON at line 1, column 19: a \\u0000 escape in a string, near "
         "`{\"CIS_List\": {\"imx\\u00001\": {\"resolution\":...`"},
        {"sensor export, a bad escape", QByteArray(sensors).replace("imx1", "imx\\u0g01"),
         [](JsonParser &p, const QString &f) { return p.saveSensorCalibToCISList(f, "other"); },
         " is not valid JSON at line 1, column 19: a \\u escape without four hex digits, near "
         "`{\"CIS_List\": {\"imx\\u0g01\": {\"resolution\":...`"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        Loaded f;
        f.checkDifferent("0");
        // A good IQ file and a good uapi file are loaded first, so there are values and scene
        // records that a refused load could damage.
        ASSERT_TRUE(f.parser.loadIQFileWithScene(f.iqPath, 1));
        writeFile(f.dir.path("uapi.json"), R"({"uapi":[{"ctl":{"on":1,"level":3}}]})");
        ASSERT_TRUE(f.parser.loadUapiFile(f.dir.path("uapi.json")));
        // The marker is written after the good loads, so a report written by the refused load
        // would replace it and be noticed.
        writeFile("MismatchParam.txt", "kept\n");
        const QString file = f.dir.path("list.json");
        writeFile(file, row.text);
        // The printed texts of the three trees are joined and compared after the load, which shows
        // a change of any value in them.
        const std::string before = print(f.doc.jsonUI) + print(f.doc.jsonIQ) + print(f.doc.jsonUapi);
        const QStringList keys = f.doc.sceneKeys;
        f.prompts.clear();
        QtLogCapture log;

        // Nothing is queued for a scene dialog, because the file must be refused before one opens.
        EXPECT_FALSE(row.load(f.parser, file));
        EXPECT_TRUE(f.parser.lastFileRefused());
        const QString text = file + QString::fromUtf8(row.refusal);
        const auto shown = f.prompts.shown();
        ASSERT_EQ(shown.size(), 1) << "no scene dialog, no second box";
        EXPECT_EQ(shown.at(0).kind, "warning");
        EXPECT_EQ(shown.at(0).title, "Error");
        EXPECT_EQ(shown.at(0).text.toStdString(), text.toStdString());
        EXPECT_EQ(log.count(QStringLiteral("is not valid JSON")), 1);
        // The log must hold the same full text as the box, as a line of its own.
        EXPECT_TRUE(log.lines().contains(text));

        EXPECT_EQ(print(f.doc.jsonUI) + print(f.doc.jsonIQ) + print(f.doc.jsonUapi), before);
        EXPECT_TRUE(f.doc.iqLoaded);
        EXPECT_EQ(f.doc.currentScene.key, "normal: night");
        EXPECT_EQ(f.doc.sceneKeys, keys);
        EXPECT_EQ(readFile("MismatchParam.txt"), QByteArray("kept\n"));
        // The file must keep its bytes. This matters most for the export row, whose loader would
        // write back to the same file.
        EXPECT_EQ(readFile(file), row.text);
    }
}

// A UI description that is not one whole value builds nothing, and says so once.
TEST(RefusedFile, UiDescriptionBuildsNothing)
{
    QByteArray twoValues = QByteArray(kUi) + "\n{}";
    // Both ways of loading a description are tried, each with a new parser and document, and both
    // must refuse the file with the same message.
    for (bool sensorOnly : {false, true}) {
        SCOPED_TRACE(sensorOnly ? "sensor group only" : "whole description");
        WorkDir dir;
        IQGroupFilter doc;
        JsonParser parser(&doc);
        ScriptedPrompts prompts;
        writeFile(dir.path("ui.json"), twoValues);
        if (sensorOnly)
            parser.loadSensorCalibUI(dir.path("ui.json"));
        else
            parser.loadUIFile(dir.path("ui.json"));
        EXPECT_TRUE(parser.lastFileRefused());
        EXPECT_EQ(doc.jsonUI, nullptr);
        EXPECT_TRUE(doc.pathMap.isEmpty());
        ASSERT_EQ(prompts.shown().size(), 1);
        EXPECT_EQ(prompts.shown().at(0).text.toStdString(),
                  (dir.path("ui.json") + " is not valid JSON at line 13, column 1: text after the end of the value, "
                                         "near `{}`").toStdString());
        // Reading the enums from the same refused file gives an empty result without a message of
        // its own, so the user sees one box and not two.
        EXPECT_TRUE(JsonParser::parseEnumDefinitions(dir.path("ui.json")).isEmpty());
        EXPECT_EQ(prompts.shown().size(), 1) << "the enum read after the load adds no box";
    }
}

// A valid file without scenes keeps its own message, apart from a file that is not JSON.
TEST(RefusedFile, AValidFileWithoutScenesReadsDifferently)
{
    Loaded f;
    writeFile(f.iqPath, R"({"main_scene": []})");
    f.prompts.queueDialogRow(0);
    EXPECT_FALSE(f.parser.loadIQFile(f.iqPath));
    EXPECT_FALSE(f.parser.lastFileRefused());
    const auto shown = f.prompts.shown();
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown.at(0).kind, "dialog");
    EXPECT_EQ(shown.at(1).text, "Scene name is empty!");

    f.prompts.clear();
    writeFile(f.iqPath, R"({"main_scene": []}})");
    EXPECT_FALSE(f.parser.loadIQFile(f.iqPath));
    EXPECT_TRUE(f.parser.lastFileRefused());
    ASSERT_EQ(f.prompts.shown().size(), 1);
    EXPECT_TRUE(f.prompts.shown().at(0).text.endsWith("text after the end of the value, near `{\"main_scene\": []}}`"));
}

TEST(SceneLoad, WorkerThreadLoadsWithItsOwnDocument)
{
    Loaded f;
    // The start values are the opposite of what is expected, so the checks fail if the worker does
    // not set them.
    bool loaded = false;
    bool refused = true;
    uint gain = 0;
    std::thread worker([&] {
        // The document and parser belong to the worker and end with it, so the results are copied
        // to the outer variables. These are read after join, when the worker has finished writing.
        IQGroupFilter doc;
        JsonParser parser(&doc);
        parser.loadUIFile(f.dir.path("ui.json"));
        loaded = parser.loadIQFileWithScene(f.iqPath, 1);
        gain = doc.GetElement("/ae/gain")->uintValue();
        refused = parser.loadIQFileWithScene(f.iqPath, 9);
    });
    worker.join();
    EXPECT_TRUE(loaded);
    EXPECT_FALSE(refused);
    EXPECT_EQ(gain, 20u);
    // Only the load with index 9, which no scene has, leaves a prompt; the successful load by
    // index shows none.
    ASSERT_EQ(f.prompts.shown().size(), 1);
    EXPECT_EQ(f.prompts.shown().at(0).text, "Scene name is empty!");
}

TEST(SceneList, KeysColonsDuplicatesAndBrokenLists)
{
    WorkDir dir;
    IQGroupFilter doc;
    JsonParser parser(&doc);
    // The second main scene has an entry without a name. That ends the whole reading, so neither z
    // nor the main scene after it is listed.
    writeFile(dir.path("iq.json"), R"({"main_scene":[
        {"name":"a:b","sub_scene":[{"name":"c"},{"name":"c"}]},
        {"name":"x","sub_scene":[{"name":"y"},{"noname":1},{"name":"z"}]},
        {"name":"never","sub_scene":[{"name":"q"}]}]})");
    // New keys are appended to the caller's list, so "kept" stays in front. The name c occurs
    // twice: the list holds both entries, while the map has one, with the path of the later.
    QStringList keys{"kept"};
    const auto map = parser.readSceneList(dir.path("iq.json"), keys);
    EXPECT_EQ(keys, QStringList({"kept", "a:b: c", "a:b: c", "x: y"}));
    EXPECT_EQ(map.value("a:b: c"), "/main_scene/0/sub_scene/1");
    EXPECT_EQ(map.size(), 2);

    // An empty sub_scene list also ends the reading, so "n: o" is not found although it is
    // complete.
    writeFile(dir.path("iq2.json"), R"({"main_scene":[{"name":"m","sub_scene":[]},{"name":"n","sub_scene":[{"name":"o"}]}]})");
    QStringList none;
    EXPECT_TRUE(parser.readSceneList(dir.path("iq2.json"), none).isEmpty());
    EXPECT_TRUE(none.isEmpty());
}

// The key is "a:b: c" and is split at its first colon, which gives "a" and "b: c" instead of the
// names in the file. The scene still loads, as gain becomes 4.
TEST(SceneList, ColonInMainNameSplitsAtFirstColon)
{
    Loaded f(R"({"main_scene":[{"name":"a:b","sub_scene":[{"name":"c","scene_isp21":{"ae":{"gain":4}}}]}]})");
    ASSERT_TRUE(f.parser.loadIQFileWithScene(f.iqPath, 0));
    EXPECT_EQ(f.doc.currentScene.mainName, "a");
    EXPECT_EQ(f.doc.currentScene.subName, "b: c");
    EXPECT_EQ(f.gain(), 4u);
}

// Values are not reset between files. The second one has no exp, so 1.5 from the first stays and
// does not return to the default of 0.5. The list of scenes, however, is replaced.
TEST(SceneLoad, SecondFileKeepsValuesItLacks)
{
    Loaded f;
    ASSERT_TRUE(f.parser.loadIQFileWithScene(f.iqPath, 0));
    writeFile(f.dir.path("second.json"),
              R"({"main_scene":[{"name":"a","sub_scene":[{"name":"b","scene_isp21":{"ae":{"gain":77}}}]}]})");
    ASSERT_TRUE(f.parser.loadIQFileWithScene(f.dir.path("second.json"), 0));
    EXPECT_EQ(f.gain(), 77u);
    EXPECT_EQ(f.exp(), 1.5);
    EXPECT_EQ(f.doc.sceneKeys, QStringList({"a: b"}));
}

TEST(Uapi, LoadsMissingAndUnreadable)
{
    Loaded f;
    writeFile(f.dir.path("uapi.json"), R"({"uapi":[{"ctl":{"on":1,"level":4,"level_len":1},"nosuch":{}}]})");
    QtLogCapture log;
    EXPECT_TRUE(f.parser.loadUapiFile(f.dir.path("uapi.json")));
    EXPECT_TRUE(f.doc.uapiLoaded);
    EXPECT_TRUE(f.doc.GetElement("/uapi/0/ctl/on")->boolValue());
    EXPECT_EQ(f.doc.GetElement("/uapi/0/ctl/level")->uintValue(), 4u);
    // The loaded value is also written into the description's tree, where the element's node is.
    EXPECT_EQ(print(IQGroupFilter::GetJsonNode("/uapi/0/ctl/level", f.doc.jsonUI)), "4");
    EXPECT_TRUE(log.contains("Can not find member: nosuch"));
    // Remembers the tree of the good load. The two failing loads at the end must leave this
    // pointer and the loaded flag alone.
    cJSON *kept = f.doc.jsonUapi;

    IQGroupFilter fresh;
    JsonParser freshParser(&fresh);
    // An empty uapi array has no first item to load, so the call returns false and the flag stays
    // false.
    writeFile(f.dir.path("nouapi.json"), R"({"uapi":[]})");
    EXPECT_FALSE(freshParser.loadUapiFile(f.dir.path("nouapi.json")));
    EXPECT_FALSE(fresh.uapiLoaded);
    EXPECT_FALSE(f.parser.loadUapiFile(f.dir.path("nouapi.json")));
    EXPECT_FALSE(f.parser.loadUapiFile(f.dir.path("missing.json")));
    EXPECT_EQ(f.doc.jsonUapi, kept);
    EXPECT_TRUE(f.doc.uapiLoaded);
}

// The same modules are applied twice. Before an IQ file is loaded they are refused with a log line
// and gain stays 1. Afterwards gain becomes 5, and the unknown module is logged without stopping
// the known one.
TEST(ApplyJson, RefusedBeforeLoadThenApplied)
{
    Loaded f;
    cJSON *modules = cJSON_Parse(R"({"ae":{"gain":5},"nomod":{}})");
    QtLogCapture log;
    f.parser.applyJsonToIQ(modules);
    EXPECT_TRUE(log.contains("Please load IQ file first."));
    EXPECT_EQ(f.gain(), 1u);
    ASSERT_TRUE(f.parser.loadIQFileWithScene(f.iqPath, 0));
    f.parser.applyJsonToIQ(modules);
    EXPECT_EQ(f.gain(), 5u);
    EXPECT_TRUE(log.contains("Can not find member: nomod"));
    cJSON_Delete(modules);
}

// An empty path list gives a copy of the source scene in which modules are present but have no
// members; ghost_len is a plain number and keeps its value. The copy goes to index 3, behind day,
// night and dusk.
TEST(SubScenes, CreateWithEmptyListAndUpdateFromWorking)
{
    Loaded f;
    ASSERT_TRUE(f.parser.loadIQFileWithScene(f.iqPath, 0));
    f.parser.createSubScene(f.doc.jsonIQ, "normal: day", {}, "normal", "empty");
    ASSERT_TRUE(f.doc.scenes.contains("normal: empty"));
    const SceneInfo empty = f.doc.scenes.value("normal: empty");
    EXPECT_EQ(empty.path, "/main_scene/0/sub_scene/3");
    EXPECT_TRUE(empty.paramPaths.isEmpty());
    EXPECT_EQ(empty.baseKey, "normal: day");
    EXPECT_EQ(print(IQGroupFilter::FindSceneIspNode(empty.node)),
              R"({"ae":{},"awb":{},"ae_v2":{},"ghost":{},"ghost_len":3})");
    EXPECT_EQ(f.doc.sceneKeys.last(), "normal: empty");

    f.parser.createSubScene(f.doc.jsonIQ, "normal: day", {"/ae/gain"}, "normal", "gainonly");
    const SceneInfo gainOnly = f.doc.scenes.value("normal: gainonly");
    // The setter changes the working values only. UpdateSceneFromWorking then copies them into the
    // scene's node for the paths it was created with, so its ae ends with gain alone.
    f.doc.GetElement("/ae/gain")->setUIntValue(321);
    f.doc.UpdateSceneFromWorking("normal: gainonly");
    EXPECT_EQ(print(IQGroupFilter::GetJsonNode("/scene_isp21/ae", gainOnly.node)), R"({"gain":321})");
    // The source scene is untouched.
    EXPECT_EQ(print(IQGroupFilter::GetJsonNode("/main_scene/0/sub_scene/0/scene_isp21/ae/gain", f.doc.jsonIQ)), "10");
}

TEST(SubScenes, MissingSourceOrBadPathAddsNothing)
{
    Loaded f;
    ASSERT_TRUE(f.parser.loadIQFileWithScene(f.iqPath, 0));
    const int before = f.doc.sceneKeys.size();
    f.parser.createSubScene(f.doc.jsonIQ, "no: such", {}, "no", "x");
    SceneInfo broken = f.doc.scenes.value("normal: day");
    // A path without /main_scene/ gives no place to add the copy. The entry goes into the scene
    // map alone and not into sceneKeys, so the earlier count is still the right one to compare
    // with.
    broken.path = "nopath";
    f.doc.scenes.insert("broken: one", broken);
    QtLogCapture log;
    f.parser.createSubScene(f.doc.jsonIQ, "broken: one", {}, "broken", "two");
    EXPECT_TRUE(log.contains("Can not find /main_scene/"));
    EXPECT_EQ(f.doc.sceneKeys.size(), before);
    // The tree is counted as well, because a failed call must not leave a new sub scene in the
    // array without a record.
    EXPECT_EQ(cJSON_GetArraySize(IQGroupFilter::GetJsonNode("/main_scene/0/sub_scene", f.doc.jsonIQ)), 3);
}

// The new scene takes the main name of the current scene, night, and is copied from that scene's
// base, day.
TEST(SubScenes, AddSubSceneCopiesBaseOrRefuses)
{
    Loaded f;
    ASSERT_TRUE(f.parser.loadIQFileWithScene(f.iqPath, 1));
    f.doc.AddSubScene("added", {"/ae/gain"});
    const SceneInfo added = f.doc.scenes.value("normal: added");
    EXPECT_EQ(added.path, "/main_scene/0/sub_scene/3");
    EXPECT_EQ(added.baseKey, "normal: day");
    EXPECT_EQ(print(cJSON_GetObjectItem(added.node, "name")), "\"added\"");
    // Night has no ae_v2 and day has, so its presence shows which scene was copied.
    EXPECT_NE(IQGroupFilter::GetJsonNode("/scene_isp21/ae_v2", added.node), nullptr);

    // A base key without a record leaves nothing to copy, so the call logs a line and adds no
    // scene.
    f.doc.currentScene.baseKey = "gone";
    QtLogCapture log;
    f.doc.AddSubScene("other", {});
    EXPECT_TRUE(log.contains("Can not find /main_scene/"));
    EXPECT_FALSE(f.doc.scenes.contains("normal: other"));
}

} // namespace

// Saving the IQ file: length members, the ynr_v3 sigma tables, refusals that
// keep the old file, and what a saved file holds.
#include "typed_fixture.h"

#include <QDir>

#include <cmath>
#include <functional>
#include <vector>

using namespace iqtest;

namespace {

// Owns the parsed tree for the length of a test. Copying is deleted because two destructors would
// free the same root. A text that does not parse leaves root null, which cJSON_Delete accepts, so
// tests that depend on the tree check root first.
struct JsonText
{
    cJSON *root;
    explicit JsonText(const QByteArray &text) : root(cJSON_Parse(text.constData())) {}
    explicit JsonText(const char *text) : root(cJSON_Parse(text)) {}
    ~JsonText() { cJSON_Delete(root); }
    JsonText(const JsonText &) = delete;
    JsonText &operator=(const JsonText &) = delete;
    // The returned node still belongs to this object and is valid only while it lives.
    cJSON *at(const char *path) const { return IQGroupFilter::GetJsonNode(QString::fromLatin1(path), root); }
};

// ---------------------------------------------------------------- lengths

struct LengthCase
{
    const char *label;
    const char *input;
    const char *expected;
};

// Each case gives a text and the exact print expected after the length pass, so a changed member
// order or a touched neighbour fails as well as a wrong length.
class LengthMembers : public ::testing::TestWithParam<LengthCase>
{
};

TEST_P(LengthMembers, FollowTheirArrays)
{
    JsonText json(GetParam().input);
    ASSERT_NE(json.root, nullptr);
    // The pass edits the tree in place and hands back the node it was given, which is why the
    // print below reads json.root.
    EXPECT_EQ(IQGroupFilter::SyncLenMembers(json.root), json.root);
    EXPECT_EQ(print(json.root), GetParam().expected);
}

// A length changes only when it is a number and a sibling array has exactly its name without
// "_len". So "d_len" stays 7 because "d" is the number 4, and "A_len" does not match "a". Objects
// inside an array are entered, but an array directly inside an array is not: in
// ArrayInArrayUntouched the outer "m_len" becomes 1 while the inner "x_len" keeps 0.
INSTANTIATE_TEST_SUITE_P(
    IqSave, LengthMembers,
    ::testing::Values(
        LengthCase{"NestedObject", R"({"a":[1,2,3],"a_len":0,"o":{"b":[1],"b_len":5}})",
                   R"({"a":[1,2,3],"a_len":3,"o":{"b":[1],"b_len":1}})"},
        LengthCase{"WithoutArray", R"({"b_len":5,"c":[1],"d":4,"d_len":7})", R"({"b_len":5,"c":[1],"d":4,"d_len":7})"},
        LengthCase{"LengthBeforeArray", R"({"v_len":9,"v":[]})", R"({"v_len":0,"v":[]})"},
        LengthCase{"ArrayOfObjects", R"({"list":[{"v":[1,2],"v_len":0},{"v":[],"v_len":9}],"list_len":0})",
                   R"({"list":[{"v":[1,2],"v_len":2},{"v":[],"v_len":0}],"list_len":2})"},
        LengthCase{"ArrayInArrayUntouched", R"({"m":[[{"x":[1],"x_len":0}]],"m_len":0})",
                   R"({"m":[[{"x":[1],"x_len":0}]],"m_len":1})"},
        LengthCase{"LengthNotANumber", R"({"a":[1],"a_len":"3"})", R"({"a":[1],"a_len":"3"})"},
        LengthCase{"CaseMatters", R"({"a":[1,2],"A_len":0,"a_LEN":0})", R"({"a":[1,2],"A_len":0,"a_LEN":0})"}),
    [](const ::testing::TestParamInfo<LengthCase> &info) { return std::string(info.param.label); });

// Null comes straight back, so a caller can pass the result of a failed lookup.
TEST(IqSave, LengthMembersOfANullNode)
{
    EXPECT_EQ(IQGroupFilter::SyncLenMembers(nullptr), nullptr);
}

// ---------------------------------------------------------------- sigma

QString sigmaPath(int setting, int iso, const char *member)
{
    // Both numbers are array positions in the JSON path: setting 1, iso 0 and "sigma" give
    // /ynr_v3/CalibPara/Setting/1/Calib_ISO/0/sigma.
    return QStringLiteral("/ynr_v3/CalibPara/Setting/%1/Calib_ISO/%2/%3").arg(setting).arg(iso).arg(member);
}

// One table, found by its setting and iso positions, with the values it must hold after a sync.
// The expected vector has 17 points except where the table is meant to stay as loaded, as in
// ShortCurveLeavesTheTable with its three fours.
struct SigmaCase
{
    const char *label;
    int setting;
    int iso;
    std::vector<double> expected; // 17 points
};

std::vector<double> constant(double v) { return std::vector<double>(17, v); }

// Samples a straight line at x = 256 * k for k from 0 to 16, so x runs from 0 to 4096, and cuts
// negative results to zero. With slope 0.5 and offset -100, k = 0 gives -100 and becomes 0, k = 1
// gives 28 and k = 2 gives 156.
std::vector<double> linear(double slope, double offset)
{
    std::vector<double> v;
    for (int k = 0; k < 17; ++k)
        v.push_back(std::max(0.0, slope * 256.0 * k + offset));
    return v;
}

class SigmaTables : public ::testing::TestWithParam<SigmaCase>
{
};

// The sync computes the tables from their curves, so each result is read only after it. The table
// is checked twice, through the element and in the JSON node, because a sync that updated just one
// of them would leave the two disagreeing.
TEST_P(SigmaTables, FollowTheirCurves)
{
    const SigmaCase &c = GetParam();
    TypedDocument t;
    t.doc.SyncSceneToIQ(t.doc.currentScene.key);
    const QVector<double> sigma = t.doc.GetElement(sigmaPath(c.setting, c.iso, "sigma"))->doubleArray();
    EXPECT_EQ(std::vector<double>(sigma.begin(), sigma.end()), c.expected);
    cJSON *node = t.json(sigmaPath(c.setting, c.iso, "sigma"));
    // The size check is fatal because the next line reads item 1, which would be a null pointer in
    // a shorter array.
    ASSERT_EQ(cJSON_GetArraySize(node), int(c.expected.size()));
    EXPECT_EQ(cJSON_GetArrayItem(node, 1)->valuedouble, c.expected[1]);
}

// The fixture's curves: (0,0,0,0,5), (0,0,0,-1,0); (0,0,0,0.5,-100), (0,0,0,0,1)
// over a 9-value table; a 3-value curve, (0,0,0,0,2).
INSTANTIATE_TEST_SUITE_P(IqSave, SigmaTables,
                         ::testing::Values(SigmaCase{"Constant", 0, 0, constant(5)},
                                           SigmaCase{"NegativeClamps", 0, 1, constant(0)},
                                           SigmaCase{"LinearWithClampedStart", 1, 0, linear(0.5, -100)},
                                           SigmaCase{"NineValuesBecomeSeventeen", 1, 1, constant(1)},
                                           SigmaCase{"ShortCurveLeavesTheTable", 2, 0, {4, 4, 4}},
                                           SigmaCase{"LastEntry", 2, 1, constant(2)}),
                         [](const ::testing::TestParamInfo<SigmaCase> &info) { return std::string(info.param.label); });

// The fixture's curves leave the three highest powers at zero, so a swapped or dropped coefficient
// could pass there. Here all five count. They run from the fourth power down to the constant: at k
// = 16, x is 4096 and the terms are about 281.47 - 137.44 + 50.33 - 16.38 + 5, which gives about
// 182.98.
TEST(IqSave, SigmaUsesEveryCoefficient)
{
    TypedDocument t;
    t.doc.GetElement(sigmaPath(0, 0, "sigma_curve"))->setDoubleArray({1e-12, -2e-9, 3e-6, -4e-3, 5});
    t.doc.SyncSceneToIQ(t.doc.currentScene.key);
    const QVector<double> sigma = t.doc.GetElement(sigmaPath(0, 0, "sigma"))->doubleArray();
    // A fatal check, since the loop indexes all 17 points.
    ASSERT_EQ(sigma.size(), 17);
    for (int k = 0; k < 17; ++k) {
        const double x = 256.0 * k;
        const double y = 1e-12 * std::pow(x, 4) - 2e-9 * std::pow(x, 3) + 3e-6 * x * x - 4e-3 * x + 5;
        // The tolerance is 1e-9 for values up to 1 and grows with the value above that, because
        // the production code may sum the powers in another order and round differently.
        EXPECT_NEAR(sigma[k], std::max(0.0, y), 1e-9 * std::max(1.0, std::fabs(y))) << k;
    }
}

TEST(IqSave, SigmaTableWithoutACurveElementStays)
{
    TypedDocument t;
    // Only the lookup entry goes; the curve's JSON node is left alone. The table must then keep
    // its loaded ones, while the next iso's table still grows to 17 points, so one missing curve
    // does not stop the others.
    t.doc.pathMap.remove(sigmaPath(0, 0, "sigma_curve"));
    t.doc.SyncSceneToIQ(t.doc.currentScene.key);
    EXPECT_EQ(t.doc.GetElement(sigmaPath(0, 0, "sigma"))->doubleArray(), QVector<double>({1, 1, 1}));
    EXPECT_EQ(t.doc.GetElement(sigmaPath(0, 1, "sigma"))->doubleArray().size(), 17);
}

// With the use-point node present, the same table becomes seventeen fives. Without it the sync
// must leave the three loaded ones, even though the curve itself is still there.
TEST(IqSave, SigmaTablesStayWithoutTheUsePointNode)
{
    WorkDir dir;
    JsonText ui(readFile(typedDataFile("typed_ui.json")));
    cJSON *calib = ui.at("/main_scene/0/sub_scene/0/scene_isp21/ynr_v3/CalibPara");
    // The attribute member and the value member are a pair in the description, so both are removed
    // to take the parameter out entirely.
    cJSON_DeleteItemFromObjectCaseSensitive(calib, "@sigma_use_point");
    cJSON_DeleteItemFromObjectCaseSensitive(calib, "sigma_use_point");
    char *text = cJSON_Print(ui.root);
    writeFile(dir.path("ui.json"), text);
    // cJSON allocated this text, so it goes back through cJSON's own free, and only after it has
    // been written to the file.
    cJSON_free(text);

    ScriptedPrompts prompts;
    IQGroupFilter doc;
    JsonParser parser(&doc);
    parser.loadUIFile(dir.path("ui.json"));
    parser.loadIQFileWithScene(typedDataFile("typed_iq.json"), kNormalDay);
    ASSERT_TRUE(doc.iqLoaded);
    // The loader has to succeed first: the sync works on the current scene, whose key is set by
    // loading an IQ file.
    doc.SyncSceneToIQ(doc.currentScene.key);
    EXPECT_EQ(doc.GetElement(sigmaPath(0, 0, "sigma"))->doubleArray(), QVector<double>({1, 1, 1}));
}

// ---------------------------------------------------------------- refusals

struct RefusalCase
{
    const char *label;
    const char *line;
    std::function<void(TypedDocument &)> prepare;
};

class SaveRefusals : public ::testing::TestWithParam<RefusalCase>
{
};

// The target is filled before the save, so a save that opened or truncated it before checking its
// conditions would lose the old text. The log capture starts after prepare, which keeps messages
// from the preparation from satisfying the check.
TEST_P(SaveRefusals, KeepTheOldFile)
{
    const RefusalCase &c = GetParam();
    // With -1 no scene is loaded, so a case that needs one loads it itself; NoIqFile relies on
    // this and prepares nothing.
    TypedDocument t(-1);
    c.prepare(t);
    const QString target = t.dir.path("saved.json");
    writeFile(target, "old content\n");
    QtLogCapture log;
    EXPECT_FALSE(t.doc.SaveIQFile(target));
    EXPECT_TRUE(logHasAny(log, c.line)) << log.lines().join('\n').toStdString();
    EXPECT_EQ(readFile(target), QByteArray("old content\n"));
}

// A failed ASSERT returns from this helper only, not from the test that called it. The failure is
// still recorded, but the caller goes on.
void loadScene(TypedDocument &t, int index)
{
    t.parser.loadIQFileWithScene(typedDataFile("typed_iq.json"), index);
    ASSERT_TRUE(t.doc.iqLoaded);
}

INSTANTIATE_TEST_SUITE_P(
    IqSave, SaveRefusals,
    ::testing::Values(
        RefusalCase{"NoUiDescription", "UI file is empty!",
                    [](TypedDocument &t) {
                        cJSON_Delete(t.doc.jsonUI);
                        // Cleared so that the save meets a null description and not a pointer to
                        // the freed tree.
                        t.doc.jsonUI = nullptr;
                    }},
        RefusalCase{"NoIqFile", "IQ file is empty!", [](TypedDocument &) {}},
        RefusalCase{"FailedLoad", "IQ file is empty!",
                    [](TypedDocument &t) {
                        // A good load comes first so that the failed one has something to leave
                        // behind. The second text is valid JSON, but its sub scene holds no
                        // scene_isp member. The save must then be refused, not quietly write the
                        // scene from the first load.
                        loadScene(t, kNormalDay);
                        const QString broken = t.dir.path("broken.json");
                        writeFile(broken, R"({"main_scene":[{"name":"m","sub_scene":[{"name":"s"}]}]})");
                        t.parser.loadIQFileWithScene(broken, 0);
                        ASSERT_FALSE(t.doc.iqLoaded);
                    }},
        RefusalCase{"NoScenePath", "Scene name is empty!",
                    [](TypedDocument &t) {
                        loadScene(t, kNormalDay);
                        // The record and its node are still in place here; the empty path alone
                        // must stop the save.
                        t.doc.currentScene.path.clear();
                    }},
        RefusalCase{"KeyWithoutRecord", "Scene name is empty!",
                    [](TypedDocument &t) {
                        loadScene(t, kNormalDay);
                        // No entry in the scenes map has this key, so the lookup of the current
                        // scene finds nothing.
                        t.doc.currentScene.key = "nowhere: none";
                    }},
        RefusalCase{"RecordWithoutNode", "Scene name is empty!",
                    [](TypedDocument &t) {
                        loadScene(t, kNormalDay);
                        // The record is found here, but it points to no JSON, so there is nothing
                        // the save could replace.
                        t.doc.scenes[t.doc.currentScene.key].node = nullptr;
                    }}),
    [](const ::testing::TestParamInfo<RefusalCase> &info) { return std::string(info.param.label); });

// Covers two ways an open can fail: the name belongs to a directory, and the parent directory does
// not exist.
TEST(IqSave, UnwritableTargetsFailWithTheirLine)
{
    TypedDocument t;
    QDir(t.dir.path(".")).mkdir("taken");
    for (const QString &target : {t.dir.path("taken"), t.dir.path("absent/saved.json")}) {
        QtLogCapture log;
        EXPECT_FALSE(t.doc.SaveIQFile(target));
        EXPECT_TRUE(logHas(log, {"Can not open file: ", target})) << target.toStdString();
    }
    // A failed save must neither replace the directory with a file nor create the missing parent.
    EXPECT_TRUE(QFileInfo(t.dir.path("taken")).isDir());
    EXPECT_FALSE(QFileInfo::exists(t.dir.path("absent")));
}

// ---------------------------------------------------------------- saved file

// Every "<array>_len" number under node matches its array; returns how many.
int checkLengths(const cJSON *node, const std::string &where)
{
    // Walks the tree itself and does not reuse SyncLenMembers, so an error there can't hide in its
    // own check. For {"a":[1,2],"a_len":2} the result is 1. A null node gives 0, and mismatches
    // are reported without ending the walk.
    int checked = 0;
    for (const cJSON *m = node ? node->child : nullptr; m; m = m->next) {
        // Array items have no name, so the path shows "#" for them; it serves only the failure
        // message.
        const std::string path = where + "/" + (m->string ? m->string : "#");
        if (cJSON_IsArray(m)) {
            if (m->string) {
                const cJSON *length = cJSON_GetObjectItemCaseSensitive(node, (std::string(m->string) + "_len").c_str());
                if (cJSON_IsNumber(length)) {
                    EXPECT_EQ(length->valuedouble, cJSON_GetArraySize(m)) << path;
                    ++checked;
                }
            }
            for (const cJSON *item = m->child; item; item = item->next)
                if (cJSON_IsObject(item))
                    checked += checkLengths(item, path);
        } else if (cJSON_IsObject(m)) {
            checked += checkLengths(m, path);
        }
    }
    return checked;
}

// Bundles a document with the file it is saved to. Members are built in the order of their
// declaration, and target is made from the work directory inside t, so t has to stay above it.
struct Saved
{
    TypedDocument t;
    QString target;
    QByteArray bytes;
    explicit Saved(int scene) : t(scene), target(t.dir.path("saved.json")) {}
    bool save()
    {
        const bool ok = t.doc.SaveIQFile(target);
        // Read even when the save failed, so bytes then show what the target holds at that moment.
        bytes = readFile(target);
        return ok;
    }
};

// Round trip: a second document that starts without a scene loads the saved file and must print
// the same working tree as the one that wrote it.
TEST(IqSave, SavedFileReloadsToTheSameWorkingDocument)
{
    Saved s(kNormalDay);
    ASSERT_TRUE(s.save());
    TypedDocument fresh(-1);
    fresh.parser.loadIQFileWithScene(s.target, kNormalDay);
    ASSERT_TRUE(fresh.doc.iqLoaded);
    EXPECT_EQ(print(fresh.doc.jsonUI), print(s.t.doc.jsonUI));
    EXPECT_EQ(fresh.element("/typed/label")->stringValue(), QString::fromUtf8("caf\xc3\xa9"));
    // 4000000000 is above 2147483647, so a value that passed through a signed 32-bit integer on
    // the way would come back changed.
    EXPECT_EQ(fresh.element("/typed/u32v")->uintValue(), 4000000000u);
}

TEST(IqSave, SavedFileHoldsTheWorkingValuesAndTheRestOfTheLoadedFile)
{
    Saved s(kNormalDay);
    const uint16_t width = 4000;
    // The writes change the working document. At the end of the test the loaded document still has
    // the width 2592 while the saved file has 4000.
    ASSERT_TRUE(s.t.doc.WriteUIntValueToJsonIQ("/sensor_calib/resolution/width", &width));
    const uint16_t level = 9;
    ASSERT_TRUE(s.t.doc.WriteUIntValueToJsonIQ("/typed/u16v", &level));
    ASSERT_TRUE(s.save());

    JsonText saved(s.bytes);
    JsonText original(readFile(typedDataFile("typed_iq.json")));
    ASSERT_NE(saved.root, nullptr);
    for (const char *group : {"/sensor_calib", "/module_calib", "/sys_static_cfg"}) {
        cJSON *working = IQGroupFilter::GetJsonNode(group, s.t.doc.jsonUI);
        // The working group is copied by printing and parsing it, so that the lengths are
        // corrected in the copy. Correcting them in place would change the document under test.
        JsonText expected(print(working).c_str());
        IQGroupFilter::SyncLenMembers(expected.root);
        EXPECT_EQ(print(saved.at(group)), print(expected.root)) << group;
    }
    EXPECT_EQ(saved.at("/sensor_calib/resolution/width")->valuedouble, 4000.0);
    EXPECT_EQ(saved.at("/sys_static_cfg/cfg/table_len")->valuedouble, 3.0);
    EXPECT_EQ(saved.at("/main_scene/0/sub_scene/0/scene_isp21/typed/u16v")->valuedouble, 9.0);
    EXPECT_EQ(saved.at("/main_scene/0/sub_scene/0/scene_isp21/typed/items_len")->valuedouble, 3.0);
    // The curve here is the constant 5, so seventeen fives in the file show that the save computes
    // the tables before it writes.
    EXPECT_EQ(print(saved.at("/main_scene/0/sub_scene/0/scene_isp21/ynr_v3/CalibPara/Setting/0/Calib_ISO/0/sigma")),
              "[5,5,5,5,5,5,5,5,5,5,5,5,5,5,5,5,5]");
    // A count of zero would pass each length check without testing anything, so the walk must have
    // found more than ten.
    EXPECT_GT(checkLengths(saved.root, ""), 10);

    // Other scenes and members the loaders do not read come back as they were.
    EXPECT_EQ(print(saved.at("/main_scene/1")), print(original.at("/main_scene/1")));
    EXPECT_EQ(print(saved.at("/extra")), print(original.at("/extra")));
    EXPECT_EQ(print(saved.at("/version")), print(original.at("/version")));
    EXPECT_EQ(print(saved.at("/main_scene/0/name")), "\"normal\"");

    // The loaded document keeps its own top groups.
    EXPECT_EQ(IQGroupFilter::GetJsonNode("/sensor_calib/resolution/width", s.t.doc.jsonIQ)->valuedouble, 2592.0);
}

TEST(IqSave, SavedFileIsUtf8WithTabsAndLineFeedsAndNoTemporaryFile)
{
    Saved s(kNormalDay);
    ASSERT_TRUE(s.save());
    // Pins the layout byte for byte: a tab after each colon, tabs for indenting and single line
    // feeds, with the members in this order.
    EXPECT_TRUE(s.bytes.startsWith("{\n\t\"version\":\t\"v1\",\n\t\"main_scene\":\t[{\n"));
    EXPECT_TRUE(s.bytes.contains("\"label\":\t\"caf\xc3\xa9\""));
    EXPECT_FALSE(s.bytes.contains('\r'));
    // 0xE9 is the one-byte Latin-1 form of the same letter; the file must hold only the two-byte
    // UTF-8 form checked above.
    EXPECT_FALSE(s.bytes.contains("caf\xe9\""));
    // Hidden files are listed too, so a temporary file with a leading dot would also be noticed.
    const QStringList files = QDir(s.t.dir.path(".")).entryList(QDir::Files | QDir::Hidden);
    for (const QString &file : files)
        EXPECT_TRUE(file == "saved.json" || file == "Write.json") << file.toStdString();
}

// The working document holds the full parameter tree, but the save writes only what the scene's
// record lists in paramPaths. Here that leaves u16v and f32a with its length, and ynr_v3 is
// absent. The sibling sub scene and the other main scene must print exactly as in the input.
TEST(IqSave, LaterSubSceneKeepsOnlyItsOwnParameters)
{
    Saved s(kHdrDark);
    ASSERT_EQ(s.t.doc.currentScene.key, "hdr: dark");
    ASSERT_TRUE(s.save());
    JsonText saved(s.bytes);
    JsonText original(readFile(typedDataFile("typed_iq.json")));
    EXPECT_EQ(print(saved.at("/main_scene/1/sub_scene/1/scene_isp21")),
              R"({"typed":{"u16v":7,"f32a":[0.5,0.5,0.5,0.5,0.5,0.5,0.5,0.5,0.5,0.5,0.5,0.5,0.5,0.5,0.5,0.5,0.5],"f32a_len":17}})");
    EXPECT_EQ(print(saved.at("/main_scene/1/sub_scene/1/name")), "\"dark\"");
    EXPECT_EQ(print(saved.at("/main_scene/0")), print(original.at("/main_scene/0")));
    EXPECT_EQ(print(saved.at("/main_scene/1/sub_scene/0")), print(original.at("/main_scene/1/sub_scene/0")));

    // The caller widens the scene's own parameters through its record.
    s.t.doc.scenes[s.t.doc.currentScene.key].paramPaths << "/ynr_v3/CalibPara";
    ASSERT_TRUE(s.save());
    JsonText widened(s.bytes);
    cJSON *ynr = widened.at("/main_scene/1/sub_scene/1/scene_isp21/ynr_v3");
    // Fatal, because the two checks below look inside this node.
    ASSERT_NE(ynr, nullptr);
    EXPECT_NE(cJSON_GetObjectItemCaseSensitive(ynr, "CalibPara"), nullptr);
    // Only the path that was added may appear, not the other members of ynr_v3.
    EXPECT_EQ(cJSON_GetArraySize(ynr), 1);
}

TEST(IqSave, SaveReplacesTheSceneInTheLoadedDocument)
{
    Saved s(kHdrDark);
    ASSERT_TRUE(s.save());
    cJSON *scene = s.t.doc.scenes.value("hdr: dark").node;
    ASSERT_NE(scene, nullptr);
    // The record's node and the node in the loaded tree must be the same object. If a save
    // replaced one without the other, the record would point outside the tree, and the next save
    // would work on the wrong node.
    EXPECT_EQ(IQGroupFilter::GetJsonNode("/main_scene/1/sub_scene/1", s.t.doc.jsonIQ), scene);
    cJSON *typed = IQGroupFilter::GetJsonNode("/scene_isp21/typed", scene);
    // The loaded scene is cut down just like the file: u16v, f32a and f32a_len remain.
    EXPECT_EQ(cJSON_GetArraySize(typed), 3);
    EXPECT_EQ(IQGroupFilter::GetJsonNode("/scene_isp21/ynr_v3", scene), nullptr);
}

} // namespace

namespace {

// A save both updates the loaded scene and writes the file, so a failed write must not leave the
// first half done. The loaded tree is compared by its print, and the record must still point into
// it.
TEST(IqSave, AFailedWriteLeavesTheLoadedDocumentAsItWas)
{
    Saved s(kHdrDark);
    // The edit is made in the working document only, which is why the print taken next does not
    // contain 99.
    s.t.element("/typed/u16v")->setUIntValue(99);
    const std::string before = print(s.t.doc.jsonIQ);
    // A directory with the target's name makes the open fail.
    QDir(s.t.dir.path(".")).mkdir("taken");
    EXPECT_FALSE(s.t.doc.SaveIQFile(s.t.dir.path("taken")));
    EXPECT_EQ(print(s.t.doc.jsonIQ), before) << "the edit stays out of the loaded scene";
    EXPECT_EQ(s.t.doc.scenes.value("hdr: dark").node, IQGroupFilter::GetJsonNode("/main_scene/1/sub_scene/1", s.t.doc.jsonIQ));

    // A later save still writes the edit.
    ASSERT_TRUE(s.save());
    JsonText saved(s.bytes);
    EXPECT_EQ(print(saved.at("/main_scene/1/sub_scene/1/scene_isp21/typed/u16v")), "99");
}

} // namespace

// Patches: element edits with undo/redo pairs, node patch builders and the "Write.json" dump.
#include "iqtest_util.h"

#include <functional>

using namespace iqtest;

namespace {

// Every member with an "@" sibling takes its attributes from it. Loading replaces the placeholder
// values with the defaults, which is why later cases see x as 3 and arr as [1,2,3]. c_len sits
// beside an array c, while e_len has no e, and the builders treat the two differently.
const char *kUi = R"({"main_scene":[{"name":"n","sub_scene":[{"name":"s","scene_isp21":{
  "@g":"type='struct'", "g":{
     "@b":"type='u8', default='2'", "b":0,
     "@a":"type='string', default='txt'", "a":"",
     "@c":"type='u8', size='[1 2]', default='[1 2]'", "c":[0,0],
     "c_len":2,
     "@d":"type='bool'", "d":true,
     "e_len":4,
     "@x":"type='s32', default='3'", "x":0,
     "@arr":"type='u8', size='[1 3]', dynamic='3', default='[1 2 3]'", "arr":[0],
     "@h":"type='u8', hide='1', default='9'", "h":0,
     "@sub":"type='struct'", "sub":{"@y":"type='f32', default='0.5'", "y":0},
     "@l":"type='struct_list'", "l":[{"@v":"type='u8', default='1'","v":0},{"@v":"type='u8', default='2'","v":0}]},
  "@n":"type='struct'", "n":{"@n0":"type='f64'","n0":0,"@n1":"type='f64'","n1":0,"@n2":"type='f64'","n2":0,"@n3":"type='f64'","n3":0}
  }}]}],
 "uapi":[{"@ctl":"type='struct'","ctl":{"@on":"type='bool'","on":0}}]})";

struct PatchFixture
{
    WorkDir dir;
    IQGroupFilter doc;
    // Declared after doc because it is initialised with doc's address and must be destroyed first.
    JsonParser parser{&doc};
    cJSON *sceneShadow = nullptr;
    cJSON *rootShadow = nullptr;
    QStringList signalled;
    PatchFixture()
    {
        // Loading must come before the copies, so that both shadows already hold the defaults and
        // an untouched element yields an empty patch.
        loadUi(parser, dir.path("."), kUi);
        sceneShadow = cJSON_Duplicate(doc.rootGroup->jsonRoot, 1);
        // /uapi lies outside the scene tree, so edits there need a baseline copied from the whole
        // UI document.
        rootShadow = cJSON_Duplicate(doc.jsonUI, 1);
        QObject::connect(&doc, &IQGroupFilter::signalUpdateUndoRedoList,
                         [this](const QString &tag) { signalled << tag; });
    }
    ~PatchFixture()
    {
        // The duplicates are deep copies independent of doc, so the fixture has to free them
        // itself.
        cJSON_Delete(sceneShadow);
        cJSON_Delete(rootShadow);
    }
    IQElement *element(const char *path) { return doc.GetElement(path); }
    IQGroup *group(const char *path) { return static_cast<IQGroup *>(doc.GetObject(path)); }
};

// Takes ownership of the patch and frees it after printing, so the caller must not touch it again.
// A null patch gives "<null>".
std::string printed(cJSON *patch)
{
    std::string s = print(patch);
    cJSON_Delete(patch);
    return s;
}

// One row edits a freshly loaded document, asks for the patch of tag, and states the text expected
// on each side.
struct EditCase
{
    const char *name;
    const char *tag;
    // Runs after the shadows were copied, so its change is the only difference from the baseline.
    std::function<void(PatchFixture &)> edit;
    const char *forward;  // "<null>" for no result
    const char *reverse;  // recorded undo entry, or null when nothing is recorded
    // Text of the tag's node in the baseline after the call; null skips that check.
    const char *baselineAfter;
};

// GoogleTest finds this by argument lookup and shows the case name instead of the raw bytes of the
// struct.
void PrintTo(const EditCase &c, std::ostream *os) { *os << c.name; }

class GeneratePatchEdits : public ::testing::TestWithParam<EditCase>
{
};

TEST_P(GeneratePatchEdits, ForwardReverseAndBaseline)
{
    const EditCase &c = GetParam();
    PatchFixture f;
    c.edit(f);
    const bool uapi = QString(c.tag).startsWith("/uapi/");
    cJSON *baseline = uapi ? f.rootShadow : f.sceneShadow;
    // Capture starts after loading and editing, so their messages cannot satisfy the check for the
    // missing node.
    QtLogCapture log;
    cJSON *forward = f.doc.GeneratePatch(c.tag, baseline);
    const std::string forwardText = print(forward);
    EXPECT_EQ(forwardText, c.forward);
    if (c.reverse) {
        // Fatal assertions, because at(0) below needs a list that is not empty.
        ASSERT_EQ(f.doc.undoPatches.size(), 1);
        ASSERT_EQ(f.doc.redoPatches.size(), 1);
        EXPECT_EQ(print(f.doc.undoPatches.at(0)), c.reverse);
        EXPECT_EQ(print(f.doc.redoPatches.at(0)), forwardText);
        EXPECT_EQ(f.signalled, QStringList({c.tag}));
    } else {
        EXPECT_TRUE(f.doc.undoPatches.isEmpty());
        EXPECT_TRUE(f.doc.redoPatches.isEmpty());
        EXPECT_TRUE(f.signalled.isEmpty());
    }
    // An empty patch "[]" is still a result and is dumped; only a null one skips the file. The
    // dump uses the formatted cJSON_Print layout, unlike the compact text in the table.
    if (forward) {
        char *expected = cJSON_Print(forward);
        EXPECT_EQ(readFile("Write.json").toStdString(), std::string(expected));
        EXPECT_FALSE(QFile::exists("Write.json.part"));
        cJSON_free(expected);
    } else {
        EXPECT_TRUE(log.contains(QString("Can not find node: ") + c.tag));
    }
    // GeneratePatch also moves the baseline forward, so the next edit is compared with this one:
    // in the scalar case the baseline reads 4 afterwards, not 3.
    if (c.baselineAfter)
        EXPECT_EQ(print(IQGroupFilter::GetJsonNode(c.tag, baseline)), c.baselineAfter);
    cJSON_Delete(forward);
}

// In arrayShrinks, [1,2,3] becomes [1,5]: index 0 matches, index 1 is replaced and index 2
// removed. The reverse restores 2 and appends 3 through "-", the JSON Pointer token for the end of
// an array. An object tag such as /g/sub still yields a patch and updates the baseline, but
// records no undo entry and sends no signal.
INSTANTIATE_TEST_SUITE_P(
    Table, GeneratePatchEdits,
    ::testing::Values(
        EditCase{"scalar", "/g/x", [](PatchFixture &f) { f.element("/g/x")->setIntValue(4); },
                 R"([{"op":"replace","path":"/g/x","value":4}])", R"([{"op":"replace","path":"/g/x","value":3}])", "4"},
        EditCase{"arrayShrinks", "/g/arr", [](PatchFixture &f) { f.element("/g/arr")->setUIntArray({1, 5}); },
                 R"([{"op":"replace","path":"/g/arr/1","value":5},{"op":"remove","path":"/g/arr/2"}])",
                 R"([{"op":"replace","path":"/g/arr/1","value":2},{"op":"add","path":"/g/arr/-","value":3}])", "[1,5]"},
        EditCase{"noChange", "/g/x", [](PatchFixture &) {}, "[]", nullptr, "3"},
        EditCase{"objectNotRecorded", "/g/sub", [](PatchFixture &f) { f.element("/g/sub/y")->setDoubleValue(2); },
                 R"([{"op":"replace","path":"/g/sub/y","value":2}])", nullptr, R"({"y":2})"},
        EditCase{"missingTag", "/g/nothere", [](PatchFixture &) {}, "<null>", nullptr, nullptr},
        EditCase{"uapiInWorkingDocument", "/uapi/0/ctl/on", [](PatchFixture &f) { f.element("/uapi/0/ctl/on")->setBoolValue(true); },
                 R"([{"op":"replace","path":"/uapi/0/ctl/on","value":1}])",
                 R"([{"op":"replace","path":"/uapi/0/ctl/on","value":0}])", "1"}),
    [](const ::testing::TestParamInfo<EditCase> &info) { return std::string(info.param.name); });

TEST(GeneratePatch, MemberOrderSurvivesEdits)
{
    PatchFixture f;
    f.element("/g/x")->setIntValue(8);
    cJSON_Delete(f.doc.GeneratePatch("/g/x", f.sceneShadow));
    f.element("/g/arr")->setUIntArray({9});
    cJSON_Delete(f.doc.GeneratePatch("/g/arr", f.sceneShadow));
    std::string keys;
    for (cJSON *m = node(f.doc, "/g")->child; m; m = m->next)
        keys += std::string(m->string) + " ";
    // Members must keep the order of kUi, even though the builders' patches come out sorted by
    // key.
    EXPECT_EQ(keys, "b a c c_len d e_len x arr h sub l ");
    // Printing follows member order, so this compares order as well as values between document and
    // baseline.
    EXPECT_EQ(print(node(f.doc, "/g")), print(IQGroupFilter::GetJsonNode("/g", f.sceneShadow)));
    EXPECT_EQ(f.doc.undoPatches.size(), 2);
    f.doc.clearUndoRedo();
    EXPECT_TRUE(f.doc.undoPatches.isEmpty());
    EXPECT_TRUE(f.doc.redoPatches.isEmpty());
}

TEST(ApplyNodePatch, BringsTargetToSource)
{
    PatchFixture f;
    f.element("/g/x")->setIntValue(11);
    // The source tree comes first and the target second. The target is changed in place and the
    // applied patch is returned for the caller to free, without an undo entry.
    cJSON *patch = f.doc.ApplyNodePatch("/g/x", f.doc.rootGroup->jsonRoot, f.sceneShadow);
    EXPECT_EQ(print(patch), R"([{"op":"replace","path":"/g/x","value":11}])");
    EXPECT_EQ(print(IQGroupFilter::GetJsonNode("/g/x", f.sceneShadow)), "11");
    EXPECT_TRUE(f.doc.undoPatches.isEmpty());
    cJSON_Delete(patch);
    QtLogCapture log;
    EXPECT_EQ(f.doc.ApplyNodePatch("/g/none", f.doc.rootGroup->jsonRoot, f.sceneShadow), nullptr);
    EXPECT_TRUE(log.contains("Can not find node pOldRoot: /g/none"));
}

// One row names a node by path, the builder to run on it and the compact patch text expected.
struct BuilderCase
{
    const char *name;
    const char *path;
    std::function<cJSON *(IQObject *)> build;
    const char *expected;
};

void PrintTo(const BuilderCase &c, std::ostream *os) { *os << c.name; }

class NodeBuilders : public ::testing::TestWithParam<BuilderCase>
{
};

TEST_P(NodeBuilders, Patch)
{
    const BuilderCase &c = GetParam();
    PatchFixture f;
    // With n0 left at 0, these cover zero, a negative integer, a negative fraction and a very
    // large value, none of which may be dropped or altered.
    f.element("/n/n1")->setDoubleValue(-1);
    f.element("/n/n2")->setDoubleValue(-1.5);
    f.element("/n/n3")->setDoubleValue(1e300);
    IQObject *n = f.doc.GetObject(c.path);
    // Fatal, since the builders dereference the object.
    ASSERT_NE(n, nullptr);
    cJSON *patch = c.build(n);
    // The dump has to be compared first, because printed() below frees the patch.
    if (patch) {
        char *expected = cJSON_Print(patch);
        EXPECT_EQ(readFile("Write.json").toStdString(), std::string(expected));
        cJSON_free(expected);
    }
    EXPECT_EQ(printed(patch), c.expected);
}

// These wrappers give the three builders one signature for the table. childReplace casts without
// checking, so its rows must name a group.
cJSON *replace(IQObject *n) { return n->createReplacePatch(); }
cJSON *childReplace(IQObject *n) { return static_cast<IQGroup *>(n)->createChildReplacePatch(); }
cJSON *add(IQObject *n) { return n->createAddPatch(); }

// Within /g, scalars become "replace" and arrays a single "add" of the whole value, while struct
// list members are addressed by index, as in /g/l/0/v. The hidden h, the boolean d and both _len
// members stay out. The child variant also omits what lies below l and sub. Asked for directly, h
// is still emitted, and createAddPatch on a single member produces a "replace".
INSTANTIATE_TEST_SUITE_P(
    Table, NodeBuilders,
    ::testing::Values(
        BuilderCase{"replaceGroup", "/g", replace,
                    R"([{"op":"replace","path":"/g/a","value":"txt"},{"op":"add","path":"/g/arr","value":[1,2,3]},)"
                    R"({"op":"replace","path":"/g/b","value":2},{"op":"add","path":"/g/c","value":[1,2]},)"
                    R"({"op":"replace","path":"/g/l/0/v","value":1},{"op":"replace","path":"/g/l/1/v","value":2},)"
                    R"({"op":"replace","path":"/g/sub/y","value":0.5},{"op":"replace","path":"/g/x","value":3}])"},
        BuilderCase{"childReplaceOwnMembersOnly", "/g", childReplace,
                    R"([{"op":"replace","path":"/g/a","value":"txt"},{"op":"add","path":"/g/arr","value":[1,2,3]},)"
                    R"({"op":"replace","path":"/g/b","value":2},{"op":"add","path":"/g/c","value":[1,2]},)"
                    R"({"op":"replace","path":"/g/x","value":3}])"},
        BuilderCase{"everyNumber", "/n", replace,
                    R"([{"op":"replace","path":"/n/n0","value":0},{"op":"replace","path":"/n/n1","value":-1},)"
                    R"({"op":"replace","path":"/n/n2","value":-1.5},{"op":"replace","path":"/n/n3","value":1e+300}])"},
        BuilderCase{"addObjectIncludesHidden", "/g/sub", add, R"([{"op":"add","path":"/g/sub/y","value":0.5}])"},
        BuilderCase{"addArrayIsOneReplace", "/g/c", add, R"([{"op":"replace","path":"/g/c","value":[1,2]}])"},
        BuilderCase{"addHiddenMember", "/g/h", add, R"([{"op":"replace","path":"/g/h","value":9}])"}),
    [](const ::testing::TestParamInfo<BuilderCase> &info) { return std::string(info.param.name); });

// Built from the root, paths start at /g with nothing in front, and h and e_len appear although
// the same builder on /g leaves them out. c_len is absent in both.
TEST(NodeBuilders, RootPathIsNeitherPrefixedNorFiltered)
{
    PatchFixture f;
    cJSON *patch = f.doc.rootGroup->createReplacePatch();
    const std::string text = printed(patch);
    EXPECT_NE(text.find(R"({"op":"replace","path":"/g/h","value":9})"), std::string::npos);
    EXPECT_NE(text.find(R"({"op":"replace","path":"/g/e_len","value":4})"), std::string::npos);
    EXPECT_EQ(text.find("/g/c_len"), std::string::npos);
}

TEST(NodeBuilders, MissingOrEmptyNodes)
{
    PatchFixture f;
    QtLogCapture log;
    // A separate object, so its path can be pointed elsewhere without changing the one doc holds.
    IQGroup view(*f.doc.GetObject("/g"));
    view.fullPath = "/g/gone";
    EXPECT_EQ(view.createReplacePatch(), nullptr);
    EXPECT_EQ(view.createAddPatch(), nullptr);
    // One message from each of the two builders.
    EXPECT_EQ(log.count("pNode is empty!"), 2);
    // The tree owns the new object from here on. The node now exists but has no children, which is
    // a different failure from a path that resolves to nothing.
    cJSON_AddItemToObject(node(f.doc, "/g"), "empty", cJSON_CreateObject());
    view.fullPath = "/g/empty";
    EXPECT_EQ(view.createChildReplacePatch(), nullptr);
    EXPECT_TRUE(log.contains("pNode has no child!"));
}

} // namespace

// The document: node creation, lookups, flattening, module tree and UI loading.
#include "iqtest_util.h"

#include "prompts.h"

#include <QTreeWidget>

#include <cstring>
#include <thread>
#include <vector>

using namespace iqtest;

namespace {

// Builds an attribute from a named cJSON string, the form it has in a description. The node is
// deleted before the return, so callers depend on JsonAttr holding its own copy of the text.
JsonAttr attrOf(const char *attributes, const char *name)
{
    cJSON *n = cJSON_CreateString(attributes);
    // cJSON_Delete frees the name with cJSON's allocator, so it must come from cJSON_malloc; the
    // extra byte is for the terminating zero.
    n->string = static_cast<char *>(cJSON_malloc(strlen(name) + 1));
    strcpy(n->string, name);
    JsonAttr a(n);
    cJSON_Delete(n);
    return a;
}

// The root can be added once, and a second "/" is refused with the old root kept. Directly below
// the root only groups are accepted: the u8 at /x fails while the struct at /a succeeds and can
// then be found by its bare name.
TEST(AddObject, RootOnceAndTopLayerRules)
{
    IQGroupFilter doc;
    QtLogCapture log;
    EXPECT_TRUE(doc.AddObject("/", attrOf("type='struct'", "@"), nullptr));
    ASSERT_NE(doc.rootGroup, nullptr);
    EXPECT_EQ(doc.GetObject("/"), doc.rootGroup);
    EXPECT_FALSE(doc.AddObject("/", attrOf("type='struct'", "@"), nullptr));
    EXPECT_TRUE(log.contains("full path is empty!"));
    EXPECT_FALSE(doc.AddObject("/x", attrOf("type='u8'", "@x"), nullptr));
    EXPECT_TRUE(log.contains("element can not be at the top layer!"));
    EXPECT_TRUE(doc.AddObject("/a", attrOf("type='struct'", "@a"), nullptr));
    EXPECT_EQ(doc.FindTopGroup("a"), doc.GetObject("/a"));
    EXPECT_EQ(doc.FindTopGroup("b"), nullptr);
}

// Parents are looked up by path first and, if that fails, by walking down from the top group. Both
// ways are tried here, followed by the paths that must be refused.
TEST(AddObject, ParentsByPathAndByWalk)
{
    IQGroupFilter doc;
    doc.AddObject("/", attrOf("type='struct'", "@"), nullptr);
    doc.AddObject("/a", attrOf("type='struct'", "@a"), nullptr);
    ASSERT_TRUE(doc.AddObject("/a/list", attrOf("type='struct_list'", "@list"), nullptr));
    // The number in the path selects a list item, and the item comes into being with its first
    // member. After /0/c and /1/c the list has two items with one object each, without either
    // having been added on its own.
    ASSERT_TRUE(doc.AddObject("/a/list/0/c", attrOf("type='u8'", "@c"), nullptr));
    ASSERT_TRUE(doc.AddObject("/a/list/1/c", attrOf("type='u8'", "@c"), nullptr));
    auto *list = doc.GetGroupArray("/a/list");
    ASSERT_EQ(list->items.size(), 2);
    EXPECT_EQ(list->items.at(1).at(0), doc.GetObject("/a/list/1/c"));

    // A parent missing from the map is found by walking down from the top group.
    ASSERT_TRUE(doc.AddObject("/a/b", attrOf("type='struct'", "@b"), nullptr));
    IQObject *b = doc.GetObject("/a/b");
    // Only the map entry is removed. The group is still a child of /a, so the walk can reach it
    // and the new element must land in the same object.
    doc.pathMap.remove("/a/b");
    ASSERT_TRUE(doc.AddObject("/a/b/x", attrOf("type='s8'", "@x"), nullptr));
    EXPECT_EQ(b->children.size(), 1);
    // Put back so that the map is complete again for the failing cases below.
    doc.pathMap.insert("/a/b", b);

    QtLogCapture log;
    // These three fail for different reasons: a group is missing below a known top group, the top
    // group itself is unknown, and the parent exists but is an element, which can't have children.
    EXPECT_FALSE(doc.AddObject("/a/nothere/x", attrOf("type='s8'", "@x"), nullptr));
    EXPECT_TRUE(log.contains("Can not find group: nothere"));
    EXPECT_FALSE(doc.AddObject("/zz/q/x", attrOf("type='s8'", "@x"), nullptr));
    EXPECT_FALSE(doc.AddObject("/a/b/x/y", attrOf("type='s8'", "@y"), nullptr));
    EXPECT_TRUE(log.contains("pGroup can not be a element! /a/b/x"));
}

// The last part of /uapi/0 is a number, yet it names a registered group and not an item of a list.
// The map entry has to win over the index reading, so that /uapi/0/g becomes its child.
TEST(AddObject, UapiParentIsItemZeroGroup)
{
    IQGroupFilter doc;
    // The registry adopts the group, while the map only points to it; both are set up by hand
    // because AddObject is not used for this parent.
    auto *uapi = doc.registry.adopt(new IQGroup("/uapi/0", attrOf("type='struct'", "@uapi0"), nullptr, &doc.registry));
    doc.pathMap.insert("/uapi/0", uapi);
    EXPECT_TRUE(doc.AddObject("/uapi/0/g", attrOf("type='struct'", "@g"), nullptr));
    EXPECT_EQ(uapi->children.size(), 1);
}

// The whole text must be digits, so "1a" and "-1" give -1, and leading zeros are accepted. An
// empty text gives 0, which a caller can't tell from a real index 0. 99999999999 does not fit an
// int and gives -1 instead of a wrapped value.
TEST(Lookups, ParseIndexTable)
{
    const struct
    {
        const char *text;
        int value;
    } rows[] = {{"12", 12}, {"1a", -1}, {"", 0}, {"-1", -1}, {"007", 7}, {"99999999999", -1}};
    for (const auto &r : rows)
        EXPECT_EQ(IQGroupFilter::ParseIndex(r.text), r.value) << r.text;
}

// Reading a Qt map with operator[] inserts an empty entry for an absent key. The size is compared
// to show that the lookups don't do this, since such an entry would later look like a registered
// path.
TEST(Lookups, UnregisteredPathGivesNullWithoutNewEntry)
{
    IQGroupFilter doc;
    doc.AddObject("/", attrOf("type='struct'", "@"), nullptr);
    doc.AddObject("/a", attrOf("type='struct'", "@a"), nullptr);
    const int size = doc.pathMap.size();
    EXPECT_EQ(doc.GetElement("/nope"), nullptr);
    EXPECT_EQ(doc.FindObject("/nope"), nullptr);
    EXPECT_EQ(doc.pathMap.size(), size);
    doc.AddObject("/a/x", attrOf("type='u8'", "@x"), nullptr);
    doc.AddObject("/a/l", attrOf("type='struct_list'", "@l"), nullptr);
    // The typed getters return the same object as the untyped ones when the kind fits.
    EXPECT_EQ(static_cast<IQObject *>(doc.GetElement("/a/x")), doc.GetObject("/a/x"));
    EXPECT_EQ(static_cast<IQObject *>(doc.GetGroupArray("/a/l")), doc.FindObject("/a/l"));
    // A node of another kind is never handed out under a wrong type.
    EXPECT_EQ(doc.GetElement("/a"), nullptr);
    EXPECT_EQ(doc.GetGroupArray("/a/x"), nullptr);
}

// The node is found by a name that contains "scene_isp", not by one full name: a suffix as in
// scene_isp30 and a prefix as in my_scene_isp both match. The result belongs to the scene, so it
// is compared before the scene is deleted.
TEST(Lookups, FindSceneIspNode)
{
    cJSON *scene = cJSON_Parse(R"({"name":"x","scene_isp30":{"a":1}})");
    EXPECT_EQ(IQGroupFilter::FindSceneIspNode(scene), cJSON_GetObjectItem(scene, "scene_isp30"));
    cJSON_Delete(scene);
    scene = cJSON_Parse(R"({"name":"x","my_scene_isp":{}})");
    EXPECT_EQ(IQGroupFilter::FindSceneIspNode(scene), cJSON_GetObjectItem(scene, "my_scene_isp"));
    cJSON_Delete(scene);
    QtLogCapture log;
    EXPECT_EQ(IQGroupFilter::FindSceneIspNode(nullptr), nullptr);
    EXPECT_TRUE(log.contains("(IQFile): Can not find node: /main_scene/0/sub_scene/0/scene_isp*"));
}

// Group b holds another struct c, to show prefixes of two levels. Both t and the list's tt carry a
// ui_module, which makes the two flatten methods differ: t stays whole in its group, while tt is
// opened inside its item.
const char *kFlattenUi = R"({"main_scene":[{"name":"n","sub_scene":[{"name":"s","scene_isp21":{
  "@g":"type='struct', alias='G'", "g":{
    "@a":"type='u8', alias='A'", "a":0,
    "@b":"type='struct', alias='B'", "b":{
       "@x":"type='u8', alias='X'", "x":0,
       "@c":"type='struct', alias='C'", "c":{"@y":"type='u8', alias='Y'", "y":0}},
    "@t":"type='struct', alias='T', ui_module='array_table_ui'", "t":{"@z":"type='u8', alias='Z'", "z":0},
    "@l":"type='struct_list', alias='L'", "l":[{"@s":"type='struct', alias='S'", "s":{"@q":"type='u8', alias='Q'", "q":0},
                                                "@tt":"type='struct', alias='TT', ui_module='curve_ui'", "tt":{"@r":"type='u8', alias='R'", "r":0},
                                                "@e":"type='f32', alias='E'", "e":0},
                                               {"@s":"type='struct', alias='S'", "s":{"@q":"type='u8', alias='Q'", "q":0},
                                                "@tt":"type='struct', alias='TT', ui_module='curve_ui'", "tt":{"@r":"type='u8', alias='R'", "r":0},
                                                "@e":"type='f32', alias='E'", "e":0}]
  }}}]}]})";

// Keeps the order of the nodes, so comparing the result also checks the order of the view.
QStringList aliases(const QList<IQObject *> &nodes)
{
    QStringList out;
    for (IQObject *n : nodes)
        out << n->jsonAttr.alias();
    return out;
}

// A view is a copy of the group whose children are replaced by the flattened list. Plain structs
// give way to their members with the struct's alias in front, as in B.C.Y, while a struct with its
// own ui_module and a list stay single entries.
TEST(Flatten, InlinesStructsAndPrefixesOnce)
{
    WorkDir dir;
    IQGroupFilter doc;
    JsonParser parser(&doc);
    loadUi(parser, dir.path("."), kFlattenUi);
    auto *g = static_cast<IQGroup *>(doc.GetObject("/g"));
    ASSERT_NE(g, nullptr);
    const int mapSize = doc.pathMap.size();
    // The prefix is stored on the shared nodes and not in the view, so the second round would show
    // B.B.X if it were applied again.
    for (int round = 0; round < 2; ++round) {
        IQGroup view(*g);
        doc.FlattenGroup(g, &view);
        EXPECT_EQ(aliases(view.children), QStringList({"A", "B.X", "B.C.Y", "T", "L"})) << round;
        EXPECT_EQ(view.children.at(3), doc.GetObject("/g/t"));
    }
    // Views must not add or remove registered paths, and the alias without its prefix must still
    // be available.
    EXPECT_EQ(doc.pathMap.size(), mapSize);
    EXPECT_EQ(doc.GetObject("/g/b/x")->jsonAttr.baseAlias(), "X");
    expectConsistent(doc);
}

// Four threads flatten the same group 50 times each. Each has its own view, but the prefixes are
// written to nodes they all share, so an unguarded check could add a prefix twice.
TEST(Flatten, ConcurrentCallsPrefixOnce)
{
    WorkDir dir;
    IQGroupFilter doc;
    JsonParser parser(&doc);
    loadUi(parser, dir.path("."), kFlattenUi);
    auto *g = static_cast<IQGroup *>(doc.GetObject("/g"));
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t)
        workers.emplace_back([&] {
            for (int k = 0; k < 50; ++k) {
                IQGroup view(*g);
                doc.FlattenGroup(g, &view);
            }
        });
    // Joined before the aliases are read, and before doc and g, which the threads use by
    // reference, go out of scope.
    for (auto &w : workers)
        w.join();
    EXPECT_EQ(doc.GetObject("/g/b/c/y")->jsonAttr.alias(), "B.C.Y");
    EXPECT_EQ(doc.GetObject("/g/b/x")->jsonAttr.alias(), "B.X");
}

// Unlike in a plain group, every struct in an item is opened, even one with a ui_module: tt turns
// into TT.R here.
TEST(Flatten, GroupArrayItemsInlineEveryStruct)
{
    WorkDir dir;
    IQGroupFilter doc;
    JsonParser parser(&doc);
    loadUi(parser, dir.path("."), kFlattenUi);
    IQGroupArray *l = doc.GetGroupArray("/g/l");
    IQGroupArray view(*l);
    doc.FlattenGroupArray(l, &view);
    ASSERT_EQ(view.items.size(), 2);
    EXPECT_EQ(aliases(view.items.at(1)), QStringList({"S.Q", "TT.R", "E"}));
    // The view holds the document's own nodes, so an edit made through it reaches the document.
    EXPECT_EQ(view.items.at(1).at(0), doc.GetObject("/g/l/1/s/q"));
    expectConsistent(doc);
}

const char *kTreeUi = R"({"main_scene":[{"name":"n","sub_scene":[{"name":"s","scene_isp21":{
  "@ae":"type='struct', alias='AE'", "ae":{"@x":"type='u8'", "x":0, "@sub":"type='struct', alias='Sub'", "sub":{"@y":"type='u8'","y":0},
        "@hid":"type='struct', alias='Hid', hide='1'", "hid":{"@y":"type='u8'","y":0},
        "@lst":"type='struct_list', alias='Lst'", "lst":[{"@v":"type='u8'","v":0}]},
  "@wb_v21":"type='struct', alias='WB'", "wb_v21":{"@autoPara":"type='struct', alias='Auto'", "autoPara":{"@k":"type='u8'","k":0}},
  "@secret":"type='struct', alias='Secret', hide='1'", "secret":{"@k":"type='u8'","k":0}
  }}]}],
  "sys_static_cfg":{"@cfg":"type='struct', alias='Cfg'","cfg":{"@k":"type='u8'","k":0}}})";

// The tree shows groups and lists, not elements, and leaves out hidden ones: of the members of ae
// only Sub and Lst remain. The alias map leads from the shown path back to the node path, so it
// must not contain a hidden group either.
TEST(ModuleTree, SkipsHiddenAndAddsWpcAdjust)
{
    WorkDir dir;
    IQGroupFilter doc;
    JsonParser parser(&doc);
    loadUi(parser, dir.path("."), kTreeUi);
    QTreeWidget tree;
    doc.UpdateModuleTree(&tree);
    ASSERT_EQ(tree.topLevelItemCount(), 2);
    QTreeWidgetItem *ae = tree.topLevelItem(0);
    EXPECT_EQ(ae->text(0), "AE");
    ASSERT_EQ(ae->childCount(), 2);
    EXPECT_EQ(ae->child(0)->text(0), "Sub");
    EXPECT_EQ(ae->child(1)->text(0), "Lst");
    QTreeWidgetItem *wb = tree.topLevelItem(1);
    // The second child is not in the description. It is added beside Auto and leads to the same
    // node path, /wb_v21/autoPara.
    ASSERT_EQ(wb->childCount(), 2);
    EXPECT_EQ(wb->child(1)->text(0), "wpcAdjust");
    EXPECT_EQ(doc.aliasMap.value("/WB/wpcAdjust"), "/wb_v21/autoPara");
    EXPECT_EQ(doc.aliasMap.value("/AE/Sub"), "/ae/sub");
    EXPECT_EQ(doc.aliasMap.value("/AE"), "/ae");
    EXPECT_FALSE(doc.aliasMap.contains("/Secret"));

    // Fills the same tree again, and the count falls from two to one because the old items are
    // cleared first.
    doc.UpdateGroupTree(static_cast<IQGroup *>(doc.GetObject("/sys_static_cfg")), &tree);
    ASSERT_EQ(tree.topLevelItemCount(), 1);
    // The path starts below the given group, so the key is /Cfg without sys_static_cfg. A null
    // group just leaves the tree empty.
    EXPECT_EQ(doc.aliasMap.value("/Cfg"), "/cfg");
    doc.UpdateGroupTree(nullptr, &tree);
    EXPECT_EQ(tree.topLevelItemCount(), 0);
}

// The old item must go although there is no root to show; otherwise the tree would still offer
// modules of an earlier document. The tree owns the item and deletes it.
TEST(ModuleTree, EmptyDocumentLogs)
{
    IQGroupFilter doc;
    QTreeWidget tree;
    tree.addTopLevelItem(new QTreeWidgetItem(QStringList("old")));
    QtLogCapture log;
    doc.UpdateModuleTree(&tree);
    EXPECT_EQ(tree.topLevelItemCount(), 0);
    EXPECT_TRUE(log.contains("IQ Root is empty!"));
}

// Mixes good parameters with malformed ones: an attribute without its value, structs and list
// items that aren't objects, an unknown type and an enum defined twice. The @@TEXT@@ mark is
// replaced by the test that needs non-ASCII bytes there.
const char *kLoadUi = R"({
 "@enum": {"Mode": {"OFF": 0, "ON": 1}, "Other": {"A": 5}, "Mode": {"AUTO": 2}},
 "main_scene": [{"name": "n", "sub_scene": [{"name": "s", "scene_isp21": {
  "@m": "type='struct', alias='M'",
  "m": {
   "@flag": "type='bool', default='1'", "flag": 0,
   "@mode": "type='enum', enum_def='Mode', default='AUTO'", "mode": "",
   "@arr": "type='u16', size='[1 3]', default='[7]'", "arr": [0],
   "arr_len": 3,
   "junk": 5,
   "@orphan_attr_only": "type='u8'",
   "@bad": "type='struct'", "bad": 5,
   "@badlist": "type='struct_list'", "badlist": [1, 2],
   "@list": "type='struct_list'", "list": [{"@v": "type='u8', default='1'", "v": 0}, 7, {"@v": "type='u8', default='3'", "v": 0}],
   "@text": "type='string', default='@@TEXT@@'", "text": "",
   "@weird": "type='blob'", "weird": {"k": 1}
  }
 }}]}],
 "sensor_calib": {"@resolution": "type='struct'", "resolution": {"@width": "type='u16', default='1920'", "width": 0}},
 "uapi": [{"@grp": "type='struct'", "grp": {"@on": "type='bool'", "on": 0}}],
 "other": 1
})";

// Checks what a load leaves in the document as well as the objects it builds, since the load fills
// in defaults, drops unknown members and removes the attributes it has used.
TEST(LoadUi, BuildsTreeAndCleansDocument)
{
    WorkDir dir;
    IQGroupFilter doc;
    JsonParser parser(&doc);
    QtLogCapture log;
    // The inserted bytes are UTF-8 characters of two and three bytes, so a wrong decoding would
    // change the text.
    writeFile(dir.path("ui.json"), QByteArray(kLoadUi).replace("@@TEXT@@", "caf\xC3\xA9 \xE2\x82\xAC"));
    parser.loadUIFile(dir.path("ui.json"));
    EXPECT_EQ(parser.sceneIspName, "scene_isp21");
    // The default replaces the value written in the file: flag is 0 there and 1 after the load.
    EXPECT_EQ(print(node(doc, "/m/flag")), "1");
    EXPECT_EQ(print(node(doc, "/m/mode")), "\"AUTO\"");
    // The size '[1 3]' asks for 1 * 3 = 3 values, and the single default 7 is repeated to fill
    // them.
    EXPECT_EQ(print(node(doc, "/m/arr")), "[7,7,7]");
    // arr_len has no attribute of its own but is kept as the length of arr, whereas junk, which
    // belongs to nothing, is removed.
    EXPECT_EQ(print(node(doc, "/m/arr_len")), "3");
    EXPECT_EQ(node(doc, "/m/junk"), nullptr);
    // This attribute has no value member beside it, so it is not used up and stays.
    EXPECT_NE(node(doc, "/m/@orphan_attr_only"), nullptr);
    // Malformed structs get no node and stay in the document.
    EXPECT_EQ(doc.GetObject("/m/bad"), nullptr);
    EXPECT_EQ(print(node(doc, "/m/bad")), "5");
    EXPECT_EQ(doc.GetObject("/m/badlist"), nullptr);
    EXPECT_EQ(doc.GetObject("/m/weird"), nullptr);
    EXPECT_NE(node(doc, "/m/weird"), nullptr);
    // A list item that is not an object is dropped; the others keep their order.
    ASSERT_NE(doc.GetGroupArray("/m/list"), nullptr);
    EXPECT_EQ(doc.GetGroupArray("/m/list")->items.size(), 2);
    EXPECT_EQ(print(node(doc, "/m/list")), "[{\"v\":1},{\"v\":3}]");
    // Text survives whatever its characters.
    EXPECT_EQ(doc.GetElement("/m/text")->stringValue(), QString::fromUtf8("caf\xC3\xA9 \xE2\x82\xAC"));
    // No attribute member of a parameter is left.
    char *printed = cJSON_PrintUnformatted(doc.jsonUI);
    // Copied so that the cJSON text can be freed before the searches.
    const std::string all = printed;
    cJSON_free(printed);
    EXPECT_EQ(all.find("\"@m\""), std::string::npos);
    EXPECT_EQ(all.find("\"@flag\""), std::string::npos);
    EXPECT_EQ(all.find("\"@width\""), std::string::npos);
    // Top groups are found through the map only.
    EXPECT_NE(doc.GetObject("/sensor_calib"), nullptr);
    // Groups outside the scenes get their defaults too: width is 0 in the file.
    EXPECT_EQ(doc.GetElement("/sensor_calib/resolution/width")->uintValue(), 1920u);
    EXPECT_NE(doc.GetObject("/uapi/0/grp/on"), nullptr);
    // The path uses the array position, but the object's name joins the array's name and that
    // position.
    EXPECT_EQ(doc.GetObject("/uapi/0")->name(), "uapi0");
    EXPECT_EQ(doc.FindTopGroup("sensor_calib"), nullptr);
    EXPECT_EQ(doc.sceneParamPaths.first(), "/m/flag");
    EXPECT_TRUE(doc.sceneParamPaths.contains("/m/arr_len"));
    expectConsistent(doc);

    // A second description is refused and changes nothing.
    cJSON *before = doc.jsonUI;
    const int nodes = doc.pathMap.size();
    loadUi(parser, dir.path("."), kTreeUi);
    EXPECT_EQ(doc.jsonUI, before);
    EXPECT_EQ(doc.pathMap.size(), nodes);
}

// Of two definitions with the same name the later one replaces the earlier as a whole: Mode ends
// with AUTO = 2 alone, not merged with OFF and ON. A file without definitions and a file that does
// not exist both give an empty result.
TEST(LoadUi, EnumDefinitions)
{
    WorkDir dir;
    writeFile(dir.path("ui.json"), kLoadUi);
    const auto enums = JsonParser::parseEnumDefinitions(dir.path("ui.json"));
    ASSERT_EQ(enums.size(), 2);
    ASSERT_EQ(enums.value("Mode").size(), 1);
    EXPECT_EQ(enums.value("Mode").at(0).text, "AUTO");
    EXPECT_EQ(enums.value("Mode").at(0).value, 2);
    EXPECT_EQ(enums.value("Other").at(0).value, 5);
    writeFile(dir.path("plain.json"), "{\"a\":1}");
    EXPECT_TRUE(JsonParser::parseEnumDefinitions(dir.path("plain.json")).isEmpty());
    EXPECT_TRUE(JsonParser::parseEnumDefinitions(dir.path("missing.json")).isEmpty());
}

// Separates three outcomes. A missing file loads nothing but is no refusal and shows no prompt;
// broken JSON is a refusal with one prompt; and valid JSON without scenes is kept as a document,
// though nothing is registered from it, not even its sensor_calib part.
TEST(LoadUi, WithoutScenesOrUnreadable)
{
    WorkDir dir;
    IQGroupFilter doc;
    JsonParser parser(&doc);
    ScriptedPrompts prompts;
    parser.loadUIFile(dir.path("missing.json"));
    EXPECT_EQ(doc.jsonUI, nullptr);
    EXPECT_FALSE(parser.lastFileRefused());
    EXPECT_TRUE(prompts.shown().isEmpty());
    writeFile(dir.path("broken.json"), "{\"main_scene\": [");
    parser.loadUIFile(dir.path("broken.json"));
    EXPECT_EQ(doc.jsonUI, nullptr);
    EXPECT_TRUE(parser.lastFileRefused());
    ASSERT_EQ(prompts.shown().size(), 1);
    // The text is 16 characters long, so column 17 is the place just after its end, where the
    // missing value was expected.
    EXPECT_EQ(prompts.shown().at(0).text, dir.path("broken.json") + " is not valid JSON at line 1, column 17: the text "
                                                                     "ends before the value is complete, near `{\"main_scene\": [`");
    loadUi(parser, dir.path("."), R"({"sensor_calib":{"@a":"type='struct'","a":{}}})");
    EXPECT_NE(doc.jsonUI, nullptr);
    EXPECT_TRUE(doc.pathMap.isEmpty());
    EXPECT_EQ(doc.rootGroup, nullptr);
}

// Each size alone is allowed; together they would need gigabytes. Nothing of such a file loads.
TEST(LoadUi, DeclaredValuesBeyondTheDocumentBoundAreRefused)
{
    // Each leaf declares 1000 * 1000 = 1,000,000 values while its text stays a few bytes long, so
    // the size of the file gives no hint of the memory it asks for.
    const auto description = [](int leaves) {
        QByteArray members;
        // The comma is put in front of each leaf but the first, which keeps the text valid JSON; a
        // syntax error would be refused for the wrong reason.
        for (int i = 0; i < leaves; ++i)
            members += QByteArray(i ? "," : "") + "\"@v" + QByteArray::number(i) + "\": \"type='u8', size='[1000 1000]'\", \"v" +
                       QByteArray::number(i) + "\": 0";
        return "{\"main_scene\": [{\"name\": \"n\", \"sub_scene\": [{\"name\": \"s\", \"scene_isp21\": {"
               "\"@m\": \"type='struct'\", \"m\": {" + members + "}}}]}]}";
    };
    struct Row
    {
        const char *label;
        int leaves;
        // Ten leaves make 10 million values and load; seventeen make 17 million and must be
        // refused, so the bound on the sum lies between the two.
        bool loads;
    } rows[] = {{"ten leaves of a million values", 10, true}, {"seventeen leaves", 17, false}};
    for (const Row &r : rows) {
        SCOPED_TRACE(r.label);
        WorkDir dir;
        IQGroupFilter doc;
        JsonParser parser(&doc);
        writeFile(dir.path("ui.json"), description(r.leaves));
        QtLogCapture log;
        parser.loadUIFile(dir.path("ui.json"));
        // The tree, the root and the log line are checked together, since a refusal halfway
        // through could leave one of them behind.
        EXPECT_EQ(doc.jsonUI != nullptr, r.loads);
        EXPECT_EQ(doc.rootGroup != nullptr, r.loads);
        EXPECT_EQ(log.contains("values:"), !r.loads);
        if (!r.loads)
            EXPECT_TRUE(doc.pathMap.isEmpty());
    }
}

// A root of "/" or an empty parent must not produce a double slash or lose the leading one. An
// array item has no name, so its path is that of the parent it was given.
TEST(LoadUi, ChildPath)
{
    cJSON *obj = cJSON_Parse(R"({"x":1,"arr":[2]})");
    cJSON *x = cJSON_GetObjectItem(obj, "x");
    cJSON *item = cJSON_GetArrayItem(cJSON_GetObjectItem(obj, "arr"), 0);
    EXPECT_EQ(JsonParser::childPath("/", x), "/x");
    EXPECT_EQ(JsonParser::childPath("/a", x), "/a/x");
    EXPECT_EQ(JsonParser::childPath("", x), "/x");
    EXPECT_EQ(JsonParser::childPath("/a/arr", item), "/a/arr");
    cJSON_Delete(obj);
}

// Loads one part of a full description: the sensor paths are registered, while no root group is
// made and no scene name is taken, although the file contains both.
TEST(LoadUi, SensorCalibOnly)
{
    WorkDir dir;
    IQGroupFilter doc;
    JsonParser parser(&doc);
    writeFile(dir.path("ui.json"), kLoadUi);
    parser.loadSensorCalibUI(dir.path("ui.json"));
    EXPECT_EQ(doc.rootGroup, nullptr);
    EXPECT_NE(doc.GetObject("/sensor_calib/resolution/width"), nullptr);
    EXPECT_TRUE(parser.sceneIspName.isEmpty());
    expectConsistent(doc);
}

} // namespace

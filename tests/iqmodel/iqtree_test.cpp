// Group arrays: item operations keep JSON, items and path map in step.
#include "iqtest_util.h"

#include <functional>

using namespace iqtest;

namespace {

// Three items whose defaults tell them apart: iso is 50, 100 and 200, w runs from 1 to 9, and the
// nested v values run from 1 to 6 over sub lists of length 2, 1 and 3. A value seen after an
// operation therefore shows which item it came from, and the unequal lengths expose a copy that
// keeps the old nested shape. The JSON numbers are 0, so the 50, 100 and 200 expected below come
// from the defaults.
const char *kListUi = R"({
 "main_scene": [{"name": "normal", "sub_scene": [{"name": "day", "scene_isp21": {
  "@mod": "type='struct', alias='Mod'",
  "mod": {
   "@gain": "type='u32', alias='Gain'", "gain": 0,
   "@list": "type='struct_list', alias='List'",
   "list": [
    {"@iso": "type='f32', alias='ISO', default='50'", "iso": 0,
     "@w": "type='u16', size='[1 3]', alias='W', default='[1 2 3]'", "w": [0, 0, 0],
     "@sub": "type='struct_list'", "sub": [{"@v": "type='s32', default='1'", "v": 0},
                                           {"@v": "type='s32', default='2'", "v": 0}]},
    {"@iso": "type='f32', default='100'", "iso": 0, "@w": "type='u16', size='[1 3]', default='[4 5 6]'", "w": [0, 0, 0],
     "@sub": "type='struct_list'", "sub": [{"@v": "type='s32', default='3'", "v": 0}]},
    {"@iso": "type='f32', default='200'", "iso": 0, "@w": "type='u16', size='[1 3]', default='[7 8 9]'", "w": [0, 0, 0],
     "@sub": "type='struct_list'", "sub": [{"@v": "type='s32', default='4'", "v": 0},
                                           {"@v": "type='s32', default='5'", "v": 0},
                                           {"@v": "type='s32', default='6'", "v": 0}]}
   ]
  }
 }}]}]
})";

struct ListFixture
{
    // Members are built in this order and destroyed in reverse: the working folder is switched
    // before the UI file is loaded, and the parser, which is given the address of doc, goes before
    // doc does.
    WorkDir dir;
    IQGroupFilter doc;
    JsonParser parser{&doc};
    ListFixture() { loadUi(parser, dir.path("."), kListUi); }
    IQGroupArray *list() { return doc.GetGroupArray("/mod/list"); }
    std::string json() { return print(node(doc, "/mod/list")); }
};

// Reads the values held by the item objects, not the JSON, in list order. The cast relies on a
// member called iso being an IQElement, as it is in kListUi. An item without one adds nothing, so
// the result can be shorter than the list.
std::vector<double> isoValues(IQGroupArray *list)
{
    std::vector<double> out;
    for (const auto &item : list->items)
        for (IQObject *n : item)
            if (n->isName("iso"))
                out.push_back(static_cast<IQElement *>(n)->doubleValue());
    return out;
}

struct ItemOpCase
{
    const char *name;
    std::function<void(IQGroupArray *)> op;
    int expectedItems;
    std::vector<double> expectedIso; // from the item caches
    const char *expectedLine;        // a debug line that must appear, or null
};

void PrintTo(const ItemOpCase &c, std::ostream *os) { *os << c.name; }

class ItemOps : public ::testing::TestWithParam<ItemOpCase>
{
};

// Runs one table row on a new document and compares the item objects, the cJSON array and the path
// map. The invariants are checked before the operation too, so a failure at the end can be put
// down to the operation.
TEST_P(ItemOps, KeepTreeMapAndJsonInStep)
{
    const ItemOpCase &c = GetParam();
    ListFixture f;
    ASSERT_NE(f.list(), nullptr);
    expectConsistent(f.doc);
    // Opened after loading, so lines printed by the loader cannot satisfy expectedLine.
    QtLogCapture log;
    c.op(f.list());
    EXPECT_EQ(f.list()->items.size(), c.expectedItems);
    EXPECT_EQ(cJSON_GetArraySize(node(f.doc, "/mod/list")), c.expectedItems);
    EXPECT_EQ(isoValues(f.list()), c.expectedIso);
    if (c.expectedLine)
        EXPECT_TRUE(log.contains(c.expectedLine)) << log.lines().join('\n').toStdString();
    expectConsistent(f.doc);
}

cJSON *parse(const char *s) { return cJSON_Parse(s); }

// The parsed tree stays owned here and is freed as soon as the update returns, so the checks that
// follow would read freed memory if the list kept pointers into it.
void updateWith(IQGroupArray *list, const char *json)
{
    cJSON *v = parse(json);
    list->updateFromJson(v);
    cJSON_Delete(v);
}

// Here sub is missing, one long or empty, and w is missing throughout, so an update has to cope
// with partial items and with nested lists that change length.
const char *kFiveItems = R"([{"iso":1},{"iso":2,"sub":[{"v":9}]},{"iso":3},{"iso":4},{"iso":5,"sub":[]}])";

// Starting from 50, 100, 200, duplicateItem(1) puts its copy at the end (50, 100, 200, 100),
// appendItem copies item 0 and appendLastItemCopy the last one. replaceItemWithCopy takes the
// source index first and the target index last, so 2 and 1 turn the cached 100 into 200. An index
// outside the list, such as 3 or -1 here, changes nothing.
INSTANTIATE_TEST_SUITE_P(
    Table, ItemOps,
    ::testing::Values(
        ItemOpCase{"duplicate1", [](IQGroupArray *l) { l->duplicateItem(1); }, 4, {50, 100, 200, 100}, nullptr},
        ItemOpCase{"append", [](IQGroupArray *l) { l->appendItem(); }, 4, {50, 100, 200, 50}, nullptr},
        ItemOpCase{"appendLast", [](IQGroupArray *l) { l->appendLastItemCopy(); }, 4, {50, 100, 200, 200}, nullptr},
        ItemOpCase{"duplicateOutOfRange", [](IQGroupArray *l) { l->duplicateItem(3); }, 3, {50, 100, 200},
                   "Can not get item"},
        ItemOpCase{"replaceNestedLengthsDiffer",
                   [](IQGroupArray *l) { l->replaceItemWithCopy(2, "iso", "300", 1); }, 3, {50, 200, 200}, nullptr},
        ItemOpCase{"replaceOutOfRange", [](IQGroupArray *l) { l->replaceItemWithCopy(0, "iso", "1", 3); }, 3,
                   {50, 100, 200}, nullptr},
        ItemOpCase{"removeFirst", [](IQGroupArray *l) { l->removeItem(0); }, 2, {100, 200}, nullptr},
        ItemOpCase{"removeMiddle", [](IQGroupArray *l) { l->removeItem(1); }, 2, {50, 200}, nullptr},
        ItemOpCase{"removeLast", [](IQGroupArray *l) { l->removeItem(2); }, 2, {50, 100}, nullptr},
        ItemOpCase{"removeAtCount", [](IQGroupArray *l) { l->removeItem(3); }, 3, {50, 100, 200}, nullptr},
        ItemOpCase{"removeNegative", [](IQGroupArray *l) { l->removeItem(-1); }, 3, {50, 100, 200}, nullptr},
        ItemOpCase{"updateGrow2to5",
                   [](IQGroupArray *l) {
                       // Leaves two items, so the five in the input make the list grow by three.
                       l->removeItem(2);
                       updateWith(l, kFiveItems);
                   },
                   5, {1, 2, 3, 4, 5}, nullptr},
        ItemOpCase{"updateShrink4to2",
                   [](IQGroupArray *l) {
                       // Makes four items, two more than the input has.
                       l->appendItem();
                       updateWith(l, R"([{"iso":7},{"iso":8}])");
                   },
                   2, {7, 8}, nullptr},
        ItemOpCase{"updateEmptyThenAppendFails",
                   [](IQGroupArray *l) {
                       // Emptying the list takes away item 0, the one appendItem copies, so the
                       // append reports the missing item and the list stays at zero.
                       updateWith(l, "[]");
                       l->appendItem();
                   },
                   0, {}, "Can not get item 0 from array: "}),
    [](const ::testing::TestParamInfo<ItemOpCase> &info) { return std::string(info.param.name); });

TEST(ItemOpsDetail, DuplicateGivesNewPathsAndJsonCopy)
{
    ListFixture f;
    f.list()->duplicateItem(1);
    auto *w = f.doc.GetElement("/mod/list/3/w");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->uintArray(), QVector<uint>({4, 5, 6}));
    EXPECT_NE(f.doc.GetObject("/mod/list/3/sub/0/v"), nullptr);
    // Item 1 has one nested entry, so its copy must not have a second one.
    EXPECT_EQ(f.doc.GetObject("/mod/list/3/sub/1/v"), nullptr);
    // The copy writes into its own JSON element.
    w->setUIntArray({1, 1, 1});
    // Still the defaults of item 1; a copy that shared the source's JSON node would print 1,1,1
    // here.
    EXPECT_EQ(print(node(f.doc, "/mod/list/1/w")), "[4,5,6]");
    EXPECT_EQ(print(node(f.doc, "/mod/list/3/w")), "[1,1,1]");
}

TEST(ItemOpsDetail, ReplaceSetsNumberInJsonCopyOnly)
{
    ListFixture f;
    f.list()->replaceItemWithCopy(2, "iso", "300", 1);
    EXPECT_EQ(print(node(f.doc, "/mod/list/1/iso")), "300");
    // The text 300 went into the JSON, while the element still holds the 200 of the source item.
    EXPECT_EQ(f.doc.GetElement("/mod/list/1/iso")->doubleValue(), 200.0);
    // Item 1 now has item 2's three nested entries; old item 1's nodes are gone from the map.
    EXPECT_NE(f.doc.GetObject("/mod/list/1/sub/2/v"), nullptr);
    // Counts the direct members iso, w and sub; the entries inside sub are not part of it.
    EXPECT_EQ(f.list()->items.at(1).size(), 3);
}

TEST(ItemOpsDetail, ReplaceWithUnknownMemberCopiesUnchanged)
{
    ListFixture f;
    f.list()->replaceItemWithCopy(0, "nothing", "5", 2);
    // An unknown member name does not stop the copy; the item is replaced and nothing in it is
    // altered.
    EXPECT_EQ(print(node(f.doc, "/mod/list/2")), print(node(f.doc, "/mod/list/0")));
}

TEST(ItemOpsDetail, RemoveRenumbersNestedPaths)
{
    ListFixture f;
    f.list()->removeItem(0);
    // Two items are left, at indexes 0 and 1, so paths under index 2 must be gone.
    EXPECT_EQ(f.doc.GetObject("/mod/list/2/iso"), nullptr);
    auto *v = f.doc.GetElement("/mod/list/1/sub/2/v");
    ASSERT_NE(v, nullptr);
    // Old item 2 now sits at index 1, and its third nested v has the default 6. The write that
    // follows must reach the JSON node under the new path.
    EXPECT_EQ(v->intValue(), 6);
    v->setIntValue(60);
    EXPECT_EQ(print(node(f.doc, "/mod/list/1/sub/2/v")), "60");
}

// Works on a bare array with a registry and null JSON nodes. An append may fill an existing item
// or add the next one, but may not leave a gap.
TEST(GroupArrayAppend, IndexedAndByPath)
{
    IQNodeRegistry reg;
    JsonAttr attr;
    IQGroupArray array("/a/arr", attr, nullptr, &reg);
    // A new array already has item 0, which is why appending at index 0 keeps the count at 1.
    ASSERT_EQ(array.items.size(), 1);
    auto *e0 = reg.adopt(new IQElement("/a/arr/0/m", attr, nullptr, &reg));
    auto *e1 = reg.adopt(new IQElement("/a/arr/1/m", attr, nullptr, &reg));
    auto *e3 = reg.adopt(new IQElement("/a/arr/3/m", attr, nullptr, &reg));
    EXPECT_TRUE(array.appendElement(0, e0));
    EXPECT_EQ(array.items.size(), 1);
    // Without an index argument the index is read from the path: /a/arr/1/m gives 1.
    EXPECT_TRUE(array.appendElement(e1));
    EXPECT_EQ(array.items.size(), 2);
    // Index 3 with two items would skip item 2, so it is refused and the count stays.
    EXPECT_FALSE(array.appendElement(3, e3));
    EXPECT_EQ(array.items.size(), 2);
    EXPECT_EQ(reg.pathMap.value("/a/arr/1/m"), e1);

    QtLogCapture log;
    auto *bad = reg.adopt(new IQElement("/a/arr/x/m", attr, nullptr, &reg));
    EXPECT_FALSE(array.appendElement(bad));
    EXPECT_TRUE(log.contains("IQGroupArray::appendElement: "));
    EXPECT_TRUE(log.contains("| invalid index"));
    // The registry has adopted the node, yet its path is not in the map after the refused append.
    EXPECT_FALSE(reg.pathMap.contains("/a/arr/x/m"));
}

// A key without a matching member is logged and written to the mismatch file, while one ending in
// _len is passed over silently. The file name is relative, so the file lands in the fixture's
// temporary folder.
TEST(GroupUpdate, MissingMemberGoesToMismatchFileUnlessLen)
{
    ListFixture f;
    QtLogCapture log;
    cJSON *v = cJSON_Parse(R"({"gain": 7, "nothere": 1, "list_len": 3})");
    static_cast<IQGroup *>(f.doc.GetObject("/mod"))->updateFromJson(v);
    cJSON_Delete(v);
    EXPECT_EQ(f.doc.GetElement("/mod/gain")->uintValue(), 7u);
    EXPECT_TRUE(log.contains("Can not find element: nothere"));
    EXPECT_FALSE(log.contains("list_len"));
    // Compares the whole file, so a line for list_len would fail here too.
    EXPECT_EQ(readFile("MismatchParam.txt"), QByteArray("Can not find member: /mod/nothere\n"));
}

TEST(GroupResize, ArrayTableOnly)
{
    WorkDir dir;
    IQGroupFilter doc;
    JsonParser parser(&doc);
    loadUi(parser, dir.path("."), R"({"main_scene":[{"name":"n","sub_scene":[{"name":"s","scene_isp21":{
        "@t":"type='struct', ui_module='array_table_ui'", "t":{
           "@a":"type='u16', size='[1 4]', default='[1 2 3 4]'", "a":[0],
           "@in":"type='struct'", "in":{"@b":"type='f32', size='[1 4]'", "b":[1,2,3,4]}},
        "@p":"type='struct'", "p":{"@a":"type='u16', size='[1 2]'", "a":[1,2]}}}]}]})");
    auto *t = static_cast<IQGroup *>(doc.GetObject("/t"));
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(t->resizeArrayTable(2, 3));
    // Two by three needs six values: the four old ones stay in order and the other two become 0.
    EXPECT_EQ(doc.GetElement("/t/a")->uintArray(), QVector<uint>({1, 2, 3, 4, 0, 0}));
    // The resize also reaches an element inside a nested group.
    EXPECT_EQ(doc.GetElement("/t/in/b")->jsonAttr.size(0), 2);
    QtLogCapture log;
    EXPECT_FALSE(static_cast<IQGroup *>(doc.GetObject("/p"))->resizeArrayTable(2, 3));
    EXPECT_TRUE(log.contains("This is not an array table! (/p)"));
    // The refused resize leaves the size of /p/a at 1 by 2.
    EXPECT_EQ(doc.GetElement("/p/a")->jsonAttr.size(1), 2);
}

} // namespace

namespace {

TEST(GroupArrayUpdate, UnknownEntityAndNonArrayInput)
{
    ListFixture f;
    QtLogCapture log;
    updateWith(f.list(), R"([{"iso":1,"nope":2,"nope_len":1},{"iso":2},{"iso":3}])");
    // The logged path leaves out the item index: nope was in item 0, but the line says
    // /mod/list/nope.
    EXPECT_TRUE(log.contains("Can not find entity: /mod/list/nope"));
    EXPECT_FALSE(log.contains("nope_len"));
    // The unknown member does not stop the update: iso in the same item is still set, and so are
    // the later items.
    EXPECT_EQ(isoValues(f.list()), std::vector<double>({1, 2, 3}));
    // An object where a list belongs removes nothing.
    updateWith(f.list(), R"({"iso":5})");
    EXPECT_EQ(f.list()->items.size(), 3);
    expectConsistent(f.doc);
}

} // namespace

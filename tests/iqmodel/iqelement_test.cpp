// IQElement: setters against node shapes, JSON import, reload and resize.
#include "iqtest_util.h"

#include "cjson_utils.h"

#include <cstring>

#include <algorithm>
#include <functional>

using namespace iqtest;

namespace {

// Builds a JsonAttr from a throwaway cJSON string item: the attribute text is its value and name
// is its key. The item is deleted before the return, so callers hold a JsonAttr whose source node
// no longer exists.
JsonAttr attrOf(const char *attributes, const char *name = "@x")
{
    cJSON *n = cJSON_CreateString(attributes);
    // cJSON_CreateString leaves the key null, so it is attached by hand. The buffer comes from
    // cJSON_malloc because cJSON_Delete releases the key with cJSON's own free function; the extra
    // byte holds the terminator.
    n->string = static_cast<char *>(cJSON_malloc(strlen(name) + 1));
    strcpy(n->string, name);
    JsonAttr a(n);
    cJSON_Delete(n);
    return a;
}

// One element at /m/x of a small document, made without writing its default.
struct Fixture
{
    // The destructor body runs before members are destroyed, so the tree is freed first and the
    // registry goes after it.
    IQNodeRegistry reg;
    cJSON *root;
    IQElement *e;
    Fixture(const char *attributes, const char *nodeJson)
    {
        // The parent object m is there in each fixture. A null nodeJson leaves it empty, which
        // makes /m/x a path that names no node.
        root = cJSON_Parse("{\"m\":{}}");
        if (nodeJson)
            cJSON_AddItemToObject(cJSON_GetObjectItem(root, "m"), "x", cJSON_Parse(nodeJson));
        // The null root keeps the constructor from writing to the document; the ElementDefaults
        // tests pass the tree in that place and see defaults written. jsonRoot is therefore set by
        // hand right afterwards, before a setter or reloadValue needs the tree.
        e = reg.adopt(new IQElement("/m/x", attrOf(attributes), nullptr, &reg));
        e->jsonRoot = root;
    }
    ~Fixture() { cJSON_Delete(root); }
    std::string json() const { return print(IQGroupFilter::GetJsonNode("/m/x", root)); }
    // Prints the parent as well, so a test can tell an untouched document from one that gained a
    // member.
    std::string whole() const { return print(root); }
};

// One row: build an element over node, call set, then compare the node's text and the element's
// cached value separately. The two can differ: a string set on a number node changes the cache and
// leaves the node at 3.
struct SetterCase
{
    const char *name;
    const char *attributes;
    const char *node; // null: the path names no node
    std::function<void(IQElement *)> set;
    const char *expectedNode; // "<null>" when absent
    std::function<bool(IQElement *)> cacheOk;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in failure messages
// instead of the raw bytes of the struct.
void PrintTo(const SetterCase &c, std::ostream *os) { *os << c.name; }

class Setters : public ::testing::TestWithParam<SetterCase>
{
};

// No reloadValue runs before or after the setter, so cacheOk sees what the setter itself stored
// and not something read back from the node.
TEST_P(Setters, WriteCacheAndNode)
{
    const SetterCase &c = GetParam();
    Fixture f(c.attributes, c.node);
    c.set(f.e);
    EXPECT_EQ(f.json(), c.expectedNode);
    EXPECT_TRUE(c.cacheOk(f.e));
}

// Number arrays fill a node of rows in row order: four values on a 2 x 3 node give
// [[1,2,3],[4,0,0]], and of eight values the last two are dropped, while the cache keeps all four
// or all eight. A flat node takes the length of the list instead. Three strings on 2 x 2 rows
// leave the fourth cell at "d" rather than clearing it. An array set on a plain number writes item
// 0 to the node and to the single value, and the array cache stays empty.
INSTANTIATE_TEST_SUITE_P(
    Table, Setters,
    ::testing::Values(
        SetterCase{"intOnMissing", "type='s32'", nullptr, [](IQElement *e) { e->setIntValue(5); }, "<null>",
                   [](IQElement *e) { return e->intValue() == 5; }},
        SetterCase{"uintLarge", "type='u32'", "0", [](IQElement *e) { e->setUIntValue(4000000000u); }, "4000000000",
                   [](IQElement *e) { return e->uintValue() == 4000000000u; }},
        SetterCase{"boolTrue", "type='bool'", "0", [](IQElement *e) { e->setBoolValue(true); }, "1",
                   [](IQElement *e) { return e->boolValue(); }},
        SetterCase{"doubleOnNumber", "type='f64'", "1", [](IQElement *e) { e->setDoubleValue(-1.5); }, "-1.5",
                   [](IQElement *e) { return e->doubleValue() == -1.5; }},
        SetterCase{"stringOnString", "type='string'", "\"a\"", [](IQElement *e) { e->setStringValue("bc"); },
                   "\"bc\"", [](IQElement *e) { return e->stringValue() == "bc"; }},
        SetterCase{"stringOnNumberLeavesNode", "type='string'", "3", [](IQElement *e) { e->setStringValue("bc"); },
                   "3", [](IQElement *e) { return e->stringValue() == "bc"; }},
        SetterCase{"intArrayShrinksFlat", "type='s32', size='[1 5]'", "[9,9,9,9,9]",
                   [](IQElement *e) { e->setIntArray({1, 2, 3}); }, "[1,2,3]",
                   [](IQElement *e) { return e->intArray() == QVector<int>({1, 2, 3}); }},
        SetterCase{"intArrayGrowsFlat", "type='s32', size='[1 3]'", "[9]",
                   [](IQElement *e) { e->setIntArray({1, 2, 3}); }, "[1,2,3]",
                   [](IQElement *e) { return e->intArray() == QVector<int>({1, 2, 3}); }},
        SetterCase{"intArrayOnNumber", "type='s32', size='[1 3]'", "9",
                   [](IQElement *e) { e->setIntArray({1, 2, 3}); }, "1",
                   [](IQElement *e) { return e->intValue() == 1 && e->intArray().isEmpty(); }},
        SetterCase{"uintArrayRowsShort", "type='u32', size='[2 3]'", "[[0,0,0],[0,0,0]]",
                   [](IQElement *e) { e->setUIntArray({1, 2, 3, 4}); }, "[[1,2,3],[4,0,0]]",
                   [](IQElement *e) { return e->uintArray().size() == 4; }},
        SetterCase{"uintArrayRowsLong", "type='u32', size='[2 3]'", "[[0,0,0],[0,0,0]]",
                   [](IQElement *e) { e->setUIntArray({1, 2, 3, 4, 5, 6, 7, 8}); }, "[[1,2,3],[4,5,6]]",
                   [](IQElement *e) { return e->uintArray().size() == 8; }},
        SetterCase{"doubleArrayOnMissing", "type='f32', size='[1 2]'", nullptr,
                   [](IQElement *e) { e->setDoubleArray({0.5, 1}); }, "<null>",
                   [](IQElement *e) { return e->doubleArray() == QVector<double>({0.5, 1}); }},
        SetterCase{"doubleArrayOnRows", "type='f32', size='[2 2]'", "[[0,0],[0,0]]",
                   [](IQElement *e) { e->setDoubleArray({0.5, 1.5, 2.5}); }, "[[0.5,1.5],[2.5,0]]",
                   [](IQElement *e) { return e->doubleArray().size() == 3; }},
        SetterCase{"uintArrayOnMissing", "type='u8', size='[1 2]'", nullptr,
                   [](IQElement *e) { e->setUIntArray({7, 8}); }, "<null>",
                   [](IQElement *e) { return e->uintArray() == QVector<uint>({7, 8}); }},
        SetterCase{"intArrayOnStringLeavesNode", "type='s8', size='[1 2]'", "\"x\"",
                   [](IQElement *e) { e->setIntArray({1, 2}); }, "\"x\"",
                   [](IQElement *e) { return e->intArray() == QVector<int>({1, 2}); }},
        SetterCase{"stringListOnRows", "type='string', size='[2 2]'", "[[\"a\",\"b\"],[\"c\",\"d\"]]",
                   [](IQElement *e) { e->setStringList({"p", "q", "r"}); }, "[[\"p\",\"q\"],[\"r\",\"d\"]]",
                   [](IQElement *e) { return e->jsonAttr.size(0) == 1 && e->jsonAttr.size(1) == 3; }},
        SetterCase{"uintSingleOnMissing", "type='u32'", nullptr, [](IQElement *e) { e->setUIntValue(9); }, "<null>",
                   [](IQElement *e) { return e->uintValue() == 9u; }},
        SetterCase{"stringListOne", "type='string', size='[1 3]'", "[\"a\",\"b\",\"c\"]",
                   [](IQElement *e) { e->setStringList({"z"}); }, "[\"z\"]",
                   [](IQElement *e) {
                       // A list of one also becomes the single string value, and the size goes
                       // from the declared 1 x 3 to 1 x 1.
                       return e->stringValue() == "z" && e->jsonAttr.size(0) == 1 && e->jsonAttr.size(1) == 1;
                   }},
        SetterCase{"stringListGrows", "type='string', size='[1 1]'", "[\"a\"]",
                   [](IQElement *e) { e->setStringList({"p", "q"}); }, "[\"p\",\"q\"]",
                   [](IQElement *e) { return e->jsonAttr.size(1) == 2; }}),
    [](const ::testing::TestParamInfo<SetterCase> &info) { return std::string(info.param.name); });

// An empty list clears the array node, but the cached string and the declared 1 x 2 size stay as
// they were, and a line about the size is logged.
TEST(ElementStrings, EmptyListEmptiesNodeAndKeepsSize)
{
    Fixture f("type='string', size='[1 2]'", "[\"a\",\"b\"]");
    // Gives the cache a text that the node never held as an item, so the check below can tell a
    // kept value from one that was cleared or read again.
    f.e->setStringValue("keep");
    QtLogCapture log;
    f.e->setStringList({});
    EXPECT_EQ(f.json(), "[]");
    EXPECT_EQ(f.e->stringValue(), "keep");
    EXPECT_EQ(f.e->jsonAttr.size(1), 2);
    EXPECT_TRUE(log.contains("Incorrect size: ["));
}

// The document holds text as UTF-8, whatever its characters.
TEST(ElementStrings, Utf8Text)
{
    Fixture f("type='string'", "\"a\"");
    f.e->setStringValue(QString::fromUtf8("caf\xC3\xA9 \xE7\x9B\xB8"));
    // Reads the node directly, so the bytes in the tree are compared and not a QString converted
    // back. The reload afterwards covers the opposite direction, from UTF-8 bytes to QString.
    cJSON *n = IQGroupFilter::GetJsonNode("/m/x", f.root);
    EXPECT_EQ(std::string(n->valuestring), "caf\xC3\xA9 \xE7\x9B\xB8");
    f.e->reloadValue();
    EXPECT_EQ(f.e->stringValue(), QString::fromUtf8("caf\xC3\xA9 \xE7\x9B\xB8"));
}

TEST(ElementUnsigned, LargeValuesSurviveReloadAndArrayRewrite)
{
    Fixture f("type='u32', size='[1 3]'", "[4294901760, 4000000000, 1]");
    f.e->reloadValue();
    // The first two values are above 2147483647, where cJSON's valueint saturates, so only
    // valuedouble can supply them. Writing the cached array back must then give the same digits in
    // the node.
    EXPECT_EQ(f.e->uintArray(), QVector<uint>({4294901760u, 4000000000u, 1u}));
    f.e->setUIntArray(f.e->uintArray());
    EXPECT_EQ(f.json(), "[4294901760,4000000000,1]");
}

// The conversion to unsigned is bounded at both ends and drops fractions: -5 becomes 0, 5000000000
// becomes 4294967295 and 7.9 becomes 7.
TEST(ElementUnsigned, OutOfRangeValuesClamp)
{
    Fixture f("type='u32', size='[1 3]'", "[-5, 5000000000, 7.9]");
    f.e->reloadValue();
    EXPECT_EQ(f.e->uintArray(), QVector<uint>({0u, 4294967295u, 7u}));
}

TEST(ElementBool, ReloadReadsNonZero)
{
    Fixture f("type='bool'", "7");
    f.e->reloadValue();
    EXPECT_TRUE(f.e->boolValue());
    // The second element starts at 0, is set to true and reloads, which shows that the 1 written
    // by the setter reads back as true.
    Fixture g("type='bool'", "0");
    g.e->setBoolValue(true);
    g.e->reloadValue();
    EXPECT_TRUE(g.e->boolValue());
}

// A fixed array keeps its length of four. The value has two items, so its last item, 2, is
// repeated for the other two places.
TEST(ElementFromJson, FixedNodePadsValue)
{
    Fixture f("type='u8', size='[1 4]'", "[0,0,0,0]");
    cJSON *v = cJSON_Parse("[1,2]");
    f.e->setValueFromJson(v);
    EXPECT_EQ(f.json(), "[1,2,2,2]");
    // The padding is done on the caller's tree in place, so v is longer after the call. The caller
    // still owns it and deletes it.
    EXPECT_EQ(print(v), "[1,2,2,2]");
    EXPECT_EQ(f.e->uintArray(), QVector<uint>({1, 2, 2, 2}));
    cJSON_Delete(v);
}

// The opposite case: three items meet a fixed length of two, and the third is dropped.
TEST(ElementFromJson, FixedNodeCutsValue)
{
    Fixture f("type='u8', size='[1 2]'", "[0,0]");
    cJSON *v = cJSON_Parse("[1,2,3]");
    f.e->setValueFromJson(v);
    EXPECT_EQ(f.json(), "[1,2]");
    cJSON_Delete(v);
}

// With size='dynamic' the value is neither padded nor cut. The node shrinks from four items to
// two, and the cached array follows.
TEST(ElementFromJson, DynamicNodeFollowsValue)
{
    Fixture f("type='u8', size='dynamic'", "[0,0,0,0]");
    cJSON *v = cJSON_Parse("[1,2]");
    f.e->setValueFromJson(v);
    EXPECT_EQ(f.json(), "[1,2]");
    EXPECT_EQ(f.e->uintArray(), QVector<uint>({1, 2}));
    cJSON_Delete(v);
}

TEST(ElementFromJson, MissingNodeChangesNothing)
{
    Fixture f("type='u8'", nullptr);
    cJSON *v = cJSON_Parse("3");
    f.e->setValueFromJson(v);
    // The whole tree is compared, because the import must not create /m/x when the path names no
    // node.
    EXPECT_EQ(f.whole(), "{\"m\":{}}");
    cJSON_Delete(v);
}

// Whatever route the element takes, its node must end as applying the patch between the
// two trees leaves it.
struct FromJsonCase
{
    const char *name;
    const char *attributes;
    const char *node;
    const char *value;
};

void PrintTo(const FromJsonCase &c, std::ostream *os) { *os << c.name; }

class FromJsonLikePatch : public ::testing::TestWithParam<FromJsonCase>
{
};

// Runs the import on the fixture, then builds the expected node on its own by patching a second
// copy, and compares the printed texts. Printing makes the order of object members count as well
// as their values.
TEST_P(FromJsonLikePatch, NodeEndsAsThePatchLeavesIt)
{
    const FromJsonCase &c = GetParam();
    Fixture f(c.attributes, c.node);
    cJSON *value = cJSON_Parse(c.value);
    // A null here means the row's JSON text is malformed; stopping keeps the import from running
    // on a null tree.
    ASSERT_NE(value, nullptr);
    f.e->setValueFromJson(value);

    // The start node is parsed again because the fixture's own copy has already been changed by
    // the import.
    cJSON *expected = cJSON_Parse(c.node);
    // The patch leads from the start node to value as it stands after the import, which can
    // lengthen or cut it in place. The rows with a fixed size use values of equal length, so
    // nothing is padded there.
    cJSON *patch = cJSONUtils_GeneratePatchesNoSort(expected, value);
    ASSERT_NE(patch, nullptr);
    ASSERT_EQ(cJSONUtils_ApplyPatches(expected, patch), 0);
    EXPECT_EQ(f.json(), print(expected));
    cJSON_Delete(patch);
    cJSON_Delete(expected);
    cJSON_Delete(value);
}

// The rows cover arrays that grow, shrink, become empty or change their row lengths. In
// objectItems, member a has to go, b has to change from 2 to 3 and c has to appear, all inside one
// array item.
INSTANTIATE_TEST_SUITE_P(
    Table, FromJsonLikePatch,
    ::testing::Values(
        FromJsonCase{"dynamicGrows", "type='f32', size='dynamic'", "[0]", "[1.5,2,3,4,5]"},
        FromJsonCase{"dynamicShrinks", "type='u8', size='dynamic'", "[1,2,3,4]", "[9]"},
        FromJsonCase{"fixedEqual", "type='s16', size='[1 3]'", "[1,2,3]", "[1,-2,3]"},
        FromJsonCase{"table", "type='u16', size='[2 2]'", "[[0,0],[0,0]]", "[[1,2],[3,4]]"},
        FromJsonCase{"tableRowsChange", "type='u16', size='dynamic'", "[[0,0]]", "[[1],[2,3],[4]]"},
        FromJsonCase{"strings", "type='string', size='dynamic'", "[\"a\"]", "[\"b\",\"c\"]"},
        FromJsonCase{"emptyAnswer", "type='u8', size='dynamic'", "[1,2]", "[]"},
        FromJsonCase{"objectItems", "type='u8', size='dynamic'", "[{\"a\":1,\"b\":2}]", "[{\"b\":3,\"c\":4}]"},
        FromJsonCase{"scalar", "type='u8'", "3", "4"}),
    [](const ::testing::TestParamInfo<FromJsonCase> &info) { return std::string(info.param.name); });

// One row: a flat node of items numbers is reloaded, and the size must end as rows x columns.
// mismatchLine says whether the log must report that the count does not fit the declared size.
struct DynamicCase
{
    const char *name;
    const char *attributes;
    int items;
    int rows, columns;
    bool mismatchLine;
};

void PrintTo(const DynamicCase &c, std::ostream *os) { *os << c.name; }

class DynamicReload : public ::testing::TestWithParam<DynamicCase>
{
};

TEST_P(DynamicReload, SizeFollowsDocument)
{
    const DynamicCase &c = GetParam();
    QByteArray node = "[";
    // Writes the numbers 0 to items - 1 with commas between them, so three items give [0,1,2].
    for (int i = 0; i < c.items; ++i)
        node += (i ? "," : "") + QByteArray::number(i);
    node += "]";
    Fixture f(c.attributes, node.constData());
    // Capturing starts after the element is built, so the log holds what the reload writes.
    QtLogCapture log;
    f.e->reloadValue();
    EXPECT_EQ(f.e->jsonAttr.size(0), c.rows);
    EXPECT_EQ(f.e->jsonAttr.size(1), c.columns);
    // The cache takes each item of the node, even where the reported shape has a different
    // product, as in mode3Keeps with 7 items and 2 x 5.
    EXPECT_EQ(f.e->uintArray().size(), c.items);
    EXPECT_EQ(log.contains("Size mismatch: IQ("), c.mismatchLine);
    if (c.mismatchLine)
        EXPECT_TRUE(log.contains(") != Module"));
}

// Mode 2 keeps the columns and derives the rows: 15 items over 3 columns give 5 rows. Mode 1 keeps
// the rows: 12 items over 2 rows give 6 columns. When the count does not divide evenly, as with 7,
// both fall back to one row of 7 and log the mismatch. Mode 3 leaves the declared size alone and
// logs nothing.
INSTANTIATE_TEST_SUITE_P(
    Table, DynamicReload,
    ::testing::Values(DynamicCase{"mode2Fits", "type='u8', size='[4 3]', dynamic='2'", 12, 4, 3, false},
                      DynamicCase{"mode2Grows", "type='u8', size='[4 3]', dynamic='2'", 15, 5, 3, false},
                      DynamicCase{"mode2Mismatch", "type='u8', size='[4 3]', dynamic='2'", 7, 1, 7, true},
                      DynamicCase{"mode1Fits", "type='u8', size='[2 5]', dynamic='1'", 12, 2, 6, false},
                      DynamicCase{"mode1Mismatch", "type='u8', size='[2 5]', dynamic='1'", 7, 1, 7, true},
                      DynamicCase{"mode3Keeps", "type='u8', size='[2 5]', dynamic='3'", 7, 2, 5, false}),
    [](const ::testing::TestParamInfo<DynamicCase> &info) { return std::string(info.param.name); });

// The declared count of 1 x 4 limits the read, so items 5 and 6 of the node stay out of the cache.
TEST(ElementReload, FixedArrayTakesFirstCountItems)
{
    Fixture f("type='f32', size='[1 4]'", "[1,2,3,4,5,6]");
    f.e->reloadValue();
    EXPECT_EQ(f.e->doubleArray(), QVector<double>({1, 2, 3, 4}));
}

// The limit of two counts the outer items, which are rows here. Two rows of two values are read,
// so the cache holds four values and [5,6] is left out.
TEST(ElementReload, RowsCountAsTopLevelItems)
{
    Fixture f("type='s16', size='[1 2]'", "[[1,2],[3,4],[5,6]]");
    f.e->reloadValue();
    EXPECT_EQ(f.e->intArray(), QVector<int>({1, 2, 3, 4}));
}

// An element without a size holds a single value, and an array node supplies it from its first
// item.
TEST(ElementReload, SingleFromArrayTakesItemZero)
{
    Fixture f("type='s32'", "[-7,2]");
    f.e->reloadValue();
    EXPECT_EQ(f.e->intValue(), -7);
}

TEST(ElementReload, UnknownTypeLogs)
{
    Fixture f("type='weird'", "1");
    QtLogCapture log;
    f.e->reloadValue();
    EXPECT_TRUE(log.contains("Unknown type: weird"));
}

TEST(ElementResize, NumberAndStringArrays)
{
    Fixture f("type='u16', size='[1 4]'", "[1,2,3,4]");
    f.e->reloadValue();
    // Growing from four to six values keeps the old ones in order and fills the end with 0.
    EXPECT_TRUE(f.e->resize(2, 3));
    EXPECT_EQ(f.e->uintArray(), QVector<uint>({1, 2, 3, 4, 0, 0}));
    EXPECT_EQ(f.e->jsonAttr.size(0), 2);
    EXPECT_EQ(f.json(), "[1,2,3,4]"); // the document is not written

    Fixture s("type='string', size='[1 3]'", "[\"a\",\"b\",\"c\"]");
    s.e->reloadValue();
    EXPECT_TRUE(s.e->resize(1, 2));
    EXPECT_EQ(s.e->stringList(), QStringList({"a", "b"}));
    // The cut to two strings has already removed "c" from the cache, so growing again fills the
    // new places with empty strings and does not bring it back.
    EXPECT_TRUE(s.e->resize(2, 2));
    EXPECT_EQ(s.e->stringList(), QStringList({"a", "b", "", ""}));
}

// Without a size attribute the element is not an array, so resize returns false and logs the
// reason.
TEST(ElementResize, NonArrayRefused)
{
    Fixture f("type='u16'", "1");
    QtLogCapture log;
    EXPECT_FALSE(f.e->resize(2, 2));
    EXPECT_TRUE(log.contains("This element is not an array!"));
}

// One row for writeShaped: the call to make, the result it must return, the node's text and the
// element's size afterwards. A refused call must leave both node and size as they were.
struct ShapedCase
{
    const char *name;
    const char *attributes;
    const char *node;
    std::function<bool(IQElement *)> write;
    bool written;
    const char *expectedNode;
    int rows, columns; // size afterwards
};

void PrintTo(const ShapedCase &c, std::ostream *os) { *os << c.name; }

class Shaped : public ::testing::TestWithParam<ShapedCase>
{
};

TEST_P(Shaped, RebuildsNodeInShape)
{
    const ShapedCase &c = GetParam();
    Fixture f(c.attributes, c.node);
    // Fills the cache from the node first, so each write starts from a loaded element.
    f.e->reloadValue();
    EXPECT_EQ(c.write(f.e), c.written);
    EXPECT_EQ(f.json(), c.expectedNode);
    EXPECT_EQ(f.e->jsonAttr.size(0), c.rows);
    EXPECT_EQ(f.e->jsonAttr.size(1), c.columns);
    // The cache and the document agree after a reload (which reads rows x columns).
    const QVector<double> cached = f.e->doubleArray();
    const QVector<uint> cachedU = f.e->uintArray();
    const QStringList cachedS = f.e->stringList();
    // A list that was not filled has length 0, so the maximum is the length of the one in use.
    const int count = std::max({cached.size(), cachedU.size(), cachedS.size()});
    // The reload check needs a list that fills the shape exactly. A list of 4 values written as 2
    // x 3 is padded in the node, and a reload would return 6.
    if (c.written && count == c.rows * c.columns) {
        f.e->reloadValue();
        EXPECT_EQ(f.e->doubleArray(), cached);
        EXPECT_EQ(f.e->uintArray(), cachedU);
        EXPECT_EQ(f.e->stringList(), cachedS);
    }
}

// Lists are given in row order. A node of rows stays in rows and a flat node stays flat, while a
// plain number becomes a flat list. Missing cells are filled with 0 or an empty string; on a flat
// node, values beyond rows x columns are still written, so 1 x 2 with three values gives [1,2,3].
// Zero rows, a list of another type than the element's, an element that is not an array and an
// absent node are refused.
INSTANTIATE_TEST_SUITE_P(
    Table, Shaped,
    ::testing::Values(
        ShapedCase{"rowsGainColumn", "type='u16', size='[2 3]'", "[[1,2,3],[4,5,6]]",
                   [](IQElement *e) { return e->writeShaped(2, 4, QVector<uint>{1, 2, 3, 0, 4, 5, 6, 0}); }, true,
                   "[[1,2,3,0],[4,5,6,0]]", 2, 4},
        ShapedCase{"rowsGainRow", "type='s16', size='[2 2]'", "[[1,2],[3,4]]",
                   [](IQElement *e) { return e->writeShaped(3, 2, QVector<int>{1, 2, 3, 4, 0, 0}); }, true,
                   "[[1,2],[3,4],[0,0]]", 3, 2},
        ShapedCase{"rowsLoseRow", "type='f32', size='[2 2]'", "[[1,2],[3,4]]",
                   [](IQElement *e) { return e->writeShaped(1, 2, QVector<double>{3, 4}); }, true, "[[3,4]]", 1, 2},
        ShapedCase{"flatGainColumn", "type='f64', size='[2 2]'", "[1,2,3,4]",
                   [](IQElement *e) { return e->writeShaped(2, 3, QVector<double>{1, 2, 0.5, 3, 4, 0}); }, true,
                   "[1,2,0.5,3,4,0]", 2, 3},
        ShapedCase{"shortListPadded", "type='u8', size='[2 3]'", "[1,2,3,4]",
                   [](IQElement *e) { return e->writeShaped(2, 3, QVector<uint>{1, 2, 3, 4}); }, true,
                   "[1,2,3,4,0,0]", 2, 3},
        ShapedCase{"longListKept", "type='u8', size='[1 2]'", "[1,2,3]",
                   [](IQElement *e) { return e->writeShaped(1, 2, QVector<uint>{1, 2, 3}); }, true, "[1,2,3]", 1,
                   2},
        ShapedCase{"stringsInRows", "type='string', size='[2 1]'", R"([["a"],["b"]])",
                   [](IQElement *e) { return e->writeShaped(2, 2, QStringList{"a", "x", "b"}); }, true,
                   R"([["a","x"],["b",""]])", 2, 2},
        ShapedCase{"stringsFlat", "type='string', size='[2 3]'", R"(["a","b","c","d","e","f"])",
                   [](IQElement *e) { return e->writeShaped(2, 3, QStringList{"a", "b", "c", "d", "e", "z"}); },
                   true, R"(["a","b","c","d","e","z"])", 2, 3},
        ShapedCase{"numberNodeBecomesList", "type='u8', size='[1 2]'", "7",
                   [](IQElement *e) { return e->writeShaped(1, 3, QVector<uint>{7, 8, 9}); }, true, "[7,8,9]", 1,
                   3},
        ShapedCase{"zeroRowsRefused", "type='u8', size='[1 2]'", "[1,2]",
                   [](IQElement *e) { return e->writeShaped(0, 2, QVector<uint>{}); }, false, "[1,2]", 1, 2},
        ShapedCase{"wrongTypeRefused", "type='u8', size='[1 2]'", "[1,2]",
                   [](IQElement *e) { return e->writeShaped(1, 2, QVector<double>{1, 2}); }, false, "[1,2]", 1, 2},
        ShapedCase{"notArrayRefused", "type='u8'", "1",
                   [](IQElement *e) { return e->writeShaped(1, 2, QVector<uint>{1, 2}); }, false, "1", 1, 1},
        ShapedCase{"missingNodeRefused", "type='u8', size='[1 2]'", nullptr,
                   [](IQElement *e) { return e->writeShaped(1, 2, QVector<uint>{1, 2}); }, false, "<null>", 1,
                   2}));

// The 1 in /m/1/x is an index into the array m. Only the second item's x may be rebuilt; the first
// has the same layout and must stay unchanged.
TEST(ElementShaped, NodeInsideArrayItem)
{
    IQNodeRegistry reg;
    cJSON *root = cJSON_Parse(R"({"m":[{"x":[[1,2],[3,4]]},{"x":[[5,6],[7,8]]}]})");
    IQElement *e = reg.adopt(new IQElement("/m/1/x", attrOf("type='u8', size='[2 2]'"), nullptr, &reg));
    e->jsonRoot = root;
    e->reloadValue();
    EXPECT_TRUE(e->writeShaped(2, 1, QVector<uint>{5, 7}));
    EXPECT_EQ(print(root), R"({"m":[{"x":[[1,2],[3,4]]},{"x":[[5],[7]]}]})");
    cJSON_Delete(root);
}

// setStringList turns the size into one row, as the setter table shows, so constructing a string
// array over a document must still end with the declared 2 x 3 and not 1 x 6.
TEST(ElementDefaults, StringArrayKeepsItsDeclaredShape)
{
    IQNodeRegistry reg;
    cJSON *root = cJSON_Parse(R"({"s":["","","","","",""],"d":[]})");
    IQElement *fixed = reg.adopt(new IQElement("/s", attrOf("type='string', size='[2 3]'"), root, &reg));
    IQElement *dynamic = reg.adopt(new IQElement("/d", attrOf("type='string', size='dynamic'"), root, &reg));
    EXPECT_EQ(fixed->jsonAttr.size(0), 2);
    EXPECT_EQ(fixed->jsonAttr.size(1), 3);
    EXPECT_EQ(dynamic->jsonAttr.size(0), 1);
    cJSON_Delete(root);
}

// With a root passed in, the constructor writes the default into the tree. The array default '[5
// 6]' has two values for three places, so the last is repeated and the node becomes [5,6,6].
TEST(ElementDefaults, ConstructorWritesDefault)
{
    IQNodeRegistry reg;
    cJSON *root = cJSON_Parse(R"({"b":0,"e":"x","a":[0,0,0]})");
    reg.adopt(new IQElement("/b", attrOf("type='bool', default='1'"), root, &reg));
    reg.adopt(new IQElement("/e", attrOf("type='enum', default='ON'"), root, &reg));
    reg.adopt(new IQElement("/a", attrOf("type='u8', size='[1 3]', default='[5 6]'"), root, &reg));
    EXPECT_EQ(print(root), R"({"b":1,"e":"ON","a":[5,6,6]})");
    cJSON_Delete(root);
}

} // namespace

/*
 * Checks JSON Pointer lookup, patch application and patch generation on cJSON trees. Most cases
 * are table rows holding JSON text: a test parses the row, makes the call and compares the compact
 * print with the expected text, so member order and array position count as well as values. The
 * round-trip tests join generation and application: a patch made from two documents is applied to
 * a copy of the first, which must then equal the second. They compare trees with cJSON_Compare
 * instead of text, because the order of object members may differ there. Tests own their trees
 * through Json and share no mutable state, so they can run in any order.
 */
#include "cjson_utils.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>

namespace {

// cJSON_Delete frees a node with its children and following siblings, so a Json may hold only the
// root of a tree. A node found inside another tree stays a raw pointer; wrapping it would free it
// twice.
struct JsonDeleter {
    void operator()(cJSON *node) const { cJSON_Delete(node); }
};
using Json = std::unique_ptr<cJSON, JsonDeleter>;

// The check is an EXPECT because gtest's ASSERT macros need a function returning void. On bad text
// the failure is recorded, a null Json comes back and the calling test runs on.
Json parse(const std::string &text)
{
    Json node(cJSON_Parse(text.c_str()));
    EXPECT_NE(node, nullptr) << "test JSON does not parse: " << text;
    return node;
}

// Gives each table row its own test name. gtest requires these to be unique within a suite
// instance and made of letters, digits and underscores, so a new row's name must keep to that.
template <typename Row>
std::string RowName(const ::testing::TestParamInfo<Row> &info)
{
    return info.param.name;
}

// Turns a tree into compact text for comparison. A null pointer gives "NULL" in capitals, which
// cannot be mistaken for a JSON null, printed as "null". A failed print gives an empty string,
// which no valid JSON value prints as.
std::string print(const cJSON *node)
{
    if (!node)
        return "NULL";
    char *text = cJSON_PrintUnformatted(node);
    std::string result = text ? text : "";
    // The text comes from cJSON's allocator and so goes back through cJSON_free. The std::string
    // above has already copied it.
    cJSON_free(text);
    return result;
}

// ---------------------------------------------------------------- pointer

// The example document of the JSON Pointer standard, typed in by us.
const char *const kPointerDocument = R"({
  "foo": ["bar", "baz"],
  "": 0,
  "a/b": 1,
  "c%d": 2,
  "e^f": 3,
  "g|h": 4,
  "i\\j": 5,
  "k\"l": 6,
  " ": 7,
  "m~n": 8
})";

struct PointerRow {
    const char *pointer;
    const char *expected; // unformatted print, or "NULL"
};

class JsonPointer : public ::testing::TestWithParam<PointerRow> {};

TEST_P(JsonPointer, ResolvesLikeTheStandardExample)
{
    Json document = parse(kPointerDocument);
    const PointerRow &row = GetParam();
    // The result points into the document, which keeps ownership. It is valid only while document
    // lives and must not be put in a Json.
    cJSON *found = cJSONUtils_GetPointerCaseSensitive(document.get(), row.pointer);
    if (std::string(row.pointer).empty())
        EXPECT_EQ(found, document.get());
    EXPECT_EQ(print(found), row.expected) << "pointer '" << row.pointer << "'";
}

// Names appear here as C++ literals: "/i\\j" is the pointer /i\j, matching the member that the raw
// document text spells with a JSON escape. In a pointer only "~" and "/" need escaping, as ~0 and
// ~1, so "/m~0n" reaches m~n and "/a~1b" reaches a/b. "/" holds one empty segment and therefore
// selects member "", whose value is 0, not the whole document.
INSTANTIATE_TEST_SUITE_P(
    StandardExample, JsonPointer,
    ::testing::Values(
        PointerRow{"/foo", R"(["bar","baz"])"},
        PointerRow{"/foo/0", R"("bar")"},
        PointerRow{"/foo/1", R"("baz")"},
        PointerRow{"/", "0"},
        PointerRow{"/a~1b", "1"},
        PointerRow{"/c%d", "2"},
        PointerRow{"/e^f", "3"},
        PointerRow{"/g|h", "4"},
        PointerRow{"/i\\j", "5"},
        PointerRow{"/k\"l", "6"},
        PointerRow{"/ ", "7"},
        PointerRow{"/m~0n", "8"}));

// The long index is 2^64 + 1. Parsed into 64 bits without an overflow check it would wrap to 1 and
// wrongly return "baz". "-" stands for the place after the last element, so a lookup finds nothing
// there, although the same token is a valid target for an add.
INSTANTIATE_TEST_SUITE_P(
    Errors, JsonPointer,
    ::testing::Values(
        PointerRow{"foo", "NULL"},                              // must start with "/"
        PointerRow{"/FOO", "NULL"},                             // exact case only
        PointerRow{"/m~n", "NULL"},                             // "~" not followed by 0 or 1
        PointerRow{"/m~2n", "NULL"},
        PointerRow{"/m~", "NULL"},
        PointerRow{"/foo/2", "NULL"},                           // past the end
        PointerRow{"/foo/-", "NULL"},
        PointerRow{"/foo/", "NULL"},                            // empty segment on an array
        PointerRow{"/foo/01", "NULL"},                          // leading zero
        PointerRow{"/foo/+1", "NULL"},                          // sign
        PointerRow{"/foo/-1", "NULL"},
        PointerRow{"/foo/1x", "NULL"},
        PointerRow{"/foo/18446744073709551617", "NULL"},        // would overflow
        PointerRow{"/foo/0/x", "NULL"},                         // below a string
        PointerRow{"/missing", "NULL"},
        PointerRow{"//", "NULL"}));                             // member "" is a number

TEST(JsonPointerRoot, EmptyPointerIsTheDocumentAndNullArgumentsGiveNull)
{
    Json document = parse(kPointerDocument);
    // Compares addresses, not text: a copy of the document would print the same but would not be
    // the node the caller can edit.
    EXPECT_EQ(cJSONUtils_GetPointerCaseSensitive(document.get(), ""), document.get());
    EXPECT_EQ(cJSONUtils_GetPointerCaseSensitive(nullptr, "/foo"), nullptr);
    EXPECT_EQ(cJSONUtils_GetPointerCaseSensitive(document.get(), nullptr), nullptr);
}

// ---------------------------------------------------------------- apply

enum class Lookup { IgnoreCase, CaseSensitive };

// One patch run. Since after is checked for failing rows too, each row also fixes how much of the
// patch has taken effect when an error is returned.
struct ApplyRow {
    const char *name;
    const char *document;
    const char *patch;
    // The tables fix these values: 0 success, 1 patch not an array or operation not an object, 2
    // missing or malformed path, 3 missing or unsupported op, 7 missing value, 9 parent not found
    // or not a container, 10 index out of range, 11 malformed index, 13 target member missing or
    // removal of the root.
    int code;
    const char *after; // document after the call, success or not
    Lookup lookup;
};

// gtest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// ApplyRow. Without it, failure messages would show the raw bytes of the struct.
void PrintTo(const ApplyRow &row, std::ostream *os)
{
    *os << row.name;
}

class JsonPatchApply : public ::testing::TestWithParam<ApplyRow> {};

TEST_P(JsonPatchApply, GivesExpectedDocumentAndCode)
{
    const ApplyRow &row = GetParam();
    Json document = parse(row.document);
    Json patch = parse(row.patch);
    // Taken before the call, since the patch is passed as a mutable tree and a later print would
    // hide any change made to it.
    const std::string patchBefore = print(patch.get());
    // Both calls edit document in place and return only a code, so the tree has to be printed
    // afterwards to see the effect.
    const int code = row.lookup == Lookup::IgnoreCase ? cJSONUtils_ApplyPatches(document.get(), patch.get())
                                                      : cJSONUtils_ApplyPatchesCaseSensitive(document.get(), patch.get());
    EXPECT_EQ(code, row.code);
    EXPECT_EQ(print(document.get()), row.after);
    EXPECT_EQ(print(patch.get()), patchBefore) << "the patch must never change";
}

// Short names keep the rows readable. CI runs a row through cJSONUtils_ApplyPatches, CS through
// cJSONUtils_ApplyPatchesCaseSensitive.
constexpr Lookup CI = Lookup::IgnoreCase;
constexpr Lookup CS = Lookup::CaseSensitive;

// An add to an existing member overwrites it where it stands; a new member goes to the end. When
// case is ignored an exact match still wins: in {"a":1,"A":2} the path /A changes the second
// member, although "a" comes first. A match by case alone keeps the document's spelling. Folding
// covers ASCII letters only: byte E9 does not match C9, while x matches X beside it. The letter
// after a \x escape must not be a hex digit, or C++ would read it as part of the escape.
INSTANTIATE_TEST_SUITE_P(
    Objects, JsonPatchApply,
    ::testing::Values(
        ApplyRow{"AddNewMemberAppends", R"({"a":1})", R"([{"op":"add","path":"/b","value":2}])", 0,
                 R"({"a":1,"b":2})", CI},
        ApplyRow{"AddOntoExistingKeepsPosition", R"({"a":1,"b":2,"c":3})",
                 R"([{"op":"add","path":"/b","value":{"x":[1]}}])", 0, R"({"a":1,"b":{"x":[1]},"c":3})", CI},
        ApplyRow{"ReplaceKeepsPosition", R"({"a":1,"b":2,"c":3})", R"([{"op":"replace","path":"/a","value":"t"}])", 0,
                 R"({"a":"t","b":2,"c":3})", CI},
        ApplyRow{"ReplaceOtherCaseKeepsDocumentName", R"({"gain":1,"x":2})",
                 R"([{"op":"replace","path":"/GAIN","value":5}])", 0, R"({"gain":5,"x":2})", CI},
        ApplyRow{"AddOtherCaseKeepsDocumentName", R"({"x":2,"gain":1})", R"([{"op":"add","path":"/GAIN","value":5}])",
                 0, R"({"x":2,"gain":5})", CI},
        ApplyRow{"ParentLookupIgnoresCase", R"({"Blc":{"gain":1}})",
                 R"([{"op":"replace","path":"/blc/GAIN","value":2}])", 0, R"({"Blc":{"gain":2}})", CI},
        ApplyRow{"CaseTwinExactFirst", R"({"a":1,"A":2})", R"([{"op":"replace","path":"/A","value":3}])", 0,
                 R"({"a":1,"A":3})", CI},
        ApplyRow{"CaseTwinExactFirstLower", R"({"A":2,"a":1})", R"([{"op":"remove","path":"/a"}])", 0,
                 R"({"A":2})", CI},
        ApplyRow{"Latin1BytesCompareExactly", "{\"\xE9x\":1}", "[{\"op\":\"replace\",\"path\":\"/\xC9x\",\"value\":2}]",
                 13, "{\"\xE9x\":1}", CI},
        ApplyRow{"AsciiFoldsBesideLatin1", "{\"\xE9x\":1}", "[{\"op\":\"replace\",\"path\":\"/\xE9X\",\"value\":2}]",
                 0, "{\"\xE9x\":2}", CI},
        ApplyRow{"CaseSensitiveRefusesOtherCase", R"({"gain":1})", R"([{"op":"replace","path":"/GAIN","value":5}])",
                 13, R"({"gain":1})", CS},
        ApplyRow{"CaseSensitiveAddMakesNewMember", R"({"gain":1})", R"([{"op":"add","path":"/GAIN","value":5}])", 0,
                 R"({"gain":1,"GAIN":5})", CS},
        ApplyRow{"CaseSensitiveParentLookup", R"({"Blc":{"gain":1}})",
                 R"([{"op":"replace","path":"/blc/gain","value":2}])", 9, R"({"Blc":{"gain":1}})", CS},
        ApplyRow{"EscapedNames", R"({"a/b":1,"m~n":2})",
                 R"([{"op":"replace","path":"/a~1b","value":5},{"op":"replace","path":"/m~0n","value":6}])", 0,
                 R"({"a/b":5,"m~n":6})", CI},
        ApplyRow{"EmptyName", R"({"":1})", R"([{"op":"replace","path":"/","value":2}])", 0, R"({"":2})", CI},
        ApplyRow{"RemoveMember", R"({"a":1,"b":2})", R"([{"op":"remove","path":"/a"}])", 0, R"({"b":2})", CI},
        ApplyRow{"RemoveMissingMember", R"({"a":1})", R"([{"op":"remove","path":"/z"}])", 13, R"({"a":1})", CI},
        ApplyRow{"ReplaceMissingMember", R"({"a":1})", R"([{"op":"replace","path":"/z","value":1}])", 13,
                 R"({"a":1})", CI},
        ApplyRow{"NestedReplace", R"({"g":{"x":3}})", R"([{"op":"replace","path":"/g/x","value":4}])", 0,
                 R"({"g":{"x":4}})", CI},
        ApplyRow{"ParentMissing", R"({"g":{"x":3}})", R"([{"op":"add","path":"/g/y/z","value":4}])", 9,
                 R"({"g":{"x":3}})", CI},
        ApplyRow{"ParentNotContainer", R"({"g":{"x":3}})", R"([{"op":"add","path":"/g/x/y","value":4}])", 9,
                 R"({"g":{"x":3}})", CI}));

// Each operation sees the array left by the one before. InsertThenReplace: [0,1,2] becomes
// [0,9,1,2], so /2 now holds 1 and the result is [0,9,8,2]. RemoveRunThenReplace: [0,1,2,3,4]
// becomes [0,1,2,4], then [0,1,4], then [0,1,7]. An add may use an index equal to the size, while
// replace and remove may not. The runs go forward, backward, between two arrays and across a
// replaced array, so a position remembered from an earlier operation must not be reused once it is
// stale.
INSTANTIATE_TEST_SUITE_P(
    Arrays, JsonPatchApply,
    ::testing::Values(
        ApplyRow{"AddAtIndexInserts", "[1,2,3]", R"([{"op":"add","path":"/1","value":9}])", 0, "[1,9,2,3]", CI},
        ApplyRow{"AddAtZero", "[1,2,3]", R"([{"op":"add","path":"/0","value":9}])", 0, "[9,1,2,3]", CI},
        ApplyRow{"AddAtSizeAppends", "[1,2,3]", R"([{"op":"add","path":"/3","value":9}])", 0, "[1,2,3,9]", CI},
        ApplyRow{"AddDashAppends", "[1,2,3]", R"([{"op":"add","path":"/-","value":9}])", 0, "[1,2,3,9]", CI},
        ApplyRow{"AddDashToEmpty", "[]", R"([{"op":"add","path":"/-","value":[1]}])", 0, "[[1]]", CI},
        ApplyRow{"AddPastEnd", "[1,2,3]", R"([{"op":"add","path":"/4","value":9}])", 10, "[1,2,3]", CI},
        ApplyRow{"AddHugeIndex", "[1]", R"([{"op":"add","path":"/99999999999999999999999","value":9}])", 10, "[1]",
                 CI},
        ApplyRow{"LeadingZero", "[1,2,3]", R"([{"op":"add","path":"/01","value":9}])", 11, "[1,2,3]", CI},
        ApplyRow{"NegativeIndex", "[1,2,3]", R"([{"op":"replace","path":"/-1","value":9}])", 11, "[1,2,3]", CI},
        ApplyRow{"LetterIndex", "[1,2,3]", R"([{"op":"remove","path":"/x"}])", 11, "[1,2,3]", CI},
        ApplyRow{"EmptyIndex", "[1,2,3]", R"([{"op":"add","path":"/","value":9}])", 11, "[1,2,3]", CI},
        ApplyRow{"RemoveIndex", "[1,2,3]", R"([{"op":"remove","path":"/0"}])", 0, "[2,3]", CI},
        ApplyRow{"RemoveLast", "[1,2,3]", R"([{"op":"remove","path":"/2"}])", 0, "[1,2]", CI},
        ApplyRow{"RemovePastEnd", "[1,2,3]", R"([{"op":"remove","path":"/3"}])", 10, "[1,2,3]", CI},
        ApplyRow{"ReplaceDash", "[1,2,3]", R"([{"op":"replace","path":"/-","value":9}])", 10, "[1,2,3]", CI},
        ApplyRow{"ReplaceIndexKeepsPosition", R"({"r":[[1,2],[3,4]]})",
                 R"([{"op":"replace","path":"/r/1/0","value":7}])", 0, R"({"r":[[1,2],[7,4]]})", CI},
        ApplyRow{"RunForward", "[0,1,2,3,4]",
                 R"([{"op":"replace","path":"/1","value":"a"},{"op":"replace","path":"/2","value":"b"},)"
                 R"({"op":"replace","path":"/4","value":"c"}])",
                 0, R"([0,"a","b",3,"c"])", CI},
        ApplyRow{"RunBackward", "[0,1,2,3]",
                 R"([{"op":"replace","path":"/3","value":"x"},{"op":"replace","path":"/0","value":"y"}])", 0,
                 R"(["y",1,2,"x"])", CI},
        ApplyRow{"InsertThenReplace", "[0,1,2]",
                 R"([{"op":"add","path":"/1","value":9},{"op":"replace","path":"/2","value":8}])", 0, "[0,9,8,2]", CI},
        ApplyRow{"RemoveRunThenReplace", "[0,1,2,3,4]",
                 R"([{"op":"remove","path":"/3"},{"op":"remove","path":"/2"},{"op":"replace","path":"/2","value":7}])",
                 0, "[0,1,7]", CI},
        ApplyRow{"RemoveFirstThenReplace", "[0,1,2]",
                 R"([{"op":"remove","path":"/0"},{"op":"replace","path":"/0","value":5}])", 0, "[5,2]", CI},
        ApplyRow{"AddAtEndRun", "[0,1]",
                 R"([{"op":"add","path":"/2","value":"x"},{"op":"add","path":"/3","value":"y"},)"
                 R"({"op":"replace","path":"/1","value":"z"}])",
                 0, R"([0,"z","x","y"])", CI},
        ApplyRow{"AppendThenInsertBefore", "[0]",
                 R"([{"op":"add","path":"/-","value":1},{"op":"add","path":"/1","value":9}])", 0, "[0,9,1]", CI},
        ApplyRow{"AlternatingArrays", R"({"a":[1,2,3],"b":[4,5,6]})",
                 R"([{"op":"replace","path":"/a/2","value":9},{"op":"replace","path":"/b/1","value":8},)"
                 R"({"op":"replace","path":"/a/1","value":7}])",
                 0, R"({"a":[1,7,9],"b":[4,8,6]})", CI},
        ApplyRow{"ArrayReplacedBetweenOps", R"({"a":[1,2,3]})",
                 R"([{"op":"replace","path":"/a/2","value":9},{"op":"replace","path":"/a","value":[5,6,7,8]},)"
                 R"({"op":"replace","path":"/a/3","value":0}])",
                 0, R"({"a":[5,6,7,0]})", CI},
        ApplyRow{"RunPastEnd", "[0,1]",
                 R"([{"op":"replace","path":"/1","value":5},{"op":"replace","path":"/2","value":6}])", 10, "[0,5]", CI},
        ApplyRow{"RepeatedRemovesAtOneIndex", "[1,2,3,4]",
                 R"([{"op":"remove","path":"/1"},{"op":"remove","path":"/1"},{"op":"remove","path":"/1"}])", 0, "[1]",
                 CI}),
    RowName<ApplyRow>);

// The empty path addresses the document itself. Add and replace both overwrite it, even with
// another type. Remove is refused, because the caller still holds the root node.
INSTANTIATE_TEST_SUITE_P(
    Root, JsonPatchApply,
    ::testing::Values(
        ApplyRow{"ReplaceRootObjectByArray", R"({"a":1})", R"([{"op":"replace","path":"","value":[1,2]}])", 0, "[1,2]",
                 CI},
        ApplyRow{"AddRootOverwrites", "[1]", R"([{"op":"add","path":"","value":{"k":"v"}}])", 0, R"({"k":"v"})", CI},
        ApplyRow{"RemoveRootRefused", R"({"a":1})", R"([{"op":"remove","path":""}])", 13, R"({"a":1})", CI}),
    RowName<ApplyRow>);

// Operations run in order and are not rolled back. In StopsAtFirstFailureEarlierOpsStay the
// replace gives {"a":2}, the remove of /zz returns 13 and the add of /b is never reached. Op names
// match in exact case even in the call that ignores case for member names.
INSTANTIATE_TEST_SUITE_P(
    BadPatches, JsonPatchApply,
    ::testing::Values(
        ApplyRow{"NotAnArray", R"({"a":1})", R"({"op":"remove","path":"/a"})", 1, R"({"a":1})", CI},
        ApplyRow{"OpNotObject", R"({"a":1})", R"([1])", 1, R"({"a":1})", CI},
        ApplyRow{"PathMissing", R"({"a":1})", R"([{"op":"remove"}])", 2, R"({"a":1})", CI},
        ApplyRow{"PathNotString", R"({"a":1})", R"([{"op":"remove","path":1}])", 2, R"({"a":1})", CI},
        ApplyRow{"PathWithoutSlash", R"({"a":1})", R"([{"op":"remove","path":"a"}])", 2, R"({"a":1})", CI},
        ApplyRow{"PathBadEscape", R"({"a":1})", R"([{"op":"add","path":"/b~2","value":1}])", 2, R"({"a":1})", CI},
        ApplyRow{"OpMissing", R"({"a":1})", R"([{"path":"/a"}])", 3, R"({"a":1})", CI},
        ApplyRow{"OpMove", R"({"a":1})", R"([{"op":"move","from":"/a","path":"/b"}])", 3, R"({"a":1})", CI},
        ApplyRow{"OpCopy", R"({"a":1})", R"([{"op":"copy","from":"/a","path":"/b"}])", 3, R"({"a":1})", CI},
        ApplyRow{"OpTest", R"({"a":1})", R"([{"op":"test","path":"/a","value":1}])", 3, R"({"a":1})", CI},
        ApplyRow{"OpUpperCase", R"({"a":1})", R"([{"op":"REMOVE","path":"/a"}])", 3, R"({"a":1})", CI},
        ApplyRow{"AddWithoutValue", R"({"a":1})", R"([{"op":"add","path":"/b"}])", 7, R"({"a":1})", CI},
        ApplyRow{"ReplaceWithoutValue", R"({"a":1})", R"([{"op":"replace","path":"/a"}])", 7, R"({"a":1})", CI},
        ApplyRow{"StopsAtFirstFailureEarlierOpsStay", R"({"a":1})",
                 R"([{"op":"replace","path":"/a","value":2},{"op":"remove","path":"/zz"},)"
                 R"({"op":"add","path":"/b","value":3}])",
                 13, R"({"a":2})", CI},
        ApplyRow{"EmptyPatch", R"({"a":1})", "[]", 0, R"({"a":1})", CI}),
    RowName<ApplyRow>);

TEST(JsonPatchApplyRoot, ReplaceKeepsCallersNodeNameAndSiblings)
{
    Json document = parse(R"({"keep":1,"t":{"a":1},"after":2})");
    // Borrowed from document. Patching this inner node as a root shows whether its links to the
    // parent's other members survive.
    cJSON *target = cJSON_GetObjectItemCaseSensitive(document.get(), "t");
    Json patch = parse(R"([{"op":"replace","path":"","value":[1,{"x":2}]}])");
    ASSERT_EQ(cJSONUtils_ApplyPatches(target, patch.get()), 0);
    // The caller's pointer must stay valid, so new content has to be moved into the existing node.
    // Swapping in another node would leave the parent's list pointing at the old one.
    EXPECT_EQ(cJSON_GetObjectItemCaseSensitive(document.get(), "t"), target);
    EXPECT_STREQ(target->string, "t");
    EXPECT_EQ(print(document.get()), R"({"keep":1,"t":[1,{"x":2}],"after":2})");
}

// The last operation appends to the array that the first one added. If the document shared that
// value with the patch, the append would also change the patch, and the second round would start
// from [1,2,3] and end with [1,2,3,3].
TEST(JsonPatchApplyReuse, PatchIsUnchangedAndAppliesAgain)
{
    Json patch = parse(R"([{"op":"add","path":"/g","value":{"x":[1,2]}},{"op":"replace","path":"/a","value":"s"},)"
                       R"({"op":"add","path":"/g/x/-","value":3}])");
    const std::string patchText = print(patch.get());
    for (int round = 0; round < 2; ++round) {
        // A fresh document each round. Its deletion at the end of the round would also free any
        // patch node it had wrongly taken over, which the next round would then touch.
        Json document = parse(R"({"a":1})");
        ASSERT_EQ(cJSONUtils_ApplyPatches(document.get(), patch.get()), 0);
        EXPECT_EQ(print(document.get()), R"({"a":"s","g":{"x":[1,2,3]}})");
        EXPECT_EQ(print(patch.get()), patchText);
    }
}

TEST(JsonPatchApplyNull, NullArgumentsFail)
{
    Json patch = parse(R"([{"op":"remove","path":"/a"}])");
    Json document = parse(R"({"a":1})");
    // With no document only failure is required, not a particular code. A null patch must give 1,
    // the same code as a patch that is not an array.
    EXPECT_NE(cJSONUtils_ApplyPatches(nullptr, patch.get()), 0);
    EXPECT_EQ(cJSONUtils_ApplyPatches(document.get(), nullptr), 1);
    EXPECT_NE(cJSONUtils_ApplyPatchesCaseSensitive(nullptr, patch.get()), 0);
}

// ---------------------------------------------------------------- generate

struct GenerateRow {
    const char *name;
    const char *from;
    const char *to;
    const char *patch;
};

void PrintTo(const GenerateRow &row, std::ostream *os)
{
    *os << row.name;
}

class JsonPatchGenerate : public ::testing::TestWithParam<GenerateRow> {};

// The patch is compared as text, so the order of operations and the form of the paths are part of
// what is fixed. Both generators receive the same two trees and must give the same output.
TEST_P(JsonPatchGenerate, ExactOutput)
{
    const GenerateRow &row = GetParam();
    Json from = parse(row.from);
    Json to = parse(row.to);
    Json patch(cJSONUtils_GeneratePatchesNoSort(from.get(), to.get()));
    EXPECT_EQ(print(patch.get()), row.patch);
    Json samePatch(cJSONUtils_GeneratePatches(from.get(), to.get()));
    EXPECT_EQ(print(samePatch.get()), row.patch);
}

// Surplus elements are removed at one repeated index because each removal shifts the rest left:
// [1,2,3,4], [1,3,4], [1,4], [1]. Members are visited in name order, not document order. For a
// case change the remove must come first: an add of /A that ignores case would overwrite "a", and
// the remove of /a would then leave {}. 3000000000 and 3000000001 both saturate cJSON's int field
// and 1.5 and 1.25 both truncate to 1, so numbers must be compared as doubles.
INSTANTIATE_TEST_SUITE_P(
    Cases, JsonPatchGenerate,
    ::testing::Values(
        GenerateRow{"NestedNumber", R"({"g":{"x":3}})", R"({"g":{"x":4}})",
                    R"([{"op":"replace","path":"/g/x","value":4}])"},
        GenerateRow{"ArrayShrinks", "[1,2,3]", "[1,5]",
                    R"([{"op":"replace","path":"/1","value":5},{"op":"remove","path":"/2"}])"},
        GenerateRow{"ArrayGrows", "[1,5]", "[1,2,3]",
                    R"([{"op":"replace","path":"/1","value":2},{"op":"add","path":"/-","value":3}])"},
        GenerateRow{"SurplusRemovesShareOneIndex", "[1,2,3,4]", "[1]",
                    R"([{"op":"remove","path":"/1"},{"op":"remove","path":"/1"},{"op":"remove","path":"/1"}])"},
        GenerateRow{"Equal", R"({"a":[1,{"b":null}],"c":"x"})", R"({"a":[1,{"b":null}],"c":"x"})", "[]"},
        GenerateRow{"SaturatedIntView", "3000000000", "3000000001",
                    R"([{"op":"replace","path":"","value":3000000001}])"},
        GenerateRow{"SameIntegerPartDifferentDouble", "1.5", "1.25", R"([{"op":"replace","path":"","value":1.25}])"},
        GenerateRow{"TrueFalse", "true", "false", R"([{"op":"replace","path":"","value":false}])"},
        GenerateRow{"StringChange", R"({"s":"a"})", R"({"s":"b"})", R"([{"op":"replace","path":"/s","value":"b"}])"},
        GenerateRow{"TypeChange", R"({"x":1})", R"({"x":"1"})", R"([{"op":"replace","path":"/x","value":"1"}])"},
        GenerateRow{"ObjectToArray", R"({"x":1})", "[1]", R"([{"op":"replace","path":"","value":[1]}])"},
        GenerateRow{"NameOrderIgnoringCase", "{}", R"({"b":1,"A":2,"c":3})",
                    R"([{"op":"add","path":"/A","value":2},{"op":"add","path":"/b","value":1},)"
                    R"({"op":"add","path":"/c","value":3}])"},
        GenerateRow{"RemoveAndAdd", R"({"a":1})", R"({"b":1})",
                    R"([{"op":"remove","path":"/a"},{"op":"add","path":"/b","value":1}])"},
        GenerateRow{"CaseTwinsPairExactly", R"({"a":1,"A":2})", R"({"a":1,"A":3})",
                    R"([{"op":"replace","path":"/A","value":3}])"},
        GenerateRow{"CaseChangeRemovesFirst", R"({"a":1})", R"({"A":1})",
                    R"([{"op":"remove","path":"/a"},{"op":"add","path":"/A","value":1}])"},
        GenerateRow{"EscapedNames", R"({"a~b":1,"c/d":1})", R"({"a~b":2,"c/d":2})",
                    R"([{"op":"replace","path":"/a~0b","value":2},{"op":"replace","path":"/c~1d","value":2}])"},
        GenerateRow{"NullsEqual", "null", "null", "[]"}),
    RowName<GenerateRow>);

// Null tells a caller that an argument was missing; two equal documents give an empty array
// instead.
TEST(JsonPatchGenerateNull, NullArgumentGivesNull)
{
    Json value = parse(R"({"a":1})");
    EXPECT_EQ(cJSONUtils_GeneratePatchesNoSort(nullptr, value.get()), nullptr);
    EXPECT_EQ(cJSONUtils_GeneratePatchesNoSort(value.get(), nullptr), nullptr);
    EXPECT_EQ(cJSONUtils_GeneratePatchesNoSort(nullptr, nullptr), nullptr);
    EXPECT_EQ(cJSONUtils_GeneratePatches(nullptr, value.get()), nullptr);
}

// ---------------------------------------------------------------- round trip

struct RoundTripRow {
    const char *name;
    const char *from;
    const char *to;
    // For example, from {"a":1} to {"a":1,"A":2} the patch adds /A. Ignoring case, that path finds
    // "a" and overwrites it, giving {"a":2}.
    bool caseInsensitiveApplyWorks; // a twin added beside an existing one needs the exact apply
};

void PrintTo(const RoundTripRow &row, std::ostream *os)
{
    *os << row.name;
}

class JsonPatchRoundTrip : public ::testing::TestWithParam<RoundTripRow> {};

TEST_P(JsonPatchRoundTrip, ApplyingTheGeneratedPatchGivesTheTarget)
{
    const RoundTripRow &row = GetParam();
    Json from = parse(row.from);
    Json to = parse(row.to);
    // Printed before generation so that a mere reordering of members in either input would show up
    // as well.
    const std::string fromText = print(from.get());
    const std::string toText = print(to.get());

    Json patch(cJSONUtils_GeneratePatchesNoSort(from.get(), to.get()));
    // An ASSERT, since the rest of the test has no meaning without a patch.
    ASSERT_NE(patch, nullptr);
    EXPECT_EQ(print(from.get()), fromText) << "generator changed its first argument";
    EXPECT_EQ(print(to.get()), toText) << "generator changed its second argument";

    // Applying edits the tree in place, so each run gets its own deep copy (the 1 asks for
    // children too) and from stays intact for the second run.
    Json exactCopy(cJSON_Duplicate(from.get(), 1));
    ASSERT_EQ(cJSONUtils_ApplyPatchesCaseSensitive(exactCopy.get(), patch.get()), 0) << print(patch.get());
    // The 1 makes names compare in exact case. Member order is ignored, which is needed because a
    // patch does not reorder members: NestedStructs has "blc" first in from but "z" first in to.
    EXPECT_TRUE(cJSON_Compare(exactCopy.get(), to.get(), 1)) << print(exactCopy.get()) << " vs " << toText;

    if (row.caseInsensitiveApplyWorks) {
        Json copy(cJSON_Duplicate(from.get(), 1));
        ASSERT_EQ(cJSONUtils_ApplyPatches(copy.get(), patch.get()), 0) << print(patch.get());
        EXPECT_TRUE(cJSON_Compare(copy.get(), to.get(), 1)) << print(copy.get()) << " vs " << toText;
    }
}

// CaseTwinRenamed passes even when case is ignored, because "gain" is gone before "GAIN" is added.
// CaseTwinDropped relies on the exact match winning, so that /a removes "a" and not "A".
INSTANTIATE_TEST_SUITE_P(
    Pairs, JsonPatchRoundTrip,
    ::testing::Values(
        RoundTripRow{"NestedStructs", R"({"blc":{"en":1,"mode":{"a":1,"b":[1,2]}},"z":"q"})",
                     R"({"z":"r","blc":{"mode":{"b":[1,3],"a":1,"c":{}},"en":0}})", true},
        RoundTripRow{"StructListArrays", R"({"list":[{"n":"a","v":[1,2]},{"n":"b","v":[3]}]})",
                     R"({"list":[{"n":"a","v":[1]},{"n":"c","v":[3,4]},{"n":"d","v":[]}]})", true},
        RoundTripRow{"ArraysOfRows", R"({"t":[[1,2,3],[4,5,6]]})", R"({"t":[[1,2],[4,9,6],[7,8,9]]})", true},
        RoundTripRow{"ArrayGrows", "[1]", "[1,2,3,4,5]", true},
        RoundTripRow{"ArrayShrinksToEmpty", "[1,2,3]", "[]", true},
        RoundTripRow{"TypeChanges", R"({"a":1,"b":"s","c":[1],"d":{"x":1},"e":true,"f":null})",
                     R"({"a":"1","b":2,"c":{"x":1},"d":[1],"e":false,"f":0})", true},
        RoundTripRow{"Latin1Names", "{\"gr\xFC\xDF\":1,\"\xC9t\xE9\":[1]}", "{\"gr\xFC\xDF\":2,\"\xE9t\xE9\":[1]}",
                     true},
        RoundTripRow{"TildeAndSlashNames", R"({"a~0":1,"b/c":{"~":[1]},"/":2})",
                     R"({"a~0":3,"b/c":{"~":[1,2]},"~1":4})", true},
        RoundTripRow{"CaseTwinsBothSides", R"({"a":1,"A":2})", R"({"a":1,"A":3})", true},
        RoundTripRow{"CaseTwinRenamed", R"({"gain":1,"x":0})", R"({"GAIN":1,"x":0})", true},
        RoundTripRow{"CaseTwinDropped", R"({"a":1,"A":2})", R"({"A":2})", true},
        RoundTripRow{"CaseTwinAdded", R"({"a":1})", R"({"a":1,"A":2})", false},
        RoundTripRow{"RootObjectToArray", R"({"a":1})", "[1,2]", true},
        RoundTripRow{"LargeNumbers", "[3000000000,-3000000000,0.1]", "[3000000001,-3000000001,0.2]", true}),
    RowName<RoundTripRow>);

} // namespace

namespace {

// Random documents from a fixed seed: objects with a few lower-case names, arrays of
// varying length, numbers, strings and literals.
cJSON *randomValue(std::mt19937 &random, int depth)
{
    // Both bounds are inclusive. At depth 0 only kinds 0 to 3 can come up, all without children,
    // which ends the recursion. Above that, 4 and 5 give an array and 6 an object, so arrays are
    // twice as likely as objects.
    const int kind = std::uniform_int_distribution<int>(0, depth > 0 ? 6 : 3)(random);
    switch (kind) {
    case 0:
        // The narrow range makes equal values in two documents common, so the generator meets
        // unchanged parts as well as changed ones.
        return cJSON_CreateNumber(std::uniform_int_distribution<int>(0, 3)(random));
    case 1:
        // The temporary string lives until the end of the full expression, and cJSON_CreateString
        // copies the text before that.
        return cJSON_CreateString(std::string(1, char('a' + std::uniform_int_distribution<int>(0, 2)(random))).c_str());
    case 2:
        return cJSON_CreateBool(std::uniform_int_distribution<int>(0, 1)(random));
    case 3:
        return cJSON_CreateNull();
    case 4:
    case 5: {
        cJSON *array = cJSON_CreateArray();
        const int size = std::uniform_int_distribution<int>(0, 8)(random);
        // The array takes ownership of each child. A size of 0 is possible, so empty arrays are
        // covered too.
        for (int i = 0; i < size; ++i)
            cJSON_AddItemToArray(array, randomValue(random, depth - 1));
        return array;
    }
    default: {
        cJSON *object = cJSON_CreateObject();
        // Each name is used at most once and none differ only by case, so no case twins can arise
        // and the apply that ignores case must reach the exact target.
        for (const char *name : {"a", "b", "c", "d", "e"}) {
            if (std::uniform_int_distribution<int>(0, 1)(random))
                cJSON_AddItemToObject(object, name, randomValue(random, depth - 1));
        }
        return object;
    }
    }
}

TEST(JsonPatchRoundTripRandom, GeneratedPatchTurnsFromIntoTo)
{
    // The fixed seed repeats the same documents on every run of one build. The standard fixes the
    // engine's output but not the distributions' algorithm, so another standard library may
    // produce different documents.
    std::mt19937 random(20240305);
    // The ASSERTs end the test at the first bad round. Their messages print the documents
    // involved, so a failing pair can be copied into the Pairs table.
    for (int round = 0; round < 300; ++round) {
        // Two separate statements fix which document draws from the engine first. Changing the
        // number or order of draws changes all later documents.
        Json from(randomValue(random, 3));
        Json to(randomValue(random, 3));
        Json patch(cJSONUtils_GeneratePatchesNoSort(from.get(), to.get()));
        ASSERT_NE(patch, nullptr);
        Json copy(cJSON_Duplicate(from.get(), 1));
        ASSERT_EQ(cJSONUtils_ApplyPatches(copy.get(), patch.get()), 0) << print(from.get()) << " " << print(patch.get());
        ASSERT_TRUE(cJSON_Compare(copy.get(), to.get(), 1))
            << print(from.get()) << " -> " << print(to.get()) << " gave " << print(copy.get());
    }
}

} // namespace

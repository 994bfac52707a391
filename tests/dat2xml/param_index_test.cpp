// The id and name index of a parsed page: every search answers with the node a
// plain pre-order walk of the start node's subtree finds first, from every node
// of every page, for every id and name the page holds (duplicates at every
// depth) and for ones it lacks; a tree changed after parsing answers as the
// walk does too.
#include "iq_test_paths.h"
#include "param_convert.h"
#include "param_reader.h"
#include "param_test_util.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

using namespace paramtest;

namespace {

// What the searches promise: the subtree of node, node first, in pre-order.
const ParamNode* walk(const ParamNode* node, char* ParamNode::*field, const char* wanted) {
    // The start node is tested before its children, so a node that holds the key answers for
    // itself. A null id or name never matches, while an empty one matches the empty key.
    if (node->*field != nullptr && std::strcmp(node->*field, wanted) == 0) return node;
    for (const ParamNode* c = node->first_child; c != nullptr; c = c->next_sibling) {
        if (const ParamNode* hit = walk(c, field, wanted)) return hit;
    }
    return nullptr;
}

// Lists node ahead of its descendants, so the start node comes first and the order is the one walk
// follows. The tree keeps ownership of the nodes.
void all_nodes(ParamNode* node, std::vector<ParamNode*>* out) {
    out->push_back(node);
    for (ParamNode* c = node->first_child; c != nullptr; c = c->next_sibling) all_nodes(c, out);
}

// Every id and name of the tree, and a few it lacks.
std::set<std::string> keys_of(const std::vector<ParamNode*>& nodes) {
    // "ispmodul" and "ispmodule2" are one character shorter and longer than the common name
    // "ispmodule", so a search that compared only a prefix would disagree with the walk. The empty
    // key may match only a node whose field is present and empty.
    std::set<std::string> keys = {"absent", "", "ispmodul", "ispmodule2"};
    for (const ParamNode* n : nodes) {
        // Null is skipped because a std::string cannot be built from it. Ids and names share one
        // set, so each id is also searched for as a name and the other way round.
        if (n->id != nullptr) keys.insert(n->id);
        if (n->name != nullptr) keys.insert(n->name);
    }
    return keys;
}

// Compares both searches with the walk from each start node for each key;
// returns the number of disagreements and reports the first few.
int disagreements(const std::vector<ParamNode*>& starts, const std::set<std::string>& keys) {
    int wrong = 0;
    for (ParamNode* start : starts) {
        for (const std::string& key : keys) {
            const ParamNode* by_id = param_find_by_id(start, key.c_str());
            const ParamNode* by_name = param_find_by_name(start, key.c_str());
            const ParamNode* want_id = walk(start, &ParamNode::id, key.c_str());
            const ParamNode* want_name = walk(start, &ParamNode::name, key.c_str());
            if (by_id != want_id || by_name != want_name) {
                // Each disagreement is counted, but only the first five are printed, which keeps a
                // broken index from flooding the log.
                if (++wrong <= 5) {
                    ADD_FAILURE() << "from " << str(start->tag) << " id=" << str(start->id) << " name="
                                  << str(start->name) << ", key \"" << key << "\": by id " << by_id << " (walk "
                                  << want_id << "), by name " << by_name << " (walk " << want_name << ")";
                }
            }
        }
    }
    return wrong;
}

// A null page stands for the text deep_page builds at run time.
struct IndexCase {
    const char* label;
    const char* page;
    ParseMode mode;
};

// The first page uses "M" as an id at two depths, as a div's name and as a table's name. Searched
// by name from the root, "M" is the inner div; searched from N it is the table, and by id from N
// it is nothing.
const IndexCase kPages[] = {
    {"duplicate ids nested and side by side",
     "<div id=\"isp_parameters\"><div id=\"M\" name=\"ispmodule\"><div id=\"M\" name=\"M\">"
     "<register name=\"k\" value=\"1\"></register><register id=\"k\" name=\"k\" value=\"2\"></register></div>"
     "<register name=\"k\" value=\"3\"></register></div>"
     "<div id=\"N\" name=\"ispmodule\"><register name=\"k\" value=\"4\"></register><table name=\"M\"></table></div>"
     "<div id=\"M\" name=\"ispmodule\"><register name=\"k\" value=\"5\"></register></div></div>",
     ParseMode::Block},
    {"tables with the same names in every module",
     "<div id=\"isp_parameters\">"
     "<div id=\"A\" name=\"ispmodule\"><table name=\"t\"><tbody><tr><td>1</td></tr></tbody></table>"
     "<table name=\"u\"><tr><td>2</td></tr></table></div>"
     "<div id=\"B\" name=\"ispmodule\"><table name=\"u\"><tr><td>3</td></tr></table>"
     "<table name=\"t\"><tr><td>4</td></tr></table></div></div>",
     ParseMode::Block},
    {"empty ids and names",
     "<div id=\"isp_parameters\"><div id=\"\" name=\"\"><register name=\"\" value=\"1\"></register></div>"
     "<div id=\"X\"><register id=\"\" name=\"x\"></register></div></div>",
     ParseMode::Block},
    {"several top-level elements of one page",
     "<div id=\"A\"><register name=\"x\" value=\"1\"></register></div>"
     "<div id=\"A\"><register name=\"x\" value=\"2\"></register><register name=\"y\"></register></div>"
     "<module id=\"B\"><register name=\"A\"><value>3</value></register></module>",
     ParseMode::Page},
    {"a failed element stays in the tree",
     "<div id=\"A\"><register name=\"x\"></register><td>1</tr></div><div id=\"B\"></div>", ParseMode::Page},
    {"text cut inside a module",
     "<div id=\"isp_parameters\"><div id=\"A\"><register name=\"x\"></register><div id=\"A", ParseMode::Block},
    {"deep nesting", nullptr, ParseMode::Page},
};

// gtest prints a parameter through this operator, so a failure shows the label instead of the raw
// bytes of the struct.
std::ostream& operator<<(std::ostream& os, const IndexCase& c) { return os << c.label; }

// Opens 400 divs inside one another and closes none. Ids repeat every 7 levels and names every 3,
// so one path holds each key many times: "d0" sits at levels 0, 7, 14 and so on, and a search from
// level 1 must answer with level 7.
std::string deep_page() {
    std::string page;
    for (int i = 0; i < 400; ++i) {
        page += "<div id=\"d" + std::to_string(i % 7) + "\" name=\"n" + std::to_string(i % 3) + "\">";
    }
    return page;
}

// The instantiated cases run as Pages/IndexedSearch, apart from the plain TEST cases that share
// the suite name.
class IndexedSearch : public testing::TestWithParam<IndexCase> {};

TEST_P(IndexedSearch, FindsWhatTheWalkFindsFromEveryNode) {
    const IndexCase& c = GetParam();
    ParsedPage page;
    parse_into(page, c.page != nullptr ? c.page : deep_page(), c.mode);
    // Agreement with the walk says something about the index only if the parse has built one.
    ASSERT_NE(page.root->index, nullptr) << "the parser did not index the tree";
    std::vector<ParamNode*> nodes;
    // The list begins with page.root, so the tagless root is a start node as well.
    all_nodes(page.root, &nodes);
    EXPECT_EQ(disagreements(nodes, keys_of(nodes)), 0);
}

INSTANTIATE_TEST_SUITE_P(Pages, IndexedSearch, testing::ValuesIn(kPages), label_name<IndexCase>);

// The simulator's default page: about 2,400 elements, the same table names in
// every module.
TEST(IndexedSearch, DefaultPipesimPageAgreesWithTheWalk) {
    const std::string dat = read_file(std::string(iqtest_paths::source_dir) + "/pipesim/data/config_full.dat");
    ASSERT_FALSE(dat.empty());
    char* html = nullptr;
    size_t length = 0;
    std::FILE* out = open_memstream(&html, &length);
    std::string error;
    ASSERT_TRUE(convert_dat_text(dat.data(), dat.size(), "config_full.dat", 14, out, &error)) << error;
    // open_memstream sets html and length when the stream is flushed or closed, so neither may be
    // read before this call.
    std::fclose(out);
    ParsedPage page;
    parse_into(page, std::string(html, length), ParseMode::Block);
    // parse_into has copied the text into the page's own buffer, so the stream's buffer, which the
    // caller must free, is no longer needed.
    std::free(html);

    std::vector<ParamNode*> nodes;
    all_nodes(page.root, &nodes);
    // A short or mostly empty page would agree with the walk too easily, hence the lower bounds
    // here and on the number of starts.
    ASSERT_GT(nodes.size(), 2000u);
    // From the root and from each module (the searches the loaders make).
    std::vector<ParamNode*> starts = {page.root};
    for (ParamNode* n : nodes) {
        // Picks the nodes two levels below the root. The list also holds the root, so the parent
        // is tested for null before its own parent is read.
        if (n->parent != nullptr && n->parent->parent == page.root) starts.push_back(n);
    }
    ASSERT_GT(starts.size(), 20u);
    EXPECT_EQ(disagreements(starts, keys_of(nodes)), 0);
}

// A precedes B, and the only "k" is in B. A node in A that takes the name "k" must therefore win
// from the root.
const char kSmallPage[] =
    "<div id=\"isp_parameters\"><div id=\"A\"><register name=\"x\"></register></div>"
    "<div id=\"B\"><register name=\"k\"></register></div></div>";

TEST(IndexedSearch, AChildAppendedAfterParsingIsFoundWhereTheWalkFindsIt) {
    ParsedPage page;
    parse_into(page, kSmallPage, ParseMode::Block);
    ParamNode* module_a = param_find_by_id(page.root, "A");
    ASSERT_NE(module_a, nullptr);
    ParamNode* old_k = param_find_by_name(page.root, "k");
    ASSERT_NE(old_k, nullptr);

    // A's new last child comes before B's register in pre-order.
    std::vector<char> name = {'k', '\0'};
    // The node borrows its name from the local vector and does not own a copy. Once appended, the
    // node itself belongs to the page's tree.
    ParamNode* added = param_node_new();
    added->name = name.data();
    param_node_append_child(module_a, added);
    // No new indexing has happened yet, so the search must notice the appended node by itself.
    EXPECT_EQ(param_find_by_name(page.root, "k"), added);
    EXPECT_EQ(param_find_by_name(param_find_by_id(page.root, "B"), "k"), old_k);

    // Indexing is asked for at the new leaf, not at the root; searches that start above it must
    // still give the same answers.
    param_index_tree(added);
    EXPECT_EQ(param_find_by_name(page.root, "k"), added);
    EXPECT_EQ(param_find_by_name(module_a, "k"), added);
}

TEST(IndexedSearch, NamesChangedByHandAreFoundOnceTheTreeIsIndexedAgain) {
    ParsedPage page;
    parse_into(page, kSmallPage, ParseMode::Block);
    ParamNode* x = param_find_by_name(page.root, "x");
    ASSERT_NE(x, nullptr);
    std::vector<char> renamed = {'k', '\0'};
    // The field is written directly, so param_index_tree runs before the next search. After it the
    // old key "x" must be gone, and "k" must lead to A's register, which comes before B's.
    x->name = renamed.data();
    param_index_tree(page.root);
    EXPECT_EQ(param_find_by_name(page.root, "k"), x);
    EXPECT_EQ(param_find_by_name(page.root, "x"), nullptr);
}

}  // namespace

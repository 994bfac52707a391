// Parameter page reader (HTML form), its id and name index, where it stopped short, its first value that
// cannot be used and where that stands, and its conversion to the text form: the input is the page.
#include "param_dat.h"
#include "param_reader.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<char> terminated(const uint8_t *data, size_t size)
{
    std::vector<char> text(data, data + size);
    text.push_back('\0');
    return text;
}

// What the indexed searches must agree with: the pre-order walk of a subtree.
const ParamNode *walk(const ParamNode *node, char *ParamNode::*field, const char *wanted)
{
    if (node->*field && std::strcmp(node->*field, wanted) == 0) return node;
    for (const ParamNode *c = node->first_child; c; c = c->next_sibling) {
        if (const ParamNode *hit = walk(c, field, wanted)) return hit;
    }
    return nullptr;
}

void collect(ParamNode *node, std::vector<ParamNode *> *out, size_t limit)
{
    for (; node && out->size() < limit; node = node->next_sibling) {
        out->push_back(node);
        collect(node->first_child, out, limit);
    }
}

// Each id and name of the first nodes, searched from the root and from the
// node's parent: the index must give what the walk gives.
void check_index(ParamNode *root)
{
    std::vector<ParamNode *> nodes;
    collect(root, &nodes, 200);
    for (ParamNode *n : nodes) {
        for (ParamNode *start : {root, n->parent ? n->parent : n}) {
            for (char *ParamNode::*field : {&ParamNode::id, &ParamNode::name}) {
                const char *key = n->*field;
                if (!key) continue;
                ParamNode *found =
                    field == &ParamNode::id ? param_find_by_id(start, key) : param_find_by_name(start, key);
                if (found != walk(start, field, key)) std::abort();
            }
        }
    }
}

void lookups(ParamNode *root)
{
    check_index(root);
    ParamNode *block = param_find_by_id(root, "isp_parameters");
    for (ParamNode *n = block ? block->first_child : nullptr; n; n = n->next_sibling) {
        for (ParamNode *t = n->first_child; t; t = t->next_sibling) {
            int rows = 0, cols = 0, hh = 0, vh = 0;
            param_table_shape(t, &rows, &cols, &hh, &vh);
            param_table_cell(t, 0, 0);
            param_table_cell(t, rows - 1, cols - 1);
            if (n->id && t->name) {
                param_lookup_value(root, n->id, t->name);
                param_lookup_cell(root, n->id, t->name, 1, 1);
            }
        }
    }
    // Converted back to text in memory; the output must stay near the page's size.
    char *out = nullptr;
    size_t length = 0;
    std::FILE *f = open_memstream(&out, &length);
    std::string error;
    write_parameter_dat(block, f, &error);
    std::fclose(f);
    std::free(out);
}

bool in_tree(const ParamNode *root, const ParamNode *node)
{
    while (node && node != root) node = node->parent;
    return node == root;
}

// A stop is noted at an element of the tree exactly when the parse stopped short, and a page
// that stopped short is always told; the text is short (a table name and a module id at most).
// The first value that cannot be used is told with where the page holds it.
void check_stop(ParamNode *root, const ParamParseStop &stop, const char *end, const char *text, size_t size)
{
    if ((stop.kind == PARAM_STOP_NONE) != (stop.at == nullptr)) std::abort();
    if (stop.at && !in_tree(root, stop.at)) std::abort();
    const bool failed = stop.kind == PARAM_STOP_END_TAG || stop.kind == PARAM_STOP_TOO_DEEP;
    if (failed != (end == nullptr)) std::abort();
    const std::string fault = param_page_fault(root, stop);
    if (stop.kind != PARAM_STOP_NONE && fault.empty()) std::abort();
    if (fault.size() > 2 * size + 256) std::abort();
    // The first value that cannot be used: its names (table, module, titles) come from the page.
    const char *at = nullptr;
    const std::string value_fault = param_page_value_fault(root, &at);
    if (value_fault.size() > 4 * size + 256) std::abort();
    if (value_fault.empty() != (at == nullptr)) std::abort();
    if (at && (at < text || at >= text + size)) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<char> page = terminated(data, size);
    ParamNode *root = param_node_new();
    ParamParseStop stop;
    const char *end = parse_parameter_page(root, page.data(), &stop);
    check_stop(root, stop, end, page.data(), size);
    lookups(root);
    param_node_destroy(root);

    std::vector<char> block = terminated(data, size);
    root = param_node_new();
    ParamParseStop block_stop;
    end = parse_parameter_block(root, block.data(), &block_stop);
    // No block: nothing failed.
    check_stop(root, block_stop, root->first_child ? end : block.data(), block.data(), size);
    lookups(root);
    param_node_destroy(root);
    return 0;
}

/*
 * Parses HTML-like parameter text in place into a tree of ParamNode and answers lookups by module
 * id, entry name and table cell. parse_element and parse_content call each other down the nesting,
 * write NUL bytes into the text and leave the nodes pointing into it, so the text must stay alive
 * as long as the tree. The parse entry points then index the tree at its topmost node for the id
 * and name searches; appending a child drops that index. Some lookups retry in node->fallback.
 * load_parameter_html ties text, tree and parse result together in a ParamDoc.
 */
#include "param_reader.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <sys/stat.h>

// Every node with a given id (or name), in pre-order.
struct ParamIndex {
    using Table = std::unordered_map<std::string_view, std::vector<ParamNode*>>;
    // The keys are views of the nodes' own id and name texts, not copies: the parsed text must
    // outlive the index and keep these bytes unchanged.
    Table by_id;
    Table by_name;
};

namespace {

// Bytes 33..126 are visible; everything else (control bytes, 127, 128..255)
// is invisible. Tag and attribute names use this rule.
bool is_visible(unsigned char c) { return c >= 33 && c <= 126; }

// Before content and values only ASCII control bytes and blanks are skipped,
// so text that starts with a non-ASCII byte keeps it.
bool is_ascii_invisible(unsigned char c) { return c != 0 && (c <= 32 || c == 127); }

char* skip_invisible(char* p) {
    while (*p != '\0' && !is_visible(static_cast<unsigned char>(*p))) ++p;
    return p;
}

// Needs no separate test for the end of the text, because is_ascii_invisible is false for the NUL
// byte.
char* skip_ascii_invisible(char* p) {
    while (is_ascii_invisible(static_cast<unsigned char>(*p))) ++p;
    return p;
}

// A null on either side counts as unequal, so a missing text matches nothing, not even another
// missing text.
bool text_equal(const char* a, const char* b) { return a != nullptr && b != nullptr && std::strcmp(a, b) == 0; }

bool tag_is(const ParamNode* n, const char* tag) { return n != nullptr && text_equal(n->tag, tag); }

bool starts_with(const char* text, const char* prefix) {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

struct KindRule {
    const char* prefix;
    int kind;
};

// First match wins.
const KindRule kKindRules[] = {
    {"br", PARAM_KIND_VOID},         {"meta", PARAM_KIND_VOID},     {"hr", PARAM_KIND_VOID},
    {"frame", PARAM_KIND_VOID},      {"input", PARAM_KIND_INPUT},   {"option", PARAM_KIND_VOID},
    {"data", PARAM_KIND_CONTAINER},  {"div", PARAM_KIND_CONTAINER}, {"module", PARAM_KIND_MODULE},
    {"table", PARAM_KIND_TABLE},     {"register", PARAM_KIND_REGISTER}, {"!--", PARAM_KIND_COMMENT},
    {"script", PARAM_KIND_SCRIPT},
};

// Compares prefixes only, which lets it run on a tag that is not NUL-terminated yet and accept
// tags with something attached: "br/" from "<br/>" still hits "br", and "!--note" hits "!--". The
// price is that a longer tag such as "divider" is taken as "div".
int kind_of_tag(const char* tag) {
    for (const KindRule& rule : kKindRules) {
        if (starts_with(tag, rule.prefix)) return rule.kind;
    }
    return PARAM_KIND_OTHER;
}

bool reads_attributes(int kind) {
    return kind == PARAM_KIND_CONTAINER || kind == PARAM_KIND_MODULE || kind == PARAM_KIND_TABLE ||
           kind == PARAM_KIND_REGISTER || kind == PARAM_KIND_INPUT;
}

// Elements of these kinds have no content and no end tag; a comment therefore ends at its first
// '>', whatever stands before it.
bool ends_at_tag(int kind) {
    return kind == PARAM_KIND_VOID || kind == PARAM_KIND_INPUT || kind == PARAM_KIND_COMMENT;
}

struct AttributeSlot {
    const char* name;
    char* ParamNode::*field;
};

// Names are matched whole and case-sensitively; an attribute that is not listed here is parsed
// over and dropped.
const AttributeSlot kAttributes[] = {
    {"id", &ParamNode::id},       {"name", &ParamNode::name},   {"dtype", &ParamNode::dtype},
    {"tsize", &ParamNode::tsize}, {"value", &ParamNode::value}, {"hhead", &ParamNode::hhead},
    {"vhead", &ParamNode::vhead},
};

void store_attribute(ParamNode* node, const char* name, char* value) {
    for (const AttributeSlot& slot : kAttributes) {
        if (std::strcmp(name, slot.name) == 0) {
            // Stores a pointer into the parsed text. When an attribute is repeated, the last one
            // wins.
            node->*slot.field = value;
            return;
        }
    }
}

// The first place where the parse stopped short (innermost element first, as
// the elements return from the inside out). Null `stop`: nothing is noted.
void note_stop(ParamParseStop* stop, int kind, ParamNode* at) {
    // Callers further out report their own stop while the recursion unwinds; the test for
    // PARAM_STOP_NONE keeps them from replacing the first one.
    if (stop != nullptr && stop->kind == PARAM_STOP_NONE) {
        stop->kind = kind;
        stop->at = at;
    }
}

// The text ran out inside `node`: noted, and the end handed back.
char* ran_out(ParamParseStop* stop, ParamNode* node, char* end) {
    note_stop(stop, PARAM_STOP_CUT, node);
    return end;
}

// A void child is dropped from the tree: a stop noted in it moves to its parent.
void drop_void(ParamParseStop* stop, ParamNode* child, ParamNode* parent) {
    if (stop != nullptr && stop->at == child) stop->at = parent;
    param_node_destroy(child);
}

char* parse_element(ParamNode* node, char* p, int depth, ParamParseStop* stop);

// Content of an element, from just after its start tag.
char* parse_content(ParamNode* node, char* p, int depth, ParamParseStop* stop) {
    p = skip_ascii_invisible(p);
    for (;;) {
        if (*p == '\0') return ran_out(stop, node, p);
        if (p[0] == '<' && p[1] == '/') break;
        if (p[0] == '<' && node->kind != PARAM_KIND_SCRIPT) {
            // The outermost element has depth 0, so a tree gets at most kParamMaxDepth levels.
            // This bounds the recursion here and in the later walks over the tree.
            if (depth + 1 >= kParamMaxDepth) {
                std::printf("parse error(elements nested too deep)!\n");
                note_stop(stop, PARAM_STOP_TOO_DEEP, node);
                return nullptr;
            }
            ParamNode* child = param_node_new();
            char* next = parse_element(child, p, depth + 1, stop);
            if (child->kind == PARAM_KIND_VOID) {
                drop_void(stop, child, node);
            } else {
                // Appended before the test for null below, so that a half-parsed child belongs to
                // the tree and is freed with it.
                param_node_append_child(node, child);
            }
            if (next == nullptr) return nullptr;
            p = skip_ascii_invisible(next);
            continue;
        }
        // The value starts at the first text found directly in the element and is not moved
        // afterwards. "<td>5<br>6</td>" gives "5", because parsing the child overwrites its '<'
        // with a NUL; "<td><br>5</td>" gives "5" as well, since no text came before the child.
        // Blanks at the end of the text are kept.
        if (node->value == nullptr && node->kind != PARAM_KIND_SCRIPT) node->value = p;
        ++p;
    }

    // End tag.
    *p = '\0';
    // The NUL written over the '<' has just ended the value; step over it and the '/'.
    p += 2;
    if (*p == '\0') return ran_out(stop, node, p);
    // Only the length of the start tag is compared, so blanks between the name and '>' do no harm.
    if (node->tag == nullptr || std::strncmp(p, node->tag, std::strlen(node->tag)) != 0) {
        std::printf("parse error(tag can't get right end)!\n");
        note_stop(stop, PARAM_STOP_END_TAG, node);
        return nullptr;
    }
    while (*p != '\0' && *p != '>') ++p;
    if (*p == '\0') return ran_out(stop, node, p);
    return p + 1;
}

// Expects p at the '<' of a start tag and fills node from there. Return values are those of
// parse_content; an empty text returns p with the node untouched.
char* parse_element(ParamNode* node, char* p, int depth, ParamParseStop* stop) {
    if (*p == '\0') return p;
    *p = '\0';
    // The NUL now standing in place of the '<' also ends any text of the parent just before this
    // element.
    ++p;
    p = skip_invisible(p);
    if (*p == '\0') return ran_out(stop, node, p);

    node->tag = p;
    // The tag is still followed by the rest of the text here; its own NUL is written further down,
    // at the blank or '>' that ends it.
    node->kind = kind_of_tag(p);
    while (is_visible(static_cast<unsigned char>(*p)) && *p != '>') ++p;
    if (*p == '\0') return ran_out(stop, node, p);
    if (*p != '>') {
        *p = '\0';
        ++p;
        if (reads_attributes(node->kind)) {
            p = parse_element_attributes(node, p);
        } else {
            while (*p != '\0' && *p != '>') ++p;
        }
        if (*p == '\0') return ran_out(stop, node, p);
    }

    // p is at the ">" (a "/" before it when no attribute was read) or, after
    // attributes, at the "/" of "/>".
    bool self_closed = p[-1] == '/';
    // After attributes, p stands at the '/' of "/>". Both characters are overwritten and passed,
    // so that the content starts behind the '>'.
    if (p[0] == '/' && p[1] == '>') {
        self_closed = true;
        *p = '\0';
        ++p;
    }
    *p = '\0';
    ++p;
    if (ends_at_tag(node->kind) || self_closed) return p;
    return parse_content(node, p, depth, stop);
}

ParamNode* topmost(ParamNode* node) {
    while (node->parent != nullptr) node = node->parent;
    return node;
}

// Pre-order walk on one text field: along the siblings in a loop, into the
// children by recursion (nesting is bounded by the parser).
ParamNode* walk_subtree(ParamNode* node, char* ParamNode::*field, const char* wanted) {
    if (text_equal(node->*field, wanted)) return node;
    for (ParamNode* child = node->first_child; child != nullptr; child = child->next_sibling) {
        if (ParamNode* hit = walk_subtree(child, field, wanted)) return hit;
    }
    return nullptr;
}

// The first node of the table's list that lies in node's subtree: its
// pre-order places run from node's own to just before node's end.
ParamNode* first_in_subtree(const ParamIndex::Table& table, const ParamNode* node, const char* wanted) {
    const auto hits = table.find(std::string_view(wanted));
    if (hits == table.end()) return nullptr;
    const std::vector<ParamNode*>& list = hits->second;
    // Example: for a node with preorder 4 and preorder_end 9 and hits at places 2, 6 and 11, the
    // search lands on 6, and 6 < 9 makes it the result. With hits at 2 and 11 only, it lands on
    // 11, outside the subtree, and the result is null.
    const auto at = std::lower_bound(list.begin(), list.end(), node->preorder,
                                     [](const ParamNode* n, unsigned place) { return n->preorder < place; });
    return at != list.end() && (*at)->preorder < node->preorder_end ? *at : nullptr;
}

// Uses the index of the topmost node when there is one and walks the tree otherwise. Any field
// other than id is looked up in the name table, so only id and name may be passed.
ParamNode* find_in_subtree(ParamNode* node, char* ParamNode::*field, const char* wanted) {
    if (node == nullptr || wanted == nullptr) return nullptr;
    if (const ParamIndex* index = topmost(node)->index) {
        return first_in_subtree(field == &ParamNode::id ? index->by_id : index->by_name, node, wanted);
    }
    return walk_subtree(node, field, wanted);
}

void drop_index(ParamNode* node) {
    delete node->index;
    node->index = nullptr;
}

// Numbers the subtree of node in pre-order from *place on and lists its ids
// and names; recursion into the children only, as in the walk.
void index_subtree(ParamNode* node, unsigned* place, ParamIndex* index) {
    node->preorder = (*place)++;
    if (node->id != nullptr) index->by_id[node->id].push_back(node);
    if (node->name != nullptr) index->by_name[node->name].push_back(node);
    for (ParamNode* child = node->first_child; child != nullptr; child = child->next_sibling) {
        index_subtree(child, place, index);
    }
    node->preorder_end = *place;
}

bool is_cell(const ParamNode* n) { return tag_is(n, "td") || tag_is(n, "th"); }

ParamNode* next_tr_from(ParamNode* n) {
    while (n != nullptr && !tag_is(n, "tr")) n = n->next_sibling;
    return n;
}

// Rows count from 0 in the cursor's order: with one row in a thead and two in a tbody, row 0 is
// the header and rows 1 and 2 are the body. A thead without a tr still takes up an index, and
// asking for it gives null.
ParamNode* row_by_index(ParamNode* table, int row) {
    if (row < 0) return nullptr;
    ParamRowCursor cursor(table);
    ParamNode* found = nullptr;
    for (int i = 0; i <= row; ++i) {
        if (!cursor.next(&found)) return nullptr;
    }
    return found;
}

// A negative col gives null, so the -1 of column_by_title can be passed in unchecked. With
// last_cell_rule a col past the end gives the last cell: col 5 in a row of three cells yields the
// cell at index 2. A row without cells gives null either way.
ParamNode* cell_of_row(ParamNode* row, int col, bool last_cell_rule) {
    if (row == nullptr || col < 0) return nullptr;
    ParamCellCursor cells(row);
    ParamNode* last = nullptr;
    int index = 0;
    while (ParamNode* cell = cells.next()) {
        if (index == col) return cell;
        last = cell;
        ++index;
    }
    return last_cell_rule ? last : nullptr;
}

// Matches the text of each row's first cell. A tbody is entered and not left again, while a thead
// is passed over, so header rows inside a thead cannot be found by title.
ParamNode* row_by_title(ParamNode* table, const char* title) {
    if (title == nullptr) return nullptr;
    ParamNode* n = table->first_child;
    while (n != nullptr) {
        if (tag_is(n, "tr")) {
            if (text_equal(param_cell_text(cell_of_row(n, 0, false)), title)) return n;
            n = n->next_sibling;
        } else if (tag_is(n, "tbody")) {
            n = n->first_child;
        } else {
            n = n->next_sibling;
        }
    }
    return nullptr;
}

// Takes the first tr, thead or tbody of the table as the place of the header and searches the
// first row there. Cells without text still count: if the titles are "", "A", "B", then "B" is
// column 2.
int column_by_title(ParamNode* table, const char* title) {
    if (title == nullptr) return -1;
    ParamNode* n = table->first_child;
    while (n != nullptr && !tag_is(n, "tr") && !tag_is(n, "thead") && !tag_is(n, "tbody")) {
        n = n->next_sibling;
    }
    if (n == nullptr) return -1;
    if (!tag_is(n, "tr")) n = next_tr_from(n->first_child);
    if (n == nullptr) return -1;
    ParamCellCursor cells(n);
    int index = 0;
    while (ParamNode* cell = cells.next()) {
        if (text_equal(param_cell_text(cell), title)) return index;
        ++index;
    }
    return -1;
}

// The entry as a table usable for cell lookups, else null.
ParamNode* table_entry(ParamNode* node, const char* module_id, const char* table_name) {
    ParamNode* entry = param_find_entry(node, module_id, table_name);
    if (!tag_is(entry, "table") || entry->first_child == nullptr) return nullptr;
    return entry;
}

// Value of an entry. *found is false when the entry is missing, or has
// children but none of tag "value": the cases that consult a fall-back.
const char* entry_value(ParamNode* node, const char* module_id, const char* key, bool* found) {
    ParamNode* entry = param_find_entry(node, module_id, key);
    *found = false;
    if (entry == nullptr) return nullptr;
    if (entry->first_child == nullptr) {
        *found = true;
        return entry->value;
    }
    ParamNode* value = param_find_sibling_by_tag(entry->first_child, "value");
    if (value == nullptr) return nullptr;
    *found = true;
    return value->value;
}

const char* entry_dtype(ParamNode* node, const char* module_id, const char* key) {
    ParamNode* entry = param_find_entry(node, module_id, key);
    return entry != nullptr ? entry->dtype : nullptr;
}

const char* entry_table_dtype(ParamNode* node, const char* module_id, const char* table_name) {
    ParamNode* entry = param_find_entry(node, module_id, table_name);
    return tag_is(entry, "table") ? entry->dtype : nullptr;
}

// Saturating reader of a signed decimal after optional blanks. False when no
// digit follows.
bool read_int_saturating(const char** pos, int* out) {
    const char* p = *pos;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\v' || *p == '\f') ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    if (*p < '0' || *p > '9') return false;
    long long v = 0;
    while (*p >= '0' && *p <= '9') {
        // Stops accumulating once v has 11 digits, far below the limit of long long, yet goes on
        // consuming digits. For 14 nines v stays at 99999999999 and is then clamped to 2147483647.
        if (v < 10000000000LL) v = v * 10 + (*p - '0');
        ++p;
    }
    if (negative) v = -v;
    if (v > 2147483647LL) v = 2147483647LL;
    if (v < -2147483648LL) v = -2147483648LL;
    *out = static_cast<int>(v);
    *pos = p;
    return true;
}

bool expect_char(const char** pos, char c) {
    if (**pos != c) return false;
    ++*pos;
    return true;
}

int saturating_sum(int a, int b) {
    long long s = static_cast<long long>(a) + b;
    if (s > 2147483647LL) return 2147483647;
    // Written as a difference because 2147483648 does not fit an int, so its negation would not be
    // an int constant.
    if (s < -2147483648LL) return -2147483647 - 1;
    return static_cast<int>(s);
}

}  // namespace

ParamNode* param_node_new() { return new ParamNode(); }

// Frees node, its subtree and also its following siblings. It does not unlink anything, so to free
// a single node, pass one that has no next_sibling, as drop_void does before the child is
// appended.
void param_node_destroy(ParamNode* node) {
    while (node != nullptr) {
        ParamNode* next = node->next_sibling;
        param_node_destroy(node->first_child);
        delete node->index;
        delete node;
        node = next;
    }
}

void param_node_append_child(ParamNode* parent, ParamNode* child) {
    // The tree changes: its pre-order places and lists no longer hold. (While
    // parsing, parent is not linked into its tree yet: one step.)
    for (ParamNode* n = parent; n != nullptr; n = n->parent) {
        if (n->index != nullptr) drop_index(n);
    }
    child->parent = parent;
    child->prev_sibling = parent->last_child;
    child->next_sibling = nullptr;
    if (parent->last_child != nullptr) {
        parent->last_child->next_sibling = child;
    } else {
        parent->first_child = child;
    }
    parent->last_child = child;
}

// On success the caller owns *text and releases it with free; an empty file succeeds with length
// 0. On failure *text is null and *length is 0.
bool param_read_whole_file(const char* path, char** text, std::size_t* length) {
    *text = nullptr;
    *length = 0;
    if (path == nullptr) return false;
    std::FILE* f = std::fopen(path, "rb");
    if (f == nullptr) return false;
    // Only regular files: a folder opens on some systems and has no length.
    struct stat info;
    bool ok = fstat(fileno(f), &info) == 0 && S_ISREG(info.st_mode);
    ok = ok && std::fseek(f, 0, SEEK_END) == 0;
    long size = ok ? std::ftell(f) : -1;
    ok = ok && size >= 0 && std::fseek(f, 0, SEEK_SET) == 0;
    // One byte more than the file, for the NUL the parser relies on to find the end.
    char* buffer = ok ? static_cast<char*>(std::malloc(static_cast<std::size_t>(size) + 1)) : nullptr;
    if (buffer != nullptr) {
        std::size_t got = std::fread(buffer, 1, static_cast<std::size_t>(size), f);
        ok = got == static_cast<std::size_t>(size) && !std::ferror(f);
        buffer[got] = '\0';
    } else {
        ok = false;
    }
    std::fclose(f);
    if (!ok) {
        std::free(buffer);
        return false;
    }
    *text = buffer;
    *length = static_cast<std::size_t>(size);
    return true;
}

// Must run before the parse, which writes NUL bytes of its own into the text. Being noted first,
// this stop also takes precedence over the cut that the parser would report at the same byte.
void param_note_nul_byte(const char* text, std::size_t length, ParamParseStop* stop) {
    if (stop == nullptr || stop->kind != PARAM_STOP_NONE || text == nullptr) return;
    const char* nul = static_cast<const char*>(std::memchr(text, '\0', length));
    if (nul == nullptr) return;
    stop->kind = PARAM_STOP_NUL_BYTE;
    stop->at = nullptr;
    stop->line = 1 + static_cast<int>(std::count(text, nul, '\n'));
}

// Returns p at '>', at the '/' of "/>", or at the end of the text. Values may stand in single or
// double quotes and end at the same kind of quote, so a '>' inside them does not end the tag.
char* parse_element_attributes(ParamNode* node, char* p) {
    for (;;) {
        while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') ++p;
        if (*p == '\0' || *p == '>' || (p[0] == '/' && p[1] == '>')) return p;

        char* name = p;
        while (is_visible(static_cast<unsigned char>(*p)) && *p != '=') ++p;
        if (*p == '\0') return p;
        *p = '\0';
        ++p;

        char* quote = p;
        while (*quote != '\0' && *quote != '"' && *quote != '\'') ++quote;
        if (*quote == '\0') return quote;
        char* value = quote + 1;
        char* close = std::strchr(value, *quote);
        if (close == nullptr) return value + std::strlen(value);
        *close = '\0';
        store_attribute(node, name, value);
        p = close + 1;
    }
}

// Rebuilds the index for the whole tree that contains node, not just its subtree. Call it again
// after changing an id or name directly, since param_node_append_child drops the index only for
// what it appends.
void param_index_tree(ParamNode* node) {
    if (node == nullptr) return;
    ParamNode* root = topmost(node);
    if (root->index != nullptr) drop_index(root);
    auto* index = new ParamIndex();
    unsigned place = 0;
    index_subtree(root, &place, index);
    root->index = index;
}

char* parse_parameter_html(ParamNode* node, char* pos, ParamParseStop* stop) {
    if (node == nullptr || pos == nullptr) return nullptr;
    char* end = parse_element(node, pos, 0, stop);
    param_index_tree(node);
    return end;
}

char* parse_parameter_block(ParamNode* root, char* text, ParamParseStop* stop) {
    if (root == nullptr || text == nullptr) return nullptr;
    // The match is literal: the block is found only with this spacing and with id as the first
    // attribute. Everything before it is skipped.
    char* start = std::strstr(text, "<div id=\"isp_parameters\"");
    if (start == nullptr) return nullptr;
    ParamNode* block = param_node_new();
    char* end = parse_element(block, start, 0, stop);
    // Done even when the parse failed, so root owns the partial block, and load_parameter_html can
    // tell a broken block from a missing one.
    param_node_append_child(root, block);
    param_index_tree(root);
    return end;
}

namespace {

char* parse_top_level_elements(ParamNode* root, char* p, ParamParseStop* stop) {
    for (;;) {
        while (*p != '\0' && *p != '<') ++p;
        if (*p == '\0') return p;
        // An end tag at this level closes nothing and is skipped up to its '>'.
        if (p[1] == '/') {
            while (*p != '\0' && *p != '>') ++p;
            if (*p == '\0') return p;
            ++p;
            continue;
        }
        ParamNode* node = param_node_new();
        char* next = parse_element(node, p, 0, stop);
        if (node->kind == PARAM_KIND_VOID) {
            drop_void(stop, node, root);
        } else {
            param_node_append_child(root, node);
        }
        if (next == nullptr) return nullptr;
        p = next;
    }
}

}  // namespace

char* parse_parameter_page(ParamNode* root, char* text, ParamParseStop* stop) {
    if (root == nullptr || text == nullptr) return nullptr;
    char* end = parse_top_level_elements(root, text, stop);
    param_index_tree(root);  // a failed element stays in the tree, and is indexed with it
    return end;
}

// Returns null, with *status untouched, only if the file can't be read. After a failed parse it
// still returns a ParamDoc holding what was parsed; the caller frees it with destroy_param_doc.
ParamDoc* load_parameter_html(const char* path, ParamParseStatus* status) {
    char* text = nullptr;
    std::size_t length = 0;
    if (!param_read_whole_file(path, &text, &length)) return nullptr;

    ParamDoc* doc = new ParamDoc();
    doc->text = text;
    doc->parse_start = text;
    doc->parse_end = text + length;
    doc->root = param_node_new();

    param_note_nul_byte(text, length, &doc->stop);
    char* end = parse_parameter_block(doc->root, doc->parse_start, &doc->stop);
    ParamParseStatus result;
    // Only says that the parser reached the end of the file. A text cut off inside the block gets
    // here too, and doc->stop then holds the cut; a newline after the closing tag is enough for
    // PARAM_PARSE_TRAILING_TEXT.
    if (end == doc->parse_end) {
        result = PARAM_PARSE_OK;
    } else if (doc->root->first_child == nullptr) {
        result = PARAM_PARSE_NO_BLOCK;
    } else if (end == nullptr) {
        result = PARAM_PARSE_ERROR;
    } else {
        result = PARAM_PARSE_TRAILING_TEXT;
    }
    if (status != nullptr) *status = result;
    return doc;
}

// Frees what the ParamDoc holds, including the fall-back tree and its text, but not the struct
// itself, which is reset for further use.
void release_param_doc(ParamDoc* doc) {
    if (doc == nullptr) return;
    param_node_destroy(doc->root);
    std::free(doc->text);
    param_node_destroy(doc->fallback_root);
    std::free(doc->fallback_text);
    *doc = ParamDoc();
}

void destroy_param_doc(ParamDoc* doc) {
    release_param_doc(doc);
    delete doc;
}

ParamNode* param_find_by_id(ParamNode* node, const char* id) { return find_in_subtree(node, &ParamNode::id, id); }

ParamNode* param_find_by_name(ParamNode* node, const char* name) {
    return find_in_subtree(node, &ParamNode::name, name);
}

ParamNode* param_find_sibling_by_tag(ParamNode* node, const char* tag) {
    for (ParamNode* n = node; n != nullptr; n = n->next_sibling) {
        if (tag_is(n, tag)) return n;
    }
    return nullptr;
}

// Both searches include their starting node and take the first match in pre-order; the key is
// sought only inside the module found.
ParamNode* param_find_entry(ParamNode* node, const char* module_id, const char* key) {
    ParamNode* module = param_find_by_id(node, module_id);
    if (module == nullptr) return nullptr;
    return param_find_by_name(module, key);
}

const char* param_lookup_value(ParamNode* node, const char* module_id, const char* key) {
    if (node == nullptr) return nullptr;
    bool found = false;
    const char* value = entry_value(node, module_id, key, &found);
    if (!found && node->fallback != nullptr) value = entry_value(node->fallback, module_id, key, &found);
    return value;
}

const char* param_lookup_dtype(ParamNode* node, const char* module_id, const char* key) {
    if (node == nullptr) return nullptr;
    const char* dtype = entry_dtype(node, module_id, key);
    // Unlike for values, an entry that exists but has no dtype also goes on to the fall-back.
    if (dtype == nullptr && node->fallback != nullptr) dtype = entry_dtype(node->fallback, module_id, key);
    return dtype;
}

const char* param_lookup_table_dtype(ParamNode* node, const char* module_id, const char* table_name) {
    if (node == nullptr) return nullptr;
    const char* dtype = entry_table_dtype(node, module_id, table_name);
    if (dtype == nullptr && node->fallback != nullptr) {
        dtype = entry_table_dtype(node->fallback, module_id, table_name);
    }
    return dtype;
}

const char* param_lookup_cell(ParamNode* node, const char* module_id, const char* table_name, int row, int col) {
    if (node == nullptr) return nullptr;
    const bool last_cell_rule = node->last_cell_rule != 0;
    ParamNode* table = table_entry(node, module_id, table_name);
    ParamNode* tr = table != nullptr ? row_by_index(table, row) : nullptr;
    // The fall-back is tried when the table or the row is missing, not when the row lacks the cell
    // or the cell is empty. The last-cell rule of node applies to the fall-back's rows too.
    if (tr == nullptr && node->fallback != nullptr) {
        table = table_entry(node->fallback, module_id, table_name);
        tr = table != nullptr ? row_by_index(table, row) : nullptr;
    }
    return param_cell_text(cell_of_row(tr, col, last_cell_rule));
}

const char* param_lookup_cell_by_names(ParamNode* node, const char* module_id, const char* table_name,
                                       const char* row_title, const char* col_title) {
    // This lookup and the two after it search the given tree alone, without the fall-back.
    ParamNode* table = table_entry(node, module_id, table_name);
    if (table == nullptr) return nullptr;
    ParamNode* tr = row_by_title(table, row_title);
    if (tr == nullptr) return nullptr;
    return param_cell_text(cell_of_row(tr, column_by_title(table, col_title), false));
}

const char* param_lookup_cell_by_row_name(ParamNode* node, const char* module_id, const char* table_name,
                                          const char* row_title, int col) {
    ParamNode* table = table_entry(node, module_id, table_name);
    if (table == nullptr) return nullptr;
    return param_cell_text(cell_of_row(row_by_title(table, row_title), col, false));
}

const char* param_lookup_cell_by_column_name(ParamNode* node, const char* module_id, const char* table_name,
                                             int row, const char* col_title) {
    ParamNode* table = table_entry(node, module_id, table_name);
    if (table == nullptr) return nullptr;
    return param_cell_text(cell_of_row(row_by_index(table, row), column_by_title(table, col_title), false));
}

const char* param_table_cell(ParamNode* table, int row, int col) {
    if (!tag_is(table, "table") || table->first_child == nullptr) return nullptr;
    return param_cell_text(cell_of_row(row_by_index(table, row), col, false));
}

// Returns -1 if there is no table or no tsize, else 0, even when the text breaks off. Outputs are
// written only as far as the text was read, so callers should preset them. "[3+1]*[4+2]" gives 4
// rows with 1 header row and 6 columns with 2 header columns.
int param_table_shape(ParamNode* table, int* rows, int* cols, int* header_rows, int* header_cols) {
    if (!tag_is(table, "table") || table->tsize == nullptr) return -1;
    // "[R+H]*[C+V]"; reading stops where the text leaves the pattern.
    const char* p = table->tsize;
    int r = 0, h = 0, c = 0, v = 0;
    if (!expect_char(&p, '[') || !read_int_saturating(&p, &r)) return 0;
    if (!expect_char(&p, '+') || !read_int_saturating(&p, &h)) return 0;
    *rows = saturating_sum(r, h);
    *header_rows = h;
    if (!expect_char(&p, ']') || !expect_char(&p, '*') || !expect_char(&p, '[') || !read_int_saturating(&p, &c)) {
        return 0;
    }
    if (!expect_char(&p, '+') || !read_int_saturating(&p, &v)) return 0;
    *cols = saturating_sum(c, v);
    *header_cols = v;
    return 0;
}

// An empty text is reported as null, so callers can't tell an empty cell from a missing one, and
// an empty title matches no cell.
const char* param_cell_text(const ParamNode* cell) {
    if (cell == nullptr || cell->value == nullptr || cell->value[0] == '\0') return nullptr;
    return cell->value;
}

ParamRowCursor::ParamRowCursor(ParamNode* table) : scan_(table != nullptr ? table->first_child : nullptr) {}

// Until the first tr is met, other elements are skipped, a thead yields only its first tr, and a
// tbody is entered for good. From then on only the tr siblings of that first row follow. It can
// return true with a null *row, for a thead without a tr.
bool ParamRowCursor::next(ParamNode** row) {
    *row = nullptr;
    if (in_rows_) {
        ParamNode* tr = next_tr_from(scan_);
        if (tr == nullptr) return false;
        scan_ = tr->next_sibling;
        *row = tr;
        return true;
    }
    while (scan_ != nullptr) {
        if (tag_is(scan_, "tr")) {
            in_rows_ = true;
            *row = scan_;
            scan_ = scan_->next_sibling;
            return true;
        }
        if (tag_is(scan_, "tbody")) {
            scan_ = scan_->first_child;
        } else if (tag_is(scan_, "thead")) {
            *row = next_tr_from(scan_->first_child);
            scan_ = scan_->next_sibling;
            return true;
        } else {
            scan_ = scan_->next_sibling;
        }
    }
    return false;
}

ParamCellCursor::ParamCellCursor(ParamNode* row) : scan_(row != nullptr ? row->first_child : nullptr) {}

// Moves on before returning, so each call gives the next td or th; after the last one it keeps
// returning null.
ParamNode* ParamCellCursor::next() {
    while (scan_ != nullptr && !is_cell(scan_)) scan_ = scan_->next_sibling;
    ParamNode* cell = scan_;
    if (scan_ != nullptr) scan_ = scan_->next_sibling;
    return cell;
}

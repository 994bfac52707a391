// Reader of parameter-table HTML pages: an in-place element parser, the
// element tree and the lookups by module, entry, row and column.
//
// Plain C++ without Qt; shared by paramreport and pipesim.
//
// Ownership: every ParamNode is allocated with new (param_node_new) and owns
// its first child and its next sibling; param_node_destroy frees a node, its
// children and its following siblings. Text fields never own memory: they
// point into the text buffer the tree was parsed from, which must outlive the
// tree. A ParamDoc owns its buffers (malloc) and its trees.
//
// Searches by id and by name: the parsers index the ids and names of every tree
// they make (param_index_tree), so a search answers from the index with the node
// a pre-order walk would find first, without walking. A tree built or changed by
// hand is walked until it is indexed; appending a child drops its index.
#pragma once

#include <cstddef>

// Tag kinds, set from the first characters of the tag text.
enum ParamNodeKind {
    PARAM_KIND_OTHER = 0,
    PARAM_KIND_CONTAINER = 1,
    PARAM_KIND_MODULE = 2,
    PARAM_KIND_TABLE = 3,
    PARAM_KIND_REGISTER = 6,
    PARAM_KIND_SCRIPT = 7,
    PARAM_KIND_VOID = 8,
    PARAM_KIND_INPUT = 9,
    PARAM_KIND_COMMENT = 10,
};

// Deepest element nesting the parser accepts; deeper pages are a parse error.
constexpr int kParamMaxDepth = 512;

// The id and name tables of an indexed tree (param_reader.cpp).
struct ParamIndex;

struct ParamNode {
    ParamNode* parent = nullptr;
    ParamNode* first_child = nullptr;
    ParamNode* last_child = nullptr;
    ParamNode* prev_sibling = nullptr;
    ParamNode* next_sibling = nullptr;
    int kind = PARAM_KIND_OTHER;
    // Set by param_index_tree: the node's place in its tree's pre-order walk
    // (preorder_end, at the end where the struct has room for it: the place
    // just after its last descendant).
    unsigned preorder = 0;
    char* tag = nullptr;
    char* id = nullptr;
    char* name = nullptr;
    char* dtype = nullptr;
    char* tsize = nullptr;
    char* value = nullptr;  // value attribute, else the element's first text
    char* hhead = nullptr;
    char* vhead = nullptr;

    // Used on a root only.
    // Root of a second tree that the value, dtype and cell lookups consult
    // when this tree lacks the entry. Not owned: destroying this tree and the
    // param_find_* searches never follow it.
    ParamNode* fallback = nullptr;
    // Ids and names of this tree (param_index_tree). Owned: freed with the
    // node, dropped when a child is appended anywhere in the tree.
    ParamIndex* index = nullptr;
    // When set, param_lookup_cell answers a column past the end of an existing
    // row with that row's last cell instead of null.
    int last_cell_rule = 0;

    unsigned preorder_end = 0;
};

// Where a parse stopped before its elements were closed. The text running out
// inside an element leaves it open (a page cut short); a parse error stops at
// the element whose end tag does not match, or whose child would nest deeper
// than kParamMaxDepth. `at` is that element, the innermost one open (the root
// the tree was parsed into when the text ran out in a dropped void tag at top
// level); it belongs to the tree and lives as long as it. A NUL byte in the
// file (param_note_nul_byte) is noted before the parse: the parsers read the
// first zero as the end of the text, so everything after it is lost.
enum ParamStopKind {
    PARAM_STOP_NONE = 0,     // every element was closed
    PARAM_STOP_CUT = 1,      // the text ran out inside `at`
    PARAM_STOP_END_TAG = 2,  // the end tag in `at` does not match it
    PARAM_STOP_TOO_DEEP = 3, // a child of `at` would nest too deep
    PARAM_STOP_NUL_BYTE = 4, // line `line` holds a NUL byte; `at` is null
};

struct ParamParseStop {
    int kind = PARAM_STOP_NONE;
    ParamNode* at = nullptr;
    int line = 0;  // from 1, for PARAM_STOP_NUL_BYTE
};

// An opened page. All fall-back fields stay zero unless a caller attaches a
// second page (pipesim does).
struct ParamDoc {
    char* text = nullptr;         // whole file plus a terminating zero (malloc)
    char* parse_start = nullptr;  // == text
    char* parse_end = nullptr;    // position of the terminating zero
    ParamNode* root = nullptr;    // empty node; parsed elements are its children

    char* fallback_text = nullptr;
    char* fallback_start = nullptr;
    char* fallback_end = nullptr;
    ParamNode* fallback_root = nullptr;
    int with_fallback = 0;

    // Where the parse of each page stopped short (param_dat.h's
    // param_page_fault says what that means for a user).
    ParamParseStop stop;
    ParamParseStop fallback_stop;
};

// Outcome of load_parameter_html.
enum ParamParseStatus {
    PARAM_PARSE_OK = 0,            // the parse reached the end of the file
    PARAM_PARSE_TRAILING_TEXT = 1, // complete block followed by more text
    PARAM_PARSE_NO_BLOCK = 2,      // no isp_parameters block in the file
    PARAM_PARSE_ERROR = 3,         // mismatched end tag or nesting too deep
};

// --- nodes --------------------------------------------------------------

ParamNode* param_node_new();
// Frees the node, all its children and all its following siblings.
void param_node_destroy(ParamNode* node);
// Also drops the index of the tree that parent belongs to.
void param_node_append_child(ParamNode* parent, ParamNode* child);

// Indexes the ids and names of the whole tree that node belongs to (from its
// topmost ancestor), replacing an index it had. The parsers call it on what
// they parse; call it again after changing ids or names by hand.
void param_index_tree(ParamNode* node);

// --- files and parsing --------------------------------------------------

// Reads a whole file into one malloc'd buffer of length + 1 bytes with a zero
// at the end. False (nothing allocated) when the file cannot be opened or read.
bool param_read_whole_file(const char* path, char** text, std::size_t* length);

// Notes in *stop (when it is still PARAM_STOP_NONE) the first NUL byte among
// the length bytes of text, with its line. Call it on a file's text before
// parsing it.
void param_note_nul_byte(const char* text, std::size_t length, ParamParseStop* stop);

// Reads the attributes of one tag into node. Returns the position of the ">",
// of the "/" of "/>", or of the terminating zero.
char* parse_element_attributes(ParamNode* node, char* pos);

// The three parsers note in *stop (when given, and still PARAM_STOP_NONE) where
// they stopped short.

// Parses the element whose "<" is at pos into node and indexes node's tree.
// Returns the position after the element (the terminating zero when the text
// ran out), or null on a parse error (mismatched end tag, nesting deeper than
// kParamMaxDepth).
char* parse_parameter_html(ParamNode* node, char* pos, ParamParseStop* stop = nullptr);

// Finds the isp_parameters block in text and parses it as the last child of
// root, then indexes root's tree. Returns the parser's result; null when there is no text or no block.
char* parse_parameter_block(ParamNode* root, char* text, ParamParseStop* stop = nullptr);

// Parses every top-level element of text as a child of root: stray end tags
// at top level are passed over, void elements dropped, a failed element is
// still appended; root's tree is indexed. Returns the terminating zero, or null after the first
// failure.
char* parse_parameter_page(ParamNode* root, char* text, ParamParseStop* stop = nullptr);

// Reads a file, notes a NUL byte in it (param_note_nul_byte) and parses its
// isp_parameters block (a text that ends inside the block reaches its end:
// PARAM_PARSE_OK, and doc->stop tells the cut). Prints only the parser's own
// messages: the run that loads the page says whether it succeeded. Null when
// the file cannot be read.
ParamDoc* load_parameter_html(const char* path, ParamParseStatus* status = nullptr);

// Frees the trees and buffers of a document and zeroes its fields; the record
// itself stays for the caller.
void release_param_doc(ParamDoc* doc);
// release_param_doc, then delete.
void destroy_param_doc(ParamDoc* doc);

// --- lookups (null, or -1, when nothing is found) ------------------------

// Pre-order search of the subtree of node (node first); the siblings that
// follow node are not searched. From the index when node's tree has one.
ParamNode* param_find_by_id(ParamNode* node, const char* id);
ParamNode* param_find_by_name(ParamNode* node, const char* name);
// node itself or the first of its following siblings whose tag equals tag.
ParamNode* param_find_sibling_by_tag(ParamNode* node, const char* tag);
ParamNode* param_find_entry(ParamNode* node, const char* module_id, const char* key);

// These four consult node->fallback when node's own tree lacks the entry.
const char* param_lookup_value(ParamNode* node, const char* module_id, const char* key);
const char* param_lookup_dtype(ParamNode* node, const char* module_id, const char* key);
const char* param_lookup_table_dtype(ParamNode* node, const char* module_id, const char* table_name);
const char* param_lookup_cell(ParamNode* node, const char* module_id, const char* table_name, int row,
                              int col);

const char* param_lookup_cell_by_names(ParamNode* node, const char* module_id, const char* table_name,
                                       const char* row_title, const char* col_title);
const char* param_lookup_cell_by_row_name(ParamNode* node, const char* module_id, const char* table_name,
                                          const char* row_title, int col);
const char* param_lookup_cell_by_column_name(ParamNode* node, const char* module_id, const char* table_name,
                                             int row, const char* col_title);

// Cell (row, col) of a table element that has child elements.
const char* param_table_cell(ParamNode* table, int row, int col);

// Reads an older tsize "[R+H]*[C+V]": rows = R + H, cols = C + V,
// header_rows = H, header_cols = V; numbers that cannot be read keep the
// caller's values. -1 (outputs untouched) unless table is a table element
// with a tsize.
int param_table_shape(ParamNode* table, int* rows, int* cols, int* header_rows, int* header_cols);

// Text of a cell element: its value, null when empty.
const char* param_cell_text(const ParamNode* cell);

// Walks the rows of a table in index order (thead counts as one row, tbody is
// entered), so that a writer visits each row once instead of searching it
// again for every cell.
class ParamRowCursor {
public:
    explicit ParamRowCursor(ParamNode* table);
    // Moves to the next row index. False when the rows have run out; *row is
    // the row element (null for a thead that holds no tr).
    bool next(ParamNode** row);

private:
    ParamNode* scan_;
    bool in_rows_ = false;
};

// The td/th elements of a row in order; next() gives null past the last.
class ParamCellCursor {
public:
    explicit ParamCellCursor(ParamNode* row);
    ParamNode* next();

private:
    ParamNode* scan_;
};

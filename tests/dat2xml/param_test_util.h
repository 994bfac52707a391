// Helpers shared by the parameter-table tests.
#pragma once

#include "param_reader.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace paramtest {

// Compact text of a subtree: tag[/kind] attributes 'value' [children].
inline std::string dump(const ParamNode* n) {
    // A null tag, as on a bare root, prints as "-", and kind 0 is left out. The attributes come in
    // a fixed order, whatever their order in the page.
    std::string s = n->tag != nullptr ? n->tag : "-";
    if (n->kind != 0) s += "/" + std::to_string(n->kind);
    const std::pair<const char*, const char*> attrs[] = {{"id", n->id},       {"name", n->name},
                                                         {"dtype", n->dtype}, {"tsize", n->tsize},
                                                         {"hhead", n->hhead}, {"vhead", n->vhead}};
    for (const auto& a : attrs) {
        if (a.second != nullptr) s += std::string(" ") + a.first + "=" + a.second;
    }
    if (n->value != nullptr) s += " '" + std::string(n->value) + "'";
    if (n->first_child != nullptr) {
        s += "[";
        for (const ParamNode* c = n->first_child; c != nullptr; c = c->next_sibling) {
            if (c != n->first_child) s += ",";
            s += dump(c);
        }
        s += "]";
    }
    return s;
}

// A gtest name made from a case label.
inline std::string case_name(const std::string& label) {
    std::string name;
    // gtest names allow only letters, digits and underscores. The cast is needed because isalnum
    // is undefined for negative char values. Labels that differ only in punctuation give the same
    // name, which gtest rejects within one suite.
    for (char c : label) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

template <typename Case>
std::string label_name(const testing::TestParamInfo<Case>& info) {
    return case_name(info.param.label);
}

// Keeps null apart from an empty string in comparisons and messages.
inline std::string str(const char* text) { return text != nullptr ? text : "<null>"; }

// A page parsed in a private buffer; the buffer lives as long as the tree.
struct ParsedPage {
    std::vector<char> buffer;
    ParamNode* root = param_node_new();
    char* end = nullptr;
    ParamParseStop stop;  // where the parse stopped short
    std::string messages;

    ParsedPage() = default;
    // The destructor destroys root, so a copy would free the same tree twice.
    ParsedPage(const ParsedPage&) = delete;
    ParsedPage& operator=(const ParsedPage&) = delete;
    ~ParsedPage() { param_node_destroy(root); }

    char* text() { return buffer.data(); }
    // Points at the closing NUL, so it needs a buffer that parse_into has already filled.
    char* text_end() { return buffer.data() + buffer.size() - 1; }
};

enum class ParseMode { Element, Block, Page };

inline void parse_into(ParsedPage& page, const std::string& text, ParseMode mode) {
    // The buffer gets its final size before parsing, because growing it later could move the text
    // the nodes refer to. Use a new ParsedPage for each parse.
    page.buffer.assign(text.begin(), text.end());
    page.buffer.push_back('\0');
    testing::internal::CaptureStdout();
    if (mode == ParseMode::Element) {
        ParamNode* node = param_node_new();
        page.end = parse_parameter_html(node, page.text(), &page.stop);
        // The node is attached even after a failed parse, so the root owns and frees it in either
        // case.
        param_node_append_child(page.root, node);
    } else if (mode == ParseMode::Block) {
        page.end = parse_parameter_block(page.root, page.text(), &page.stop);
    } else {
        page.end = parse_parameter_page(page.root, page.text(), &page.stop);
    }
    page.messages = testing::internal::GetCapturedStdout();
}

// A private folder removed with its files at the end of a test.
class TempDir {
public:
    TempDir() {
        std::string templ = testing::TempDir() + "paramXXXXXX";
        // mkdtemp replaces the six X characters in place, so it needs a writable copy that ends in
        // NUL.
        std::vector<char> buf(templ.begin(), templ.end());
        buf.push_back('\0');
        char* made = mkdtemp(buf.data());
        if (made == nullptr) {
            ADD_FAILURE() << "cannot create a temporary folder";
            return;
        }
        path_ = made;
    }
    ~TempDir() {
        // An empty path means that no folder was made, so there is nothing to remove.
        if (!path_.empty()) {
            std::string cmd = "rm -rf '" + path_ + "'";
            if (std::system(cmd.c_str()) != 0) ADD_FAILURE() << "cannot remove " << path_;
        }
    }
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

inline void write_file(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary);
    out << content;
    // A fatal gtest failure leaves only this helper; the calling test runs on.
    ASSERT_TRUE(out.good()) << path;
}

inline std::string read_file(const std::string& path) {
    // A file that cannot be opened gives an empty string, so callers that need content must test
    // for that.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline bool file_exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

}  // namespace paramtest

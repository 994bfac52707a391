// Speed of paramreport and of the page lookups, run by hand on a Release build:
//   bench_paramreport [work folder]
// Budgets: each direction of a 5 MB conversion under 1 s; 1,500 mixed lookups
// on a page of about 20,000 elements under 100 ms.
#include "param_convert.h"
#include "param_reader.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Binary mode keeps the byte count equal to text.size() on every platform. The file is closed even
// after a short write, and a failing close counts as failure because buffered data may only reach
// the disk then.
bool write_text(const std::string& path, const std::string& text) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    return std::fclose(f) == 0 && ok;
}

// One table of 5,000 rows of about 1,000 bytes each.
std::string big_table_text() {
    std::mt19937 rng(7);
    // The declared 5000 x 100 includes the header row and the label column, which is why both
    // loops start at 1: one header row plus 4999 data rows, each with a label and 99 values.
    std::string text = "title \"BIG\"\n\ntable \"big\" \"int\" 5000 100 1 1\n\"ISO\"";
    for (int c = 1; c < 100; ++c) text += " \"h" + std::to_string(c) + "\"";
    text += "\n";
    char cell[16];
    for (int r = 1; r < 5000; ++r) {
        std::snprintf(cell, sizeof cell, "row_%05d", r);
        text += cell;
        for (int c = 1; c < 100; ++c) {
            // The modulus limits values to nine digits, so each cell is exactly ten characters
            // with its space and fits the 16-byte buffer. A row is 9 + 99 x 10 + 1 = 1000 bytes,
            // which makes the text about 5 MB.
            std::snprintf(cell, sizeof cell, " %9u", static_cast<unsigned>(rng() % 1000000000u));
            text += cell;
        }
        text += "\n";
    }
    return text;
}

// About 20,000 elements: 18 modules of 7 ISO tables (10 rows of 15 cells) and registers.
std::string lookup_page() {
    std::string page = "<div id=\"isp_parameters\" style=\"display:none;\">\n";
    for (int m = 0; m < 18; ++m) {
        // Each module holds its own div, seven tables of 162 elements (table, tbody, 10 rows, 150
        // cells) and 20 registers, 1155 in all. Eighteen modules and the outer div give 20,791
        // elements.
        page += "<div id=\"MOD" + std::to_string(m) + "\" name=\"ispmodule\">\n";
        for (int t = 0; t < 7; ++t) {
            page += "<table name=\"tab" + std::to_string(t) +
                    "\" vhead=\"1\" hhead=\"1\" tsize=\"10x15\" dtype=\"float\">\n<tbody contenteditable=\"true\">\n";
            for (int r = 0; r < 10; ++r) {
                page += "<tr>";
                for (int c = 0; c < 15; ++c) {
                    const char* tag = r == 0 || c == 0 ? "th" : "td";
                    // Row 0 carries "ISO" and the ladder 50, 100 and so on up to 409600 in column
                    // 14. In other rows column 0 is a label such as "p3" and the rest encode their
                    // position: row 3, column 4 is 304.
                    std::string text = r == 0 ? (c == 0 ? "ISO" : std::to_string(50 << (c - 1)))
                                              : (c == 0 ? "p" + std::to_string(r) : std::to_string(r * 100 + c));
                    page += std::string("<") + tag + ">" + text + "</" + tag + ">";
                }
                page += "</tr>\n";
            }
            page += "</tbody>\n</table>\n\n";
        }
        for (int k = 0; k < 20; ++k) {
            page += "<register name=\"reg" + std::to_string(k) + "\" value=\"" + std::to_string(k) +
                    "\" dtype=\"int\"></register>\n";
        }
        page += "</div>\n";
    }
    return page + "</div>";
}

// Counts n, its following siblings and everything below them; null gives 0. It recurses only into
// children and loops over siblings, so the stack depth follows the nesting of the page and not its
// length.
int count_elements(const ParamNode* n) {
    int count = 0;
    for (; n != nullptr; n = n->next_sibling) count += 1 + count_elements(n->first_child);
    return count;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string dir = argc > 1 ? argv[1] : ".";
    const std::string dat = dir + "/bench_big.dat";
    const std::string html = dir + "/bench_big.html";
    const std::string back = dir + "/bench_back.dat";
    const std::string page_path = dir + "/bench_page.html";

    const std::string text = big_table_text();
    if (!write_text(dat, text)) {
        std::fprintf(stderr, "cannot write %s\n", dat.c_str());
        return 1;
    }
    Clock::time_point start = Clock::now();
    const int to_html = write_parameter_html(dat.c_str(), html.c_str(), 14);
    const double to_html_ms = ms_since(start);
    start = Clock::now();
    // The way back reads the page the first conversion has just written, so the order of the two
    // calls matters.
    const int to_dat = write_parameter_dat_file(html.c_str(), back.c_str());
    const double to_dat_ms = ms_since(start);

    // Loading and parsing alone, for comparison with the way back.
    start = Clock::now();
    // This parses the same page again, so the parsing share of the way back can be told apart. The
    // document is destroyed after the clock is read.
    ParamDoc* big = load_parameter_html(html.c_str());
    const double parse_ms = ms_since(start);
    destroy_param_doc(big);

    const std::string page = lookup_page();
    if (!write_text(page_path, page)) return 1;
    ParamDoc* doc = load_parameter_html(page_path.c_str());
    if (doc == nullptr) return 1;
    // The count starts at the root node, and the subtraction leaves the root itself out.
    const int elements = count_elements(doc->root) - 1;

    std::mt19937 rng(11);
    int found = 0;
    start = Clock::now();
    // Of the 1500 lookups 750 ask for a cell, 375 for a register value and 375 for a table's data
    // type. Every name and index is drawn from the ranges lookup_page generates. Building the name
    // strings is part of the measured time.
    for (int i = 0; i < 1500; ++i) {
        const std::string module = "MOD" + std::to_string(rng() % 18);
        const std::string table = "tab" + std::to_string(rng() % 7);
        const int row = static_cast<int>(rng() % 10);
        const int col = static_cast<int>(rng() % 15);
        const char* result = nullptr;
        switch (i % 4) {
        case 0:
        case 1: result = param_lookup_cell(doc->root, module.c_str(), table.c_str(), row, col); break;
        case 2: result = param_lookup_value(doc->root, module.c_str(), ("reg" + std::to_string(rng() % 20)).c_str()); break;
        case 3: result = param_lookup_table_dtype(doc->root, module.c_str(), table.c_str()); break;
        }
        // The result is only tested for null, so nothing from the document is used after it is
        // destroyed.
        if (result != nullptr) ++found;
    }
    const double lookup_ms = ms_since(start);
    destroy_param_doc(doc);

    std::printf("text to HTML, %zu bytes: %.1f ms (status %d)\n", text.size(), to_html_ms, to_html);
    std::printf("HTML to text: %.1f ms (status %d), of which loading and parsing the page %.1f ms\n", to_dat_ms,
                to_dat, parse_ms);
    std::printf("1500 lookups on a page of %d elements: %.2f ms (%d found)\n", elements, lookup_ms, found);
    for (const std::string& p : {dat, html, back, page_path}) std::remove(p.c_str());
    // The exit status reflects the two conversions alone; the timings and the number of lookups
    // found are printed for the reader to judge.
    return to_html == 0 && to_dat == 0 ? 0 : 1;
}

#include "param_convert.h"

#include "platform/atomic_save.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const char kProgram[] = "paramreport";

void report(const std::string& message) { std::fprintf(stderr, "%s: %s\n", kProgram, message.c_str()); }

long long saturating_double(long long v) {
    if (v > LLONG_MAX / 2) return LLONG_MAX;
    if (v < LLONG_MIN / 2) return LLONG_MIN;
    return v * 2;
}

bool is_iso_title(const std::string& text) { return text == "ISO" || text == "iso"; }

// Reads an open stream to its end.
bool read_stream(std::FILE* f, std::vector<char>* data) {
    char chunk[65536];
    for (;;) {
        const std::size_t n = std::fread(chunk, 1, sizeof chunk, f);
        data->insert(data->end(), chunk, chunk + n);
        if (n < sizeof chunk) return !std::ferror(f);
    }
}

// The whole output is built in memory and saved in one step by the atomic
// writer, so a failed run never leaves a half-written file in place of a good one.
class OutputText {
public:
    OutputText() : file_(open_memstream(&data_, &size_)) {}
    ~OutputText() {
        if (file_ != nullptr) std::fclose(file_);
        std::free(data_);
    }
    OutputText(const OutputText&) = delete;
    OutputText& operator=(const OutputText&) = delete;

    std::FILE* file() const { return file_; }

    // Saves what was written to path; false with *error set on failure.
    bool save(const std::string& path, std::string* error) {
        if (file_ == nullptr || std::fflush(file_) != 0) {
            *error = "cannot build output \"" + path + "\": " + std::strerror(errno);
            return false;
        }
        return iq_platform::save_file(path, data_, size_, error);
    }

private:
    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::FILE* file_ = nullptr;
};

std::string io_error(const char* what, const std::string& path) {
    return std::string(what) + " \"" + path + "\": " + std::strerror(errno);
}

void print_usage(const char* self) {
    std::printf("help, two usages!\n");
    std::printf("usage: %s input.html output.dat\n", self);
    std::printf("usage: %s input.dat  output.html\n", self);
}

std::string with_forward_slashes(const char* path) {
    std::string p = path;
    std::replace(p.begin(), p.end(), '\\', '/');
    return p;
}

// Anything at the path, a dangling link included: an output that is there is
// never replaced by the remains of a failed run.
bool path_exists(const char* path) {
    struct stat info;
    return lstat(path, &info) == 0 || errno != ENOENT;
}

bool same_file(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// Line (from 1) of the byte at offset in the file at path, 0 when the file
// cannot be read or no longer reaches it. The file is read again: the parse
// has cut the page's own copy into strings, line ends after tag and attribute
// names included.
int line_in_file(const char* path, std::size_t offset) {
    char* text = nullptr;
    std::size_t length = 0;
    if (!param_read_whole_file(path, &text, &length)) return 0;
    const int line = offset <= length ? 1 + static_cast<int>(std::count(text, text + offset, '\n')) : 0;
    std::free(text);
    return line;
}

// The page's first value that is not a number of its type, with the file and
// line as the text form names its values ("config.html:41: table ..."); empty
// when there is none.
std::string page_value_fault(const char* path, const ParamDoc* doc, ParamNode* block) {
    const char* at = nullptr;
    const std::string fault = param_page_value_fault(block, &at);
    if (fault.empty()) return fault;
    const bool in_text = at != nullptr && at >= doc->text && at <= doc->parse_end;
    const int line = in_text ? line_in_file(path, static_cast<std::size_t>(at - doc->text)) : 0;
    return std::string(path) + (line > 0 ? ":" + std::to_string(line) : std::string()) + ": " + fault;
}

}  // namespace

long long iso_ladder_value(int k, int h) {
    const long long step = static_cast<long long>(k) - h;
    if (step < 0) return 0;
    if (step > 57) return LLONG_MAX;
    return 50LL << step;
}

IsoLayout apply_iso_rules(ParamTable& t, int iso_levels) {
    IsoLayout layout;
    layout.iso_table = t.rows > 0 && t.cols > 0 && is_iso_title(t.cell(0, 0));
    if (t.rows > 0 && t.cols > 1) {
        layout.hor_flg = true;
        for (int c = 0; c < t.cols && layout.hor_flg; ++c) {
            layout.hor_flg = param_leading_integer(t.cell(0, c).c_str()) == iso_ladder_value(c, t.vhead);
        }
    }
    if (t.rows > 1 && t.cols > 0) {
        layout.ver_flg = true;
        for (int r = 0; r < t.rows && layout.ver_flg; ++r) {
            layout.ver_flg = param_leading_integer(t.cell(r, 0).c_str()) == iso_ladder_value(r, t.hhead);
        }
    }

    const int iso_cols = iso_levels < INT_MAX ? iso_levels + 1 : INT_MAX;
    layout.out_rows = t.rows;
    layout.out_cols = t.cols;
    if (layout.iso_table && layout.hor_flg) {
        layout.out_cols = iso_cols;
    } else if (layout.iso_table && layout.ver_flg) {
        layout.out_rows = iso_cols;
    }

    if (layout.iso_table && layout.ver_flg) {
        // Every row starts with its ladder value, so the full table stays within
        // a fixed multiple of what the rows hold.
        std::vector<std::string> turned(static_cast<std::size_t>(t.rows) * t.cols);
        for (int r = 0; r < t.rows; ++r) {
            for (int c = 0; c < t.cols; ++c) turned[static_cast<std::size_t>(c) * t.rows + r] = t.cell(r, c);
        }
        t.cells = std::move(turned);
        t.row_start.clear();
        std::swap(t.rows, t.cols);
        std::swap(t.hhead, t.vhead);
        std::swap(layout.out_rows, layout.out_cols);
        layout.turned = true;
    }

    if (t.hhead > 1) {
        layout.rejected = "hdh <= 1";
    } else if (t.vhead > 1) {
        layout.rejected = "hdv <= 1";
    } else if (layout.ver_flg && layout.hor_flg) {
        layout.rejected = "!(ver_flg && hor_flg)";
    }
    return layout;
}

std::string iso_output_cell(const ParamTable& t, const IsoLayout& layout, int r, int c) {
    if (r < 0 || r >= t.rows || c < 0 || t.cols == 0) return std::string();
    if (c < t.cols) return t.cell(r, c);
    if (!layout.iso_table) return std::string();
    if (r != 0) return t.cell(r, t.cols - 1);
    // The ladder goes on: the last read ISO value doubles once per added column.
    long long v = param_leading_integer(t.cell(0, t.cols - 1).c_str());
    for (long long i = 0; i < static_cast<long long>(c) - t.cols + 1; ++i) {
        const long long next = saturating_double(v);
        if (next == v) break;
        v = next;
    }
    return std::to_string(v);
}

void write_table_html(std::FILE* out, const ParamTable& t, const IsoLayout& layout) {
    std::fprintf(out, "<table name=\"%s\" vhead=\"%d\" hhead=\"%d\" tsize=\"%dx%d\" dtype=\"%s\">\n", t.name.c_str(),
                 t.vhead, t.hhead, t.rows, layout.out_cols, t.dtype.c_str());
    std::fputs("<tbody contenteditable=\"true\">\n", out);
    std::string row;  // one write per row
    for (int r = 0; r < layout.out_rows; ++r) {
        row.assign("<tr>");
        for (int c = 0; c < layout.out_cols; ++c) {
            const char* tag = (r == 0 && t.hhead > 0) || (c == 0 && t.vhead > 0) ? "th" : "td";
            row += '<';
            row += tag;
            row += '>';
            if (c < t.cols && r < t.rows) {
                row += t.cell(r, c);
            } else {
                row += iso_output_cell(t, layout, r, c);
            }
            row += "</";
            row += tag;
            row += '>';
        }
        row += "</tr>\n";
        std::fwrite(row.data(), 1, row.size(), out);
    }
    std::fputs("</tbody>\n</table>\n\n", out);
}

bool convert_dat_text(const char* text, std::size_t length, const std::string& label, int iso_levels,
                      std::FILE* out, std::string* error, bool* rejected) {
    if (rejected != nullptr) *rejected = false;
    std::fputs("<div id=\"isp_parameters\" style=\"display:none;\">\n", out);
    DatReader reader(text, length, label);
    DatSection section;
    bool module_open = false;
    bool any_section = false;
    for (;;) {
        const DatSectionKind kind = reader.next(&section);
        any_section = any_section || kind != DatSectionKind::End;
        switch (kind) {
        case DatSectionKind::Title:
            std::fprintf(out, module_open ? "</div>\n<div id=\"%s\" name=\"ispmodule\">\n"
                                          : "<div id=\"%s\" name=\"ispmodule\">\n",
                         section.name.c_str());
            module_open = true;
            break;
        case DatSectionKind::Register:
            std::fprintf(out, "<register name=\"%s\" value=\"%s\" dtype=\"%s\"></register>\n", section.name.c_str(),
                         section.value.c_str(), section.dtype.c_str());
            break;
        case DatSectionKind::Table: {
            const IsoLayout layout = apply_iso_rules(section.table, iso_levels);
            if (layout.rejected != nullptr) {
                if (error != nullptr) *error = layout.rejected;
                if (rejected != nullptr) *rejected = true;
                return false;
            }
            write_table_html(out, section.table, layout);
            break;
        }
        case DatSectionKind::Malformed:
            if (error != nullptr) *error = section.error;
            return false;
        case DatSectionKind::End:
            if (!any_section) {
                // A wrong or empty file: an empty page would replace a good one.
                if (error != nullptr) *error = label + ": no title, table or register line: not a parameter table";
                return false;
            }
            std::fputs("</div>\n</div>", out);
            return true;
        }
    }
}

int write_parameter_html(const char* input_path, const char* output_path, int iso_levels) {
    std::FILE* in = std::fopen(input_path, "rb");
    std::vector<char> text;
    struct stat info;
    if (in == nullptr || fstat(fileno(in), &info) != 0 || S_ISDIR(info.st_mode) || !read_stream(in, &text)) {
        report(io_error("cannot read input", input_path));
        if (in != nullptr) std::fclose(in);
        return 1;
    }
    std::printf("fpi=%x\n", static_cast<unsigned>(fileno(in)));
    std::fclose(in);

    OutputText out;
    std::string error;
    bool rejected = false;
    const bool converted =
        convert_dat_text(text.data(), text.size(), input_path, iso_levels, out.file(), &error, &rejected);
    // Checked before anything is written: a failure never touches an existing output.
    std::string save_error;
    if ((converted || (rejected && !path_exists(output_path))) && !out.save(output_path, &save_error)) {
        report("cannot write output: " + save_error);
        return 1;
    }
    if (!converted) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    return 0;
}

int write_parameter_dat_file(const char* input_path, const char* output_path) {
    ParamParseStatus status = PARAM_PARSE_OK;
    ParamDoc* doc = load_parameter_html(input_path, &status);
    if (doc == nullptr) {
        report(io_error("cannot read input", input_path));
        return 1;
    }
    // "parse success!" only once the output is written: never beside a refusal.
    const bool read_to_end = status == PARAM_PARSE_OK;
    if (!read_to_end) std::printf("parse fail!\n");
    std::string fault;
    ParamNode* block = param_find_by_id(doc->root, "isp_parameters");
    if (doc->stop.kind == PARAM_STOP_NUL_BYTE) {
        // The reader ends the text at the zero: what follows would go missing unnoticed.
        fault = std::string(input_path) + ": " + param_page_fault(doc->root, doc->stop);
    } else if (block == nullptr) {
        fault = std::string("no isp_parameters block in \"") + input_path + "\"; output left unchanged";
    } else if (doc->stop.kind == PARAM_STOP_CUT) {
        // A cut page reads as far as it goes: what it lacks would go missing from the output unnoticed.
        fault = std::string(input_path) + ": " + param_page_fault(doc->root, doc->stop);
    }
    OutputText out;
    std::string error;
    if (fault.empty() && !write_parameter_dat(block, out.file(), &error)) fault = std::string(input_path) + ": " + error;
    // Checked as the text form checks its values: a page must not give a text that is refused.
    if (fault.empty()) fault = page_value_fault(input_path, doc, block);
    destroy_param_doc(doc);
    if (!fault.empty()) {
        if (read_to_end) std::printf("parse fail!\n");
        report(fault);
        return 1;
    }
    const bool parse_error = status == PARAM_PARSE_ERROR;
    const bool kept = parse_error && path_exists(output_path);
    std::string save_error;
    if (!kept && !out.save(output_path, &save_error)) {
        report("cannot write output: " + save_error);
        return 1;
    }
    if (read_to_end) std::printf("parse success!\n");
    if (parse_error) {
        report(std::string(input_path) + (kept ? ": parse error; existing output left unchanged"
                                               : ": parse error; output holds what was read before it"));
        return 1;
    }
    return 0;
}

int convert_parameter_file(int argc, char** argv) {
    if (argc < 2) {
        print_usage(argc > 0 && argv[0] != nullptr ? argv[0] : kProgram);
        return 0;
    }
    const std::string input = with_forward_slashes(argv[1]);
    if (input.size() > kMaxPathLength) {
        report("input path longer than 511 characters");
        return 1;
    }
    const std::size_t slash = input.rfind('/');
    const std::size_t name_start = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t dot = input.rfind('.');
    const bool has_extension = dot != std::string::npos && dot >= name_start;
    const std::string extension = has_extension ? input.substr(dot) : std::string();
    const bool to_html = extension == ".dat";

    std::string output;
    if (argc > 2) {
        output = with_forward_slashes(argv[2]);
    } else if (!has_extension) {
        report("input \"" + input + "\" has no extension; give the output file as the second argument");
        return 1;
    } else {
        output = input.substr(0, dot + 1) + (to_html ? "html" : "dat");
    }
    if (output.size() > kMaxPathLength) {
        report("output path longer than 511 characters");
        return 1;
    }

    int iso_levels = kDefaultIsoLevels;
    int unused_input_levels = kDefaultIsoLevels;  // "-gi" is accepted and has no effect
    for (int i = 3; i < argc; ++i) {
        const bool go = std::strcmp(argv[i], "-go") == 0;
        const bool gi = std::strcmp(argv[i], "-gi") == 0;
        if ((!go && !gi) || i + 1 >= argc) continue;
        const int value = param_leading_int(argv[++i]);
        if (gi) {
            unused_input_levels = value;
        } else if (value < 1 || value > kMaxIsoLevels) {
            report("-go takes 1 to 26 ISO levels, not \"" + std::string(argv[i]) + "\"");
            return 1;
        } else {
            iso_levels = value;
        }
    }
    (void)unused_input_levels;

    if (same_file(input, output)) {
        report("output \"" + output + "\" is the input file");
        return 1;
    }
    return to_html ? write_parameter_html(input.c_str(), output.c_str(), iso_levels)
                   : write_parameter_dat_file(input.c_str(), output.c_str());
}

// awbsim_trial: the AWB simulation core on the command line, with exact output lines.
//
//   word HEX...                          -> R r G g B b, per word
//   geometry NAME --h H --v V --wind W --rule gen2|full [--raw-size WxH]
//                                        -> width w height h dx a dy b cols c rows r
//   log2 v21|v32 X...                    -> log2 X V, per value
//   run v21|v32 --ui F --iq F --raw F --size WxH --bits B --bayer N
//       the record read at that size, the RAW read, then the model run as the window's load
//       does it without black level, lens shading and OTP (register dump into ./tmp when it
//       exists). Prints the window's log lines as "log <text>", then params p, status s,
//       window h_offs v_offs h_size v_size, preview WxH and per light
//       "light L nor N R B big N R B" (wpNum, sumRGain, sumBGain).
//   online --ui F --iq F --dump F --size WxH [--bayer N]
//       the board dump's load with the full rule, then the same lines (a refused dump gives
//       only its log line).
//   shares --row "WP;RGAIN;BGAIN;NORMAL;BIG"... [--stats "WP;RGAIN;BGAIN;NORMAL;BIG"]
//          --edit wp:K=TEXT|normal:K=TEXT|big:K=TEXT
//       sets the cell, runs the handler of that column and prints "row I ..." and "stats ...".
//
// Converter reports print as "fix <message>".
// Exit status: 0; 1 when a model did not run with status 0; 2 for a usage error.
#include "pipesim/raw/stat3a_awb/fixed_point.h"
#include "calibration/awbsim/awbsim_core.h"
#include "calibration/core/rawreader.h"
#include "iq_test_paths.h"
#include "iqgroupfilter.h"
#include "jsonparser.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

// The LeakSanitizer runtime looks this function up by its C name and reads its options from the
// returned string, hence extern "C" and the place outside the unnamed namespace. In a build
// without the sanitizer nothing in this program calls it.
extern "C" const char *__lsan_default_options()
{
    return iqtest_paths::lsan_options_quiet;
}

namespace {

// Prints at once, while the commands collect log lines and print them after the model has run.
// Reports made while a record is being read therefore come before the "log" lines.
void print_fix(const char *message)
{
    std::printf("fix %s\n", message);
}

// Writes to stderr to keep stdout for result lines, and returns the exit status so that a command
// can end with "return usage(...)".
int usage(const std::string &message)
{
    std::fprintf(stderr, "awbsim_trial: %s\n", message.c_str());
    std::fprintf(stderr,
                 "usage: awbsim_trial word HEX... | geometry NAME --h H --v V --wind W --rule gen2|full "
                 "[--raw-size WxH] |\n"
                 "       log2 v21|v32 X... | run v21|v32 --ui F --iq F --raw F --size WxH --bits B --bayer N |\n"
                 "       online --ui F --iq F --dump F --size WxH [--bayer N] |\n"
                 "       shares --row \"WP;RGAIN;BGAIN;NORMAL;BIG\"... [--stats \"...\"] "
                 "--edit wp|normal|big:K=TEXT\n");
    return 2;
}

// Base 0 lets the prefix choose the notation: "16" and "0x10" both give 16, while "010" is octal
// and gives 8. Empty text is refused, which is how callers catch a missing option. On a range or
// syntax error *out may already be overwritten, so use it only after true.
bool integer(const std::string &text, long lo, long hi, long *out)
{
    if (text.empty())
        return false;
    char *end = nullptr;
    *out = std::strtol(text.c_str(), &end, 0);
    // The end pointer must reach the terminator, so "12x" fails. strtol clamps an overflow to the
    // limits of long, which the range test then refuses if hi is smaller.
    return end && *end == '\0' && *out >= lo && *out <= hi;
}

// Splits at the first 'x', so the width must be decimal or octal: "0x40x48" is cut into "0" and
// "40x48" and fails on the lower bound of 1. The outputs are written only when both parts are
// valid.
bool size_of(const std::string &text, int *width, int *height)
{
    const size_t x = text.find('x');
    long w, h;
    if (x == std::string::npos || !integer(text.substr(0, x), 1, 65535, &w) ||
        !integer(text.substr(x + 1), 1, 65535, &h))
        return false;
    *width = int(w);
    *height = int(h);
    return true;
}

// "--name value" options after the positional arguments; repeated names collect.
struct Options
{
    std::vector<std::string> positional;
    // A multimap keeps values of the same name in the order they were added, which the row numbers
    // of the shares command depend on.
    std::multimap<std::string, std::string> named;
    // A constructor cannot return a status, so main tests this flag before it runs a command.
    bool ok = true;

    Options(int argc, char **argv, int first)
    {
        for (int i = first; i < argc; ++i) {
            const std::string a = argv[i];
            if (a.compare(0, 2, "--") == 0) {
                if (i + 1 >= argc) {
                    ok = false;
                    return;
                }
                // Takes the next argument as the value whatever it looks like, so "-1" or even
                // "--x" can be a value. The increment keeps it out of the positional list.
                named.emplace(a.substr(2), argv[++i]);
            } else {
                positional.push_back(a);
            }
        }
    }
    bool has(const std::string &name) const { return named.count(name) > 0; }
    // Meant for names given once; with a repeated name the standard does not promise which value
    // find returns, so use all() there.
    std::string get(const std::string &name, const std::string &fallback = std::string()) const
    {
        const auto it = named.find(name);
        return it == named.end() ? fallback : it->second;
    }
    std::vector<std::string> all(const std::string &name) const
    {
        std::vector<std::string> values;
        const auto range = named.equal_range(name);
        for (auto it = range.first; it != range.second; ++it)
            values.push_back(it->second);
        return values;
    }
};

// Words are hexadecimal with or without "0x", unlike the numbers of the other commands. Each is
// printed as soon as it is decoded, so lines for earlier words stay on stdout when a later one is
// refused.
int wordCommand(const Options &o)
{
    if (o.positional.empty())
        return usage("word needs words");
    for (const std::string &text : o.positional) {
        char *end = nullptr;
        const unsigned long word = std::strtoul(text.c_str(), &end, 16);
        // The size test comes before the cast to uint32_t, which would otherwise silently drop the
        // upper bits where unsigned long has 64.
        if (text.empty() || *end != '\0' || word > 0xFFFFFFFFul)
            return usage("not a word: " + text);
        const AwbDumpPixel p = awbsim_unpack_dump_word(uint32_t(word));
        std::printf("R %d G %d B %d\n", p.r, p.g, p.b);
    }
    return 0;
}

int geometryCommand(const Options &o)
{
    long h, v, wind;
    // Missing options need no test of their own: get() returns empty text for them and integer()
    // refuses that.
    if (o.positional.size() != 1 || !integer(o.get("h"), 0, 65535, &h) || !integer(o.get("v"), 0, 65535, &v) ||
        !integer(o.get("wind"), 0, 0xFFFFFFFFl, &wind))
        return usage("geometry NAME --h H --v V --wind W --rule gen2|full");
    const std::string rule = o.get("rule");
    if (rule != "gen2" && rule != "full")
        return usage("rule is gen2 or full");
    // Stand by for a dump name that lacks a size; --raw-size replaces them.
    int rawWidth = 1920, rawHeight = 1080;
    if (o.has("raw-size") && !size_of(o.get("raw-size"), &rawWidth, &rawHeight))
        return usage("raw-size WxH");
    const AwbDumpNameFields fields = awbsim_dump_name_fields(o.positional[0]);
    const AwbDumpGeometry g =
        awbsim_dump_geometry(fields.downscale, rule == "full" ? AwbDumpRule::Full : AwbDumpRule::Generation2,
                             uint32_t(wind), uint32_t(h), uint32_t(v));
    // Width and height fall back one by one, so a name with only a width still takes its height
    // from the raw size. These two are only printed: the grid comes from the name's downscale
    // field and the three register values.
    std::printf("width %d height %d dx %d dy %d cols %d rows %d\n", fields.hasWidth ? fields.width : rawWidth,
                fields.hasHeight ? fields.height : rawHeight, g.dx, g.dy, g.cols, g.rows);
    return 0;
}

int log2Command(const Options &o)
{
    if (o.positional.size() < 2 || (o.positional[0] != "v21" && o.positional[0] != "v32"))
        return usage("log2 v21|v32 X...");
    // Starts at 1 because the first positional argument is the version, so at least two are
    // required above.
    for (size_t i = 1; i < o.positional.size(); ++i) {
        long x;
        if (!integer(o.positional[i], 0, 65535, &x))
            return usage("not a 16-bit value: " + o.positional[i]);
        const uint16_t value =
            o.positional[0] == "v21" ? rawawb_log2_fixed(uint16_t(x), 16) : rawawb_v32_log2_fixed(uint16_t(x));
        std::printf("log2 %ld %d\n", x, value);
    }
    return 0;
}

// The UI description and IQ file in a document.
std::unique_ptr<IQGroupFilter> load_document(const Options &o, std::unique_ptr<JsonParser> *parser)
{
    // The parser is built on the document and handed back through the second argument, so the
    // caller owns both. The UI file and its enum definitions go in before the IQ file is loaded.
    // Null means that the IQ file did not load, which callers turn into exit status 2.
    auto doc = std::make_unique<IQGroupFilter>();
    *parser = std::make_unique<JsonParser>(doc.get());
    const QString ui = QString::fromLocal8Bit(o.get("ui").c_str());
    (*parser)->loadUIFile(ui);
    doc->enumDefs = JsonParser::parseEnumDefinitions(ui);
    if (!(*parser)->loadIQFileWithScene(QString::fromLocal8Bit(o.get("iq").c_str()), 0))
        return nullptr;
    return doc;
}

void print_log(const std::vector<std::string> &log)
{
    for (const std::string &line : log)
        std::printf("log %s\n", line.c_str());
}

// A template because the two model types share no base here; it needs only that they use the same
// member names. It must run before the model is freed, as it reads the preview and the results
// from it.
template <typename Model> void print_results(const Model &m, const AwbSimRun &run)
{
    std::printf("params %d\n", run.params);
    std::printf("status %d\n", run.status);
    const auto &r = m.registers;
    std::printf("window %d %d %d %d\n", r.sw_rawawb_h_offs, r.sw_rawawb_v_offs, r.sw_rawawb_h_size, r.sw_rawawb_v_size);
    std::printf("preview %dx%d\n", m.previewImage.cols, m.previewImage.rows);
    for (int l = 0; l < r.sw_rawawb_light_num; ++l) {
        // Index 0 of a light's statistics holds the normal range and index 1 the big range.
        const RawAwbLightStats &n = m.results.lightStats[l][0], &b = m.results.lightStats[l][1];
        std::printf("light %d nor %lld %lld %lld big %lld %lld %lld\n", l, (long long)n.wpNum, (long long)n.sumRGain,
                    (long long)n.sumBGain, (long long)b.wpNum, (long long)b.sumRGain, (long long)b.sumBGain);
    }
}

// Checks arguments, loads the document, reads the RAW and only then fills the record and runs the
// model. Bad arguments or an IQ file that fails give 2; an unreadable RAW prints its log line and
// gives 1.
int runCommand(const Options &o)
{
    int width, height;
    long bits, bayer;
    if (o.positional.size() != 1 || (o.positional[0] != "v21" && o.positional[0] != "v32") || !o.has("ui") ||
        !o.has("iq") || !o.has("raw") || !size_of(o.get("size"), &width, &height) ||
        !integer(o.get("bits"), 1, 16, &bits) || !integer(o.get("bayer"), 0, 3, &bayer))
        return usage("run v21|v32 --ui F --iq F --raw F --size WxH --bits B --bayer N");
    std::unique_ptr<JsonParser> parser;
    auto doc = load_document(o, &parser);
    if (!doc)
        return usage("the IQ file does not load");
    std::vector<std::string> log;
    const AwbSimLog collect = [&log](const std::string &line) { log.push_back(line); };
    const std::string path = o.get("raw");
    // cv::Mat takes rows first, so height comes before width. Pixels are stored in 16 bits
    // whatever --bits says, and a newly allocated Mat has no gaps between rows, so the reader can
    // fill it through one pointer.
    cv::Mat raw(height, width, CV_16UC1, cv::Scalar(0));
    if (!read_raw_file(QString::fromLocal8Bit(path.c_str()), raw.ptr<uint16_t>(), width, height, int(bits))) {
        print_log({"->ERROR(AWB): Can not load raw " + path});
        return 1;
    }
    if (o.positional[0] == "v21") {
        auto record = std::make_unique<AwbCalibDataV21>();
        // Starts from zero bytes, so a field that the reader leaves alone is 0.
        std::memset(record.get(), 0, sizeof *record);
        doc->ReadAwbV21FromJsonIQ(record.get(), width, height);
        RawAwbStatModel model;
        rawawb_model_init(&model);
        const AwbSimRun run = awbsim_run_raw_v21(&model, *record, raw, width, height, int(bayer), collect);
        print_log(log);
        print_results(model, run);
        // Init and free belong together, and no return lies between them; an early exit added
        // there has to free the model too.
        rawawb_model_free(&model);
        return run.status == 0 ? 0 : 1;
    }
    // Only "v32" gets here, since the argument check admits two versions and the v21 branch
    // returns.
    auto record = std::make_unique<AwbCalibDataV32>();
    std::memset(record.get(), 0, sizeof *record);
    doc->ReadAwbV32FromJsonIQ(record.get(), width, height, false);
    RawAwbStatModelV32 model;
    rawawb_v32_model_init(&model);
    const AwbSimRun run = awbsim_run_raw_v32(&model, *record, raw, width, height, int(bayer), collect);
    print_log(log);
    print_results(model, run);
    rawawb_v32_model_free(&model);
    return run.status == 0 ? 0 : 1;
}

int onlineCommand(const Options &o)
{
    int width, height;
    // The Bayer option is optional here, unlike in run: without it 0 is used, and the check below
    // looks at its range only if it was given.
    long bayer = 0;
    if (!o.positional.empty() || !o.has("ui") || !o.has("iq") || !o.has("dump") ||
        !size_of(o.get("size"), &width, &height) || (o.has("bayer") && !integer(o.get("bayer"), 0, 3, &bayer)))
        return usage("online --ui F --iq F --dump F --size WxH [--bayer N]");
    std::unique_ptr<JsonParser> parser;
    auto doc = load_document(o, &parser);
    if (!doc)
        return usage("the IQ file does not load");
    auto record = std::make_unique<AwbCalibDataV32>();
    std::memset(record.get(), 0, sizeof *record);
    doc->ReadAwbV32FromJsonIQ(record.get(), width, height, false);
    std::vector<std::string> log;
    const std::string path = o.get("dump");
    RawAwbStatModelV32 model;
    rawawb_v32_model_init(&model);
    cv::Mat dumpImage;
    // The file kind is worked out from the path, so the dump's name matters as well as its
    // content.
    const AwbSimRun run = awbsim_load_board_dump(&model, *record, path, awbsim_kind_of_path(path), AwbDumpRule::Full,
                                                 width, height, int(bayer), &dumpImage,
                                                 [&log](const std::string &line) { log.push_back(line); });
    print_log(log);
    // A refused dump leaves no results to print, but the model was initialised and is still freed
    // below.
    if (run.ran)
        print_results(model, run);
    rawawb_v32_model_free(&model);
    return run.ran && run.status == 0 ? 0 : 1;
}

// Every ';' starts a new cell, so empty cells count: "1;2;3;4;" has five, the last one empty,
// while empty text has one and is refused. *row changes only on success.
bool row_of(const std::string &text, AwbStatsRow *row)
{
    std::vector<std::string> cells;
    size_t start = 0;
    while (true) {
        const size_t cut = text.find(';', start);
        cells.push_back(text.substr(start, cut == std::string::npos ? std::string::npos : cut - start));
        if (cut == std::string::npos)
            break;
        start = cut + 1;
    }
    if (cells.size() != 5)
        return false;
    *row = AwbStatsRow{cells[0], cells[1], cells[2], cells[3], cells[4]};
    return true;
}

void print_row(const char *head, const AwbStatsRow &row)
{
    std::printf("%s%s;%s;%s;%s;%s\n", head, row.wpNumber.c_str(), row.rGain.c_str(), row.bGain.c_str(),
                row.normalProb.c_str(), row.bigProb.c_str());
}

// Builds the cells from the options, puts the new text into one of them and calls the handler for
// its column. The text is stored as typed, without a check that it is a number, so a handler can
// be tried with bad input.
int sharesCommand(const Options &o)
{
    AwbStatsCells cells;
    for (const std::string &text : o.all("row")) {
        AwbStatsRow row;
        if (!row_of(text, &row))
            return usage("a row has five cells separated by ';'");
        cells.rows.push_back(row);
    }
    if (o.has("stats") && !row_of(o.get("stats"), &cells.totals))
        return usage("--stats has five cells separated by ';'");
    const std::string edit = o.get("edit");
    // For "wp:1=20" the colon is at 2 and the equals sign at 4, so the key is the one character at
    // 3, "1", and the text is "20".
    const size_t colon = edit.find(':'), equals = edit.find('=');
    // Without a colon, find gives npos and min cuts it to the length, so the whole text is the
    // column name. That is how a plain "wp" passes.
    const std::string column = edit.substr(0, std::min(colon, edit.size()));
    if (column != "wp" && column != "normal" && column != "big")
        return usage("--edit wp|normal|big:K=TEXT");
    if (colon != std::string::npos) {
        long k;
        // With no rows the upper bound is -1, so every K is refused before it can index the empty
        // vector.
        if (equals == std::string::npos || equals < colon ||
            !integer(edit.substr(colon + 1, equals - colon - 1), 0, long(cells.rows.size()) - 1, &k))
            return usage("--edit wp|normal|big:K=TEXT with K a row");
        const std::string text = edit.substr(equals + 1);
        AwbStatsRow &row = cells.rows[size_t(k)];
        (column == "wp" ? row.wpNumber : column == "normal" ? row.normalProb : row.bigProb) = text;
        if (column == "normal")
            stats_normal_prob_edited(&cells, int(k));
        else if (column == "big")
            stats_big_prob_edited(&cells, int(k));
    } else if (column != "wp") {
        return usage("--edit normal|big:K=TEXT");
    }
    // Stands after the branch because it also serves a plain "wp", which changes no cell and just
    // runs the handler on the rows as given.
    if (column == "wp")
        stats_wp_number_edited(&cells);
    // Prints all rows, not just the edited one, because each handler receives the whole set of
    // cells.
    for (size_t i = 0; i < cells.rows.size(); ++i) {
        const std::string head = "row " + std::to_string(i) + " ";
        print_row(head.c_str(), cells.rows[i]);
    }
    print_row("stats ", cells.totals);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    // Shows Qt only the program name, so the command's own options cannot be taken for Qt's.
    // QCoreApplication keeps a reference to this count, so it must live as long as the application
    // object.
    int qtArgc = 1;
    QCoreApplication app(qtArgc, argv);
    // Installed before any command runs, so reports made while a record is being read are printed
    // too.
    awb_calib::set_fix_report_hook(&print_fix);
    if (argc < 2)
        return usage("no command");
    // Parsing starts at 2, after the program name and the command.
    const Options options(argc, argv, 2);
    if (!options.ok)
        return usage("an option lacks its value");
    const std::string command = argv[1];
    if (command == "word")
        return wordCommand(options);
    if (command == "geometry")
        return geometryCommand(options);
    if (command == "log2")
        return log2Command(options);
    if (command == "run")
        return runCommand(options);
    if (command == "online")
        return onlineCommand(options);
    if (command == "shares")
        return sharesCommand(options);
    return usage("unknown command " + command);
}

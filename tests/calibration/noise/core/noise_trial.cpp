// noise_trial: the noise calibration's numbers on the command line.
//   levels X...                          per X: "X log2_level trans_level v30_on v30_off"
//   v30idx on|off                        "tnr" and the 20 TNR index points, "spnr" and the 16
//   gic --bayer B --gr V1 --gb V2 --size WxH [--bin F]
//                                        an image with red-row greens V1, blue-row greens V2 and
//                                        1000 elsewhere, measured in the blocks of the reset mesh
//                                        (patch 40 x 40, marker 5); the 48 values as gilog.txt
//                                        holds them; --bin writes the 389-byte block list to F
//   ycurve c0 c1 c2 c3 c4                the 12-bit curve of p(x) = c0 + c1 x + ... + c4 x^4
//   slots ISO... [--extend N] [--table T0,...,T12]
//                                        the ISO slot walk: "fill", "merge" and "unplaced" lines
// A refused input prints "refused: <reason>" and exits 1.
#include "calibration/noise/core/bayertnrv30calibrator.h"
#include "calibration/noise/core/gicchart.h"
#include "calibration/noise/core/leveltransforms.h"
#include "calibration/noise/core/lumanoise.h"

#include "platform/atomic_save.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Thrown by value from the parsers and commands and caught in main. A command that checks all its
// input before its first printf therefore prints nothing but the refusal.
struct Refused
{
    std::string reason;
};

// Reads the text as decimal and accepts it only if strtoll consumed all of it and the value lies
// in lo to hi, both ends included. what names the value in the refusal text.
long long integer(const std::string &text, long long lo, long long hi, const char *what)
{
    char *end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so an ERANGE left by an
    // earlier call would refuse a good value.
    errno = 0;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    // Empty text needs its own test: strtoll then returns 0 with end on the terminator, which
    // looks like a complete number.
    if (text.empty() || *end != '\0' || errno == ERANGE || v < lo || v > hi)
        throw Refused{std::string(what) + " \"" + text + "\" is not a whole number from " + std::to_string(lo) +
                      " to " + std::to_string(hi)};
    return v;
}

// Takes any form strtod reads, such as 1e-3, as long as nothing follows it; no range is applied.
double number(const std::string &text)
{
    char *end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0')
        throw Refused{"\"" + text + "\" is not a number"};
    return v;
}

// Each value brings its own leading space, so callers put the result straight after a label. An
// empty list gives an empty string and leaves the label alone on its line.
std::string joined(const std::vector<int> &values)
{
    std::string s;
    for (int v : values)
        s += " " + std::to_string(v);
    return s;
}

int levels(const std::vector<std::string> &args)
{
    if (args.empty())
        throw Refused{"levels needs at least one value"};
    LevelTransform t;
    init_trans_transform(t);
    V30LevelTransform on, off;
    on.enabled = 1;
    // Both transforms get the same offset, subtraction and cap, so the two v30 columns differ
    // through enabled alone.
    for (V30LevelTransform *v : {&on, &off}) {
        v->offset = 256;
        v->subtraction = 2048;
        v->cap = 0xFFFFF;
        v30_init_transform(*v);
    }
    std::vector<long long> xs;
    // The upper bound is 2147483391, the largest level to which the offset of 256 can be added
    // within an int. All arguments are parsed before the first line is printed, so a bad one
    // leaves no partial table.
    for (const std::string &a : args)
        xs.push_back(integer(a, 0, INT_MAX - 256, "level"));
    for (long long x : xs)
        std::printf("%lld %d %d %d %d\n", x, log2_level(t, x), trans_level(t, x), v30_transform(on, x),
                    v30_transform(off, x));
    return 0;
}

int v30idx(const std::vector<std::string> &args)
{
    // The size is tested first, so args[0] is read only when it exists.
    if (args.size() != 1 || (args[0] != "on" && args[0] != "off"))
        throw Refused{"v30idx takes on or off"};
    V30LevelTransform t;
    // The comparison stores 1 for on and 0 for off. The other settings match those in levels, so
    // the index points belong to the same transform as its v30 columns.
    t.enabled = args[0] == "on";
    t.offset = 256;
    t.subtraction = 2048;
    t.cap = 0xFFFFF;
    v30_init_transform(t);
    int tnr[kTnrIndexPoints], spnr[kSpnrIndexPoints];
    v30_index_points(t, tnr, spnr);
    // The strings from joined are temporaries that live until the end of this full expression, so
    // their c_str pointers stay valid for the whole printf call.
    std::printf("tnr%s\nspnr%s\n", joined(std::vector<int>(tnr, tnr + kTnrIndexPoints)).c_str(),
                joined(std::vector<int>(spnr, spnr + kSpnrIndexPoints)).c_str());
    return 0;
}

// Fills a synthetic Bayer image, then goes from mesh to block list to measured values. Options may
// come in any order, and a repeated one overrides the earlier value.
int gic(const std::vector<std::string> &args)
{
    // These starting values mark options not given. They cannot clash with input, since codes and
    // greens start at 0 and sizes at 2.
    int bayer = -1;
    long long gr = -1, gb = -1, width = 0, height = 0;
    std::string bin;
    for (size_t i = 0; i < args.size(); ++i) {
        if (i + 1 >= args.size())
            throw Refused{args[i] + " needs a value"};
        // key is bound before ++i moves on to the value, because declarators are evaluated from
        // left to right. The loop's own ++i then steps past the value.
        const std::string &key = args[i], &value = args[++i];
        if (key == "--bayer")
            bayer = int(integer(value, 0, 3, "Bayer code"));
        else if (key == "--gr")
            gr = integer(value, 0, 65535, "green");
        else if (key == "--gb")
            gb = integer(value, 0, 65535, "green");
        else if (key == "--bin")
            bin = value;
        else if (key == "--size") {
            // The first x splits the text: 640x480 gives 640 and 480, while 640x480x2 leaves
            // "480x2", which integer refuses.
            const size_t x = value.find('x');
            if (x == std::string::npos)
                throw Refused{"size \"" + value + "\" is not WxH"};
            width = integer(value.substr(0, x), 2, 65534, "width");
            height = integer(value.substr(x + 1), 2, 65534, "height");
        } else
            throw Refused{"unknown option " + key};
    }
    // Testing width covers height too, as --size either sets both or throws.
    if (bayer < 0 || gr < 0 || gb < 0 || width == 0)
        throw Refused{"gic needs --bayer, --gr, --gb and --size"};
    if (width % 2 || height % 2)
        throw Refused{"width and height must be even"};
    // The product is formed in long long, since 65534 x 65534 would not fit an int. The limit is
    // 67108864 samples, or 128 MiB at two bytes each.
    if (width * height > (64LL << 20))
        throw Refused{"an image of more than 64 Mi samples"};
    // Colour at (row & 1, column & 1) by order: 0 R, 1 Gr, 2 Gb, 3 B.
    static const int kCell[4][4] = {{3, 2, 1, 0}, {2, 3, 0, 1}, {1, 0, 3, 2}, {0, 1, 2, 3}};
    std::vector<uint16_t> image(size_t(width) * size_t(height));
    for (long long y = 0; y < height; ++y)
        for (long long x = 0; x < width; ++x) {
            // The low bits of row and column pick one of the four cell positions. With order 3, y
            // = 5 and x = 2 give index 2, a blue-row green, so the sample becomes gb.
            const int cell = kCell[bayer][2 * (y & 1) + (x & 1)];
            image[size_t(y * width + x)] = uint16_t(cell == 1 ? gr : (cell == 2 ? gb : 1000));
        }
    const int patch = 40, marker = 5;
    // The mesh is checked against the image before any block is built from it; an image too small
    // for the patches, such as 100 x 80, stops here.
    const GicMesh mesh = reset_gic_mesh(int(width), int(height));
    if (!gic_mesh_inside(mesh, int(width), int(height), patch, patch))
        throw Refused{kGicMeshRefusedText};
    const GicBlockList list = build_gic_block_list(mesh, int(width), int(height), bayer, patch, patch, marker);
    float values[kGicBlocks];
    // A local float array starts with indeterminate contents, so it is zeroed before
    // detect_gic_blocks receives it.
    for (float &v : values)
        v = 0;
    detect_gic_blocks(image.data(), list, values);
    // The values are printed before the block list is saved, so a failed save shows them first,
    // then the refusal and exit code 1.
    std::fputs(gic_values_text(values).c_str(), stdout);
    if (!bin.empty()) {
        const auto bytes = gic_block_list_bytes(list);
        std::string error;
        if (!iq_platform::save_file(bin, bytes.data(), bytes.size(), &error))
            throw Refused{error};
    }
    return 0;
}

// Coefficients are read with the constant term first, but the curve is printed with the highest
// power first and the constant last.
int ycurve(const std::vector<std::string> &args)
{
    if (args.size() != 5)
        throw Refused{"ycurve takes five coefficients"};
    double c[5], curve[5];
    for (int i = 0; i < 5; ++i)
        c[i] = number(args[size_t(i)]);
    luma_curve_to_twelve_bit(c, curve);
    std::printf("%g %g %g %g %g\n", curve[0], curve[1], curve[2], curve[3], curve[4]);
    return 0;
}

// Arguments that are not options are captured ISOs, kept in the order given and free to stand
// before, between or after the options.
int slots(const std::vector<std::string> &args)
{
    std::vector<int> isos;
    int extend = 0;
    int table[kCalibIsoCount];
    // Without --table the slots double from 50: 50, 100, 200 and so on up to 50 << 12 = 204800.
    for (int s = 0; s < kCalibIsoCount; ++s)
        table[s] = 50 << s;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--extend" || args[i] == "--table") {
            if (i + 1 >= args.size())
                throw Refused{args[i] + " needs a value"};
            const std::string &value = args[i + 1];
            if (args[i] == "--extend") {
                extend = int(integer(value, 0, 30, "extension"));
            } else {
                std::vector<std::string> parts;
                size_t start = 0;
                // The loop stores each piece that ends at a comma, and the push after it adds the
                // last one. Empty pieces are kept, so a trailing comma raises the count and a
                // doubled one reaches integer as empty text.
                for (size_t comma; (comma = value.find(',', start)) != std::string::npos; start = comma + 1)
                    parts.push_back(value.substr(start, comma - start));
                parts.push_back(value.substr(start));
                if (parts.size() != kCalibIsoCount)
                    throw Refused{"the table has 13 ISOs, not " + std::to_string(parts.size())};
                // The count was checked above, so parts has an entry for every slot.
                for (int s = 0; s < kCalibIsoCount; ++s)
                    table[s] = int(integer(parts[size_t(s)], 0, INT_MAX, "ISO"));
            }
            // The index moves only now because the code above still reads the option name at
            // args[i]; this skips the value.
            ++i;
        } else {
            isos.push_back(int(integer(args[i], 1, INT_MAX, "ISO")));
        }
    }
    if (isos.empty())
        throw Refused{"slots needs at least one ISO"};
    const IsoSlotWalk w = walk_iso_slots(table, isos, extend);
    // fill has one entry per slot, with -1 where no source was found; merge and unplaced vary in
    // length and may be empty.
    std::printf("fill%s\nmerge%s\nunplaced%s\n",
                joined(std::vector<int>(w.fillSource, w.fillSource + kCalibIsoCount)).c_str(),
                joined(w.mergeSlots).c_str(), joined(w.unplaced).c_str());
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    // Skips the program name and the command. With no command the offset is 1, which makes the
    // range empty when argc is 1.
    const std::vector<std::string> args(argv + (argc > 1 ? 2 : 1), argv + argc);
    const std::string command = argc > 1 ? argv[1] : "";
    try {
        if (command == "levels")
            return levels(args);
        if (command == "v30idx")
            return v30idx(args);
        if (command == "gic")
            return gic(args);
        if (command == "ycurve")
            return ycurve(args);
        if (command == "slots")
            return slots(args);
        // Reached only when no command matched, since each match returns.
        throw Refused{command.empty() ? "no command (levels, v30idx, gic, ycurve, slots)"
                                      : "unknown command " + command};
    } catch (const Refused &r) {
        // Refusals go to stdout like results, so a caller reading only that stream sees them.
        std::printf("refused: %s\n", r.reason.c_str());
        return 1;
    }
}

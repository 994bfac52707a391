// lut3d_trial: the 3D-LUT tool's cores and table operations from the command
// line, with exact output lines (numbers as %g, boxes as "box <title> / <text>").
//
//   lab rgb2lab|lab2rgb|rgb2hsl|hsl2lab|lab2hsl A B C
//   hsv [--hue FILE] [--sat FILE] [--entry j]... [--derive] [--refit c]
//   apply10 B G R [--lut FILE]        apply8 R G B [--lut FILE]
//   nv12 FILE W H                     lutinfo FILE
//   tables --ui UI --iq IQ [--scene N] [--select N] [--add NAME] [--remove] [--write] [--save FILE]
#include "hsvlut.h"
#include "hsvwrite.h"
#include "imageload.h"
#include "labcolour.h"
#include "lutapply.h"
#include "lutinfofile.h"
#include "luttables.h"
#include "nodegrid.h"

#include "iqgroupfilter.h"
#include "jsonparser.h"
#include "pipesim/color/geometry_tables.h"
#include "prompts.h"

#include <QApplication>
#include <QFile>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" const char *__lsan_default_options()
{
    return "suppressions=" IQ_LSAN_SUPPRESSIONS_FILE;
}

namespace {

using namespace lut3d;

int usage(const char *message)
{
    std::fprintf(stderr,
                 "lut3d_trial: %s\n"
                 "  lab rgb2lab|lab2rgb|rgb2hsl|hsl2lab|lab2hsl A B C\n"
                 "  hsv [--hue FILE] [--sat FILE] [--entry j]... [--derive] [--refit c]\n"
                 "  apply10 B G R [--lut FILE] | apply8 R G B [--lut FILE]\n"
                 "  nv12 FILE W H | lutinfo FILE\n"
                 "  tables --ui UI --iq IQ [--scene N] [--select N] [--add NAME] [--remove] [--write] [--save FILE]\n",
                 message);
    return 2;
}

// Boxes printed as they come; file and dialog answers from the script.
class PrintingPrompts : public ScriptedPrompts
{
public:
    void warning(QWidget *parent, const QString &title, const QString &text) override
    {
        print(title, text);
        ScriptedPrompts::warning(parent, title, text);
    }
    void information(QWidget *parent, const QString &title, const QString &text) override
    {
        print(title, text);
        ScriptedPrompts::information(parent, title, text);
    }
    void critical(QWidget *parent, const QString &title, const QString &text) override
    {
        print(title, text);
        ScriptedPrompts::critical(parent, title, text);
    }

private:
    static void print(const QString &title, const QString &text)
    {
        std::printf("box %s / %s\n", title.toUtf8().constData(), text.toUtf8().constData());
    }
};

bool number(const char *text, double *out)
{
    char *end = nullptr;
    *out = std::strtod(text, &end);
    return end && end != text && *end == '\0';
}

bool integer(const char *text, int *out)
{
    char *end = nullptr;
    const long v = std::strtol(text, &end, 10);
    *out = int(v);
    return end && end != text && *end == '\0';
}

int runLab(int argc, char **argv)
{
    double v[3];
    if (argc != 6 || !number(argv[3], &v[0]) || !number(argv[4], &v[1]) || !number(argv[5], &v[2]))
        return usage("lab takes a conversion and three numbers");
    const float a = float(v[0]), b = float(v[1]), c = float(v[2]);
    float x = 0, y = 0, z = 0;
    const std::string op = argv[2];
    if (op == "rgb2lab")
        rgbToLab(a, b, c, &x, &y, &z);
    else if (op == "lab2rgb")
        labToRgb(a, b, c, &x, &y, &z);
    else if (op == "rgb2hsl")
        rgbToHsl(&a, &b, &c, &x, &y, &z, 1);
    else if (op == "hsl2lab")
        hslToLab(a, b, c, &x, &y, &z);
    else if (op == "lab2hsl")
        labToHsl(a, b, c, &x, &y, &z);
    else
        return usage("unknown conversion");
    std::printf("%g %g %g\n", double(x), double(y), double(z));
    return 0;
}

// Values of a dump file (one a line); false unless it holds exactly `count`.
bool readDump(const char *path, size_t count, std::vector<long> *values)
{
    QFile f(QString::fromLocal8Bit(path));
    if (!f.open(QIODevice::ReadOnly) || f.size() > (1 << 20))
        return false;
    values->clear();
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.trimmed().isEmpty())
            continue;
        bool ok = false;
        values->push_back(line.trimmed().toLong(&ok));
        if (!ok)
            return false;
    }
    return values->size() == count;
}

int runHsv(int argc, char **argv)
{
    HueCurve hue = identityHueCurve();
    SatTable sat = identitySatTable();
    std::vector<int> entries;
    bool derive = false;
    int refit = -1;
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        std::vector<long> values;
        if (a == "--hue" && hasValue) {
            if (!readDump(argv[++i], kHueNodes, &values))
                return usage("--hue takes a file of 25 values");
            for (int k = 0; k < kHueNodes; ++k)
                hue[size_t(k)] = int16_t(values[size_t(k)]);
        } else if (a == "--sat" && hasValue) {
            if (!readDump(argv[++i], sat.size(), &values))
                return usage("--sat takes a file of 275 values");
            for (size_t k = 0; k < sat.size(); ++k)
                sat[k] = uint16_t(values[k]);
        } else if (a == "--entry" && hasValue) {
            int j;
            if (!integer(argv[++i], &j) || j < 0 || j >= kEntries)
                return usage("--entry takes 0..728");
            entries.push_back(j);
        } else if (a == "--derive") {
            derive = true;
        } else if (a == "--refit" && hasValue) {
            if (!integer(argv[++i], &refit) || refit < 0 || refit >= kHueNodes)
                return usage("--refit takes 0..24");
        } else {
            return usage("unknown hsv option");
        }
    }
    const Lut lut = lutFromCurves(hue, sat);
    for (int j : entries)
        std::printf("entry %d %d %d %d\n", j, lut.r[size_t(j)], lut.g[size_t(j)], lut.b[size_t(j)]);
    if (derive) {
        HueCurve h;
        SatTable s;
        curvesFromLut(lut, &h, &s);
        for (int i = 0; i < kHueNodes; ++i)
            std::printf("hue %d %d\n", i, h[size_t(i)]);
        for (int t = 0; t < kSatRows; ++t)
            for (int i = 0; i < kHueNodes; ++i)
                std::printf("sat %d %d %d\n", t, i, satAt(s, t, i));
    }
    if (refit >= 0) {
        uint16_t out[kSatRows] = {};
        refitSatColumn(sat, refit, out);
        for (int t = 0; t < kSatRows; ++t)
            std::printf("refit %d %d\n", t, out[t]);
    }
    return 0;
}

// The simulator's table file (T_first, T_second, T_third = R, G, B), or the identity.
bool lutFromOptions(int argc, char **argv, int first, Lut *lut)
{
    *lut = identityLut();
    for (int i = first; i < argc; ++i) {
        if (std::strcmp(argv[i], "--lut") != 0 || i + 1 >= argc)
            return false;
        std::vector<uint8_t> bytes;
        std::vector<uint16_t> tables;
        std::string reason;
        if (!pipesim::read_table_file(argv[i + 1], pipesim::kLut3dFileBytes, &bytes, &reason) ||
            !pipesim::parse_lut3d_tables(bytes.data(), bytes.size(), &tables, &reason)) {
            std::fprintf(stderr, "lut3d_trial: %s\n", reason.c_str());
            return false;
        }
        std::copy(tables.begin(), tables.begin() + kEntries, lut->r.begin());
        std::copy(tables.begin() + kEntries, tables.begin() + 2 * kEntries, lut->g.begin());
        std::copy(tables.begin() + 2 * kEntries, tables.begin() + 3 * kEntries, lut->b.begin());
        ++i;
    }
    return true;
}

int runApply(int argc, char **argv, bool tenBit)
{
    int s[3];
    if (argc < 5 || !integer(argv[2], &s[0]) || !integer(argv[3], &s[1]) || !integer(argv[4], &s[2]))
        return usage("apply takes three samples");
    const int maximum = tenBit ? 1023 : 255;
    for (int v : s)
        if (v < 0 || v > maximum)
            return usage("sample out of range");
    Lut lut;
    if (!lutFromOptions(argc, argv, 5, &lut))
        return usage("bad --lut");
    if (tenBit) {
        const uint16_t in[3] = {uint16_t(s[0]), uint16_t(s[1]), uint16_t(s[2])};
        uint16_t out[3];
        apply_lut3d(in, out, 1, 1, lut.r.data(), lut.g.data(), lut.b.data(), false, true, 10);
        std::printf("%d %d %d\n", out[0], out[1], out[2]);
    } else {
        const uint8_t in[3] = {uint8_t(s[0]), uint8_t(s[1]), uint8_t(s[2])};
        uint8_t out[3];
        const std::vector<float> planes = floatPlanes(lut);
        apply_lut3d_rgb8(in, out, 1, 1, kGrid, kGrid, kGrid, planes.data());
        std::printf("%d %d %d\n", out[0], out[1], out[2]);
    }
    return 0;
}

int runNv12(int argc, char **argv)
{
    int w, h;
    if (argc != 5 || !integer(argv[3], &w) || !integer(argv[4], &h))
        return usage("nv12 takes FILE W H");
    const LoadedPicture loaded = loadNv12File(QString::fromLocal8Bit(argv[2]), w, h);
    if (loaded.result != PictureLoad::Loaded)
        return 1;
    const QImage &p = loaded.picture;
    for (int y = 0; y < p.height(); ++y) {
        const uchar *line = p.constScanLine(y);
        for (int x = 0; x < p.width(); ++x)
            std::printf("pixel %d %d %d %d %d\n", x, y, line[4 * x + 2], line[4 * x + 1], line[4 * x]);
    }
    return 0;
}

int runLutInfo(int argc, char **argv)
{
    if (argc != 3)
        return usage("lutinfo takes FILE");
    NodeGrid grid;
    const LutInfoImport result = importLutInfoFile(grid, QString::fromLocal8Bit(argv[2]));
    if (result == LutInfoImport::Refused)
        return 1;
    std::printf("division %d %d\n", grid.spokes, grid.positions);
    return 0;
}

int runTables(int argc, char **argv, PrintingPrompts &prompts)
{
    QString ui, iq;
    int scene = 0;
    for (int i = 2; i + 1 < argc; ++i) {
        if (!std::strcmp(argv[i], "--ui"))
            ui = QString::fromLocal8Bit(argv[++i]);
        else if (!std::strcmp(argv[i], "--iq"))
            iq = QString::fromLocal8Bit(argv[++i]);
        else if (!std::strcmp(argv[i], "--scene") && !integer(argv[++i], &scene))
            return usage("--scene takes a number");
    }
    if (ui.isEmpty() || iq.isEmpty())
        return usage("tables takes --ui and --iq");
    IQGroupFilter doc;
    JsonParser parser(&doc);
    parser.loadUIFile(ui);
    LutTableSet tables(&doc, &parser);
    tables.setBoardSender(
        [](int, const QByteArray &payload) { std::printf("patch %s\n", payload.constData()); });
    prompts.queueDialogRow(scene);
    tables.load(iq);
    const NodeGrid chart; // an unedited chart: the identity LUT
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--ui" || a == "--iq" || a == "--scene") {
            ++i;
        } else if (a == "--select" && i + 1 < argc) {
            int n;
            if (!integer(argv[++i], &n))
                return usage("--select takes a number");
            tables.select(n, chart.adjusted);
        } else if (a == "--add" && i + 1 < argc) {
            tables.addTable(QString::fromLocal8Bit(argv[++i]), chart.adjusted);
        } else if (a == "--remove") {
            tables.removeSelected(chart.adjusted);
        } else if (a == "--write") {
            writeLutOfTab(tables, doc, true, identityHueCurve(), identitySatTable(), chart.adjusted);
        } else if (a == "--save" && i + 1 < argc) {
            prompts.queueFileName(QString::fromLocal8Bit(argv[++i]));
            tables.save(chart.adjusted);
        } else {
            return usage("unknown tables option");
        }
    }
    for (const QString &name : tables.positions()) {
        const Lut3DTableEntry e = tables.tables().value(name);
        std::printf("table %s %g %g\n", name.toUtf8().constData(), double(e.awbGain[0]), double(e.awbGain[1]));
    }
    for (const QString &name : tables.referenceNames()) {
        const RefWbGain g = tables.references().value(name);
        std::printf("ref %s %g %g\n", name.toUtf8().constData(), double(g.rGain), double(g.bGain));
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2)
        return usage("no sub-command");
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    PrintingPrompts prompts; // installed while alive
    const std::string cmd = argv[1];
    int rc;
    if (cmd == "lab")
        rc = runLab(argc, argv);
    else if (cmd == "hsv")
        rc = runHsv(argc, argv);
    else if (cmd == "apply10" || cmd == "apply8")
        rc = runApply(argc, argv, cmd == "apply10");
    else if (cmd == "nv12")
        rc = runNv12(argc, argv);
    else if (cmd == "lutinfo")
        rc = runLutInfo(argc, argv);
    else if (cmd == "tables")
        rc = runTables(argc, argv, prompts);
    else
        rc = usage("unknown sub-command");
    std::fflush(stdout);
    return rc;
}

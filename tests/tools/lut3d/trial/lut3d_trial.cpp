// lut3d_trial: the 3D-LUT tool's cores and table operations from the command
// line, with exact output lines (numbers as %g, boxes as "box <title> / <text>").
//
//   lab rgb2lab|lab2rgb|rgb2hsl|hsl2lab|lab2hsl A B C
//   hsv [--hue FILE] [--sat FILE] [--entry j]... [--derive] [--refit c]
//   apply10 B G R [--lut FILE]        apply8 R G B [--lut FILE]
//   nv12 FILE W H                     lutinfo FILE
//   tables --ui UI --iq IQ [--scene N] [--select N] [--add NAME] [--remove] [--write] [--save FILE]
//   window [--ui UI] [--iq IQ [--scene N]] [--board 127.0.0.1:PORT] [--autowrite on|off] [actions...] [--points]
//     actions, in order: --connect, --wait-ms N, --division 8|12|16, --select r,g, --ctrl-select r,g,
//     --fix r,g, --drag r,g:x,y, --hue N, --sat N, --huedrag i:y, --satdrag c,t:y [--single]
#include "hsvlut.h"
#include "hsvwrite.h"
#include "imageload.h"
#include "iq_test_paths.h"
#include "labcolour.h"
#include "lutapply.h"
#include "lutinfofile.h"
#include "luttables.h"
#include "nodegrid.h"
#include "vx3dluttool.h"

#include "applicationeventfilter.h"

#include "iqgroupfilter.h"
#include "jsonparser.h"
#include "pipesim/color/geometry_tables.h"
#include "printing_prompts.h"
#include "prompts.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTcpSocket>
#include <QtCharts/QLineSeries>
#include <QtCharts/QScatterSeries>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// Runs one sub-command and prints its results as plain text lines. main picks the run function
// from argv[1]; that function parses its own arguments, calls the tool's code and returns the exit
// code, with usage() supplying 2 for bad arguments. The tables and window commands also queue
// answers in the prompts object, which must happen before the call that opens the dialog. The
// window command drives a real VX3DLutTool with synthetic mouse and key events and then prints the
// state read from its members. LeakSanitizer calls this first function for its default options.
extern "C" const char *__lsan_default_options()
{
    return iqtest_paths::lsan_options;
}

namespace {

using namespace lut3d;

// Returns 2 so that callers can end with "return usage(...)". Failures to load a file in nv12 and
// lutinfo end with 1 instead, which keeps bad arguments and bad files apart. The text goes to
// stderr, away from the result lines.
int usage(const char *message)
{
    std::fprintf(stderr,
                 "lut3d_trial: %s\n"
                 "  lab rgb2lab|lab2rgb|rgb2hsl|hsl2lab|lab2hsl A B C\n"
                 "  hsv [--hue FILE] [--sat FILE] [--entry j]... [--derive] [--refit c]\n"
                 "  apply10 B G R [--lut FILE] | apply8 R G B [--lut FILE]\n"
                 "  nv12 FILE W H | lutinfo FILE\n"
                 "  tables --ui UI --iq IQ [--scene N] [--select N] [--add NAME] [--remove] [--write] [--save FILE]\n"
                 "  window [--ui UI] [--iq IQ [--scene N]] [--board 127.0.0.1:PORT] [--autowrite on|off]\n"
                 "         [--connect] [--wait-ms N] [--division 8|12|16] [--select r,g] [--ctrl-select r,g]\n"
                 "         [--fix r,g] [--drag r,g:x,y] [--hue N] [--sat N] [--huedrag i:y]\n"
                 "         [--satdrag c,t:y [--single]] ... [--points]\n",
                 message);
    return 2;
}


// The whole text must be a number: end == text catches input without digits, and a character left
// at *end catches a tail such as "1.5x". *out is written even on failure, so check the result
// before using it.
bool number(const char *text, double *out)
{
    char *end = nullptr;
    *out = std::strtod(text, &end);
    return end && end != text && *end == '\0';
}

// Same whole-text rule as number(), in base 10 only: "0x10" stops at the x and is refused. *out is
// overwritten on failure too.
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
    // argv holds the program, "lab", the conversion and three numbers, hence exactly 6.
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
    // Dumps are small, so anything above 1 MiB is refused before it is read into memory.
    if (!f.open(QIODevice::ReadOnly) || f.size() > (1 << 20))
        return false;
    values->clear();
    for (const QByteArray &line : f.readAll().split('\n')) {
        // The newline at the end of a file leaves an empty last piece after the split; blank lines
        // are therefore skipped and not counted.
        if (line.trimmed().isEmpty())
            continue;
        bool ok = false;
        values->push_back(line.trimmed().toLong(&ok));
        if (!ok)
            return false;
    }
    return values->size() == count;
}

// Builds one LUT from a hue curve and a saturation table, both starting as the identity and
// replaced by --hue or --sat. All options are read before anything is computed, so the output
// order is fixed as entry, derive, refit, whatever the order on the command line. Only the --entry
// lines follow their own order, and a repeated entry is printed again.
int runHsv(int argc, char **argv)
{
    HueCurve hue = identityHueCurve();
    SatTable sat = identitySatTable();
    std::vector<int> entries;
    bool derive = false;
    int refit = -1;
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        // An option that needs a value but stands last matches no branch below and ends as an
        // unknown option.
        const bool hasValue = i + 1 < argc;
        std::vector<long> values;
        if (a == "--hue" && hasValue) {
            // 25 values, one for each hue node. The exact count matters because the loop below
            // indexes values without a further check.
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
    // Goes the whole way round: curves to LUT, then back from the LUT to curves. Comparing these
    // lines with the input shows what the LUT's entries preserve.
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
    // The refit works on the saturation table as given, not on the one --derive recovers. refit
    // stays -1 when the option is absent.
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
        // Anything but --lut with a value fails here, so this loop also rejects unknown trailing
        // options for runApply. With several --lut options the last one wins.
        if (std::strcmp(argv[i], "--lut") != 0 || i + 1 >= argc)
            return false;
        std::vector<uint8_t> bytes;
        std::vector<uint16_t> tables;
        std::string reason;
        // parse_lut3d_tables runs only if the read succeeded, so reason holds the message of the
        // step that failed.
        if (!pipesim::read_table_file(argv[i + 1], pipesim::kLut3dFileBytes, &bytes, &reason) ||
            !pipesim::parse_lut3d_tables(bytes.data(), bytes.size(), &tables, &reason)) {
            std::fprintf(stderr, "lut3d_trial: %s\n", reason.c_str());
            return false;
        }
        // The parsed values lie in one vector, one plane of kEntries after another: with 729
        // entries, 0 to 728 go to r, 729 to 1457 to g and 1458 to 2186 to b.
        std::copy(tables.begin(), tables.begin() + kEntries, lut->r.begin());
        std::copy(tables.begin() + kEntries, tables.begin() + 2 * kEntries, lut->g.begin());
        std::copy(tables.begin() + 2 * kEntries, tables.begin() + 3 * kEntries, lut->b.begin());
        ++i;
    }
    return true;
}

// Sends a single pixel, as a 1 x 1 picture, through the 10-bit or the 8-bit routine. The three
// samples are passed on and printed in the order given, so the caller must use the channel order
// of the chosen command.
int runApply(int argc, char **argv, bool tenBit)
{
    int s[3];
    if (argc < 5 || !integer(argv[2], &s[0]) || !integer(argv[3], &s[1]) || !integer(argv[4], &s[2]))
        return usage("apply takes three samples");
    const int maximum = tenBit ? 1023 : 255;
    // The range check has to come before the narrowing casts below; 256 would otherwise become 0
    // in the 8-bit path.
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
        // The 8-bit routine reads float planes, so the integer LUT is converted first; the 10-bit
        // routine takes the three integer tables directly.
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
    // No line is printed here on failure; only the exit code tells.
    if (loaded.result != PictureLoad::Loaded)
        return 1;
    const QImage &p = loaded.picture;
    for (int y = 0; y < p.height(); ++y) {
        const uchar *line = p.constScanLine(y);
        // A pixel takes four bytes with blue first, so reading offsets 2, 1, 0 prints red, green,
        // blue.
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
    // Only Refused counts as a failure. For any other result the division is printed as it stands
    // in the grid after the import.
    if (result == LutInfoImport::Refused)
        return 1;
    std::printf("division %d %d\n", grid.spokes, grid.positions);
    return 0;
}

// Works in two passes over the arguments. The first collects the files and the scene, because the
// UI file and the tables must be loaded before an action can run; the second carries out the
// actions in the order given. Since unknown options are noticed only in the second pass, actions
// before one have already taken effect when 2 is returned. The final table and ref lines are
// printed only if all arguments were accepted.
int runTables(int argc, char **argv, PrintingPrompts &prompts)
{
    QString ui, iq;
    int scene = 0;
    // Stopping at i + 1 < argc guarantees that argv[++i] exists in each branch. For --scene the
    // number is read inside the condition itself: && moves i on only when the name matches, and
    // the body runs only if the number is bad.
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
    // Stands in for the connection to a board: payloads are printed as patch lines. It is set
    // before load() so that nothing sent during loading is missed.
    tables.setBoardSender(
        [](int, const QByteArray &payload) { std::printf("patch %s\n", payload.constData()); });
    // The scene row has to be queued before load(), which runs with no user there to choose one.
    prompts.queueDialogRow(scene);
    tables.load(iq);
    // No editor here: a selection, an add and a removal change no table, and
    // --write writes the selected table as it stands.
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--ui" || a == "--iq" || a == "--scene") {
            ++i;
        } else if (a == "--select" && i + 1 < argc) {
            int n;
            if (!integer(argv[++i], &n))
                return usage("--select takes a number");
            tables.select(n);
        } else if (a == "--add" && i + 1 < argc) {
            tables.addTable(QString::fromLocal8Bit(argv[++i]));
            // The new table is taken to be the last in positions(), so selecting size - 1 makes a
            // following --write or --remove act on it.
            tables.select(int(tables.positions().size()) - 1);
        } else if (a == "--remove") {
            tables.removeSelected();
        } else if (a == "--write") {
            writeEditedLut(tables, doc, tables.currentTable());
        } else if (a == "--save" && i + 1 < argc) {
            // The file name must be waiting in the queue when save() asks for it.
            prompts.queueFileName(QString::fromLocal8Bit(argv[++i]));
            tables.save();
        } else {
            return usage("unknown tables option");
        }
    }
    for (int p = 0; p < tables.positions().size(); ++p) {
        // Index p is used for both the name and the gains, so positions() and tables() must stay
        // in the same order.
        const Lut3DTableEntry &e = tables.tables().at(p);
        std::printf("table %s %g %g\n", tables.positions().at(p).toUtf8().constData(), double(e.awbGain[0]),
                    double(e.awbGain[1]));
    }
    for (const QString &name : tables.referenceNames()) {
        const RefWbGain g = tables.references().value(name);
        std::printf("ref %s %g %g\n", name.toUtf8().constData(), double(g.rGain), double(g.bGain));
    }
    return 0;
}

// ---- window -------------------------------------------------------------------

using VX3DLutToolSpace::VX3DLutTool;
using namespace QtCharts;

// "a,b" (or "a,b:x,y" with where) as numbers.
bool pairOf(const char *text, double *a, double *b)
{
    const QStringList parts = QString::fromLocal8Bit(text).split(QLatin1Char(','));
    bool okA = false, okB = false;
    if (parts.size() == 2) {
        *a = parts[0].toDouble(&okA);
        *b = parts[1].toDouble(&okB);
    }
    return okA && okB;
}

bool pairAndTarget(const char *text, double *a, double *b, double *x, double *y)
{
    const QStringList halves = QString::fromLocal8Bit(text).split(QLatin1Char(':'));
    if (halves.size() != 2)
        return false;
    // The temporary byte arrays live until the end of the full expression, so the pointers from
    // constData() stay valid during both calls. If the first pair is bad, the second is not read.
    return pairOf(halves[0].toLocal8Bit().constData(), a, b) && pairOf(halves[1].toLocal8Bit().constData(), x, y);
}

// button is the one that changed and buttons are those held after the event, so a move passes
// NoButton first and a release passes NoButton last. sendEvent delivers at once and does not take
// ownership, which is why the event can live on the stack. The modifiers are always empty; Ctrl is
// conveyed by key() alone.
void mouse(QWidget *target, QEvent::Type type, const QPointF &pos, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, pos, target->mapToGlobal(pos.toPoint()), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

void key(QWidget *target, QEvent::Type type)
{
    // The modifiers give the state after the event: Ctrl is down after the press and up again
    // after the release.
    QKeyEvent event(type, Qt::Key_Control, type == QEvent::KeyPress ? Qt::ControlModifier : Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

// Events are processed after a switch so that the newly shown page can be laid out before chart
// values are mapped to pixels. Call it before mapToPosition, as nodeMouse does.
void showTab(VX3DLutTool &tool, int index)
{
    if (tool.ui.tabWidget->currentIndex() != index) {
        tool.ui.tabWidget->setCurrentIndex(index);
        QApplication::processEvents();
    }
}

// Hover, press, (move,) release on the node chart at chart values.
bool nodeMouse(VX3DLutTool &tool, int r, int g, Qt::MouseButton button, const QPointF *target)
{
    // The limits are those of the current division, so a node valid under 16 may be refused under
    // 8. On refusal no event has been sent.
    if (r < 0 || g < 0 || r >= tool.m_grid.spokes || g >= tool.m_grid.positions)
        return false;
    showTab(tool, 0);
    Lut3DChartView *view = tool.ui.widgetLut3D;
    QWidget *port = view->viewport();
    // The node's place is read at the time of the call, so earlier drags and slider moves are
    // taken into account.
    const QPointF at = view->chart()->mapToPosition(tool.m_nodeSeries[size_t(lut3d::nodeIndex(r, g))]->at(0));
    mouse(port, QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
    mouse(port, QEvent::MouseButtonPress, at, button, button);
    QPointF end = at;
    // Without a target the release falls on the press position and the gesture is a plain click.
    // With one, the move reports the button as held, which makes it a drag.
    if (target) {
        end = view->chart()->mapToPosition(*target);
        mouse(port, QEvent::MouseMove, end, Qt::NoButton, button);
    }
    mouse(port, QEvent::MouseButtonRelease, end, button, Qt::NoButton);
    return true;
}

// Hover a curve point (a pixel inside the plot area), move with the left button to y, release.
void curveDrag(HSVChartView *view, QScatterSeries *point, double y)
{
    QWidget *port = view->viewport();
    // A copy, not a reference: the drag may change the series, while the target below must keep
    // the x the point had at the start.
    const QPointF at = point->at(0);
    QPointF hover = view->chart()->mapToPosition(at);
    const QPointF centre = view->chart()->plotArea().center();
    // Steps one pixel towards the centre on each axis, since a point on the edge of the plot area
    // could otherwise count as outside. A point on the left edge moves 1 to the right, one on the
    // bottom edge 1 up.
    hover += QPointF(hover.x() < centre.x() ? 1 : -1, hover.y() < centre.y() ? 1 : -1);
    mouse(port, QEvent::MouseMove, hover, Qt::NoButton, Qt::NoButton);
    const QPointF to = view->chart()->mapToPosition(QPointF(at.x(), y));
    mouse(port, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    mouse(port, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
}

// Keeps handling events for at least ms milliseconds, so sockets and timers go on working, which a
// plain sleep would prevent. With 0 it returns without processing anything.
void waitMs(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Prints the state of the tool in a fixed order: device, socket, nodes, hue, saturation, series
// counts and, if asked for, points. Positions come from the chart series, while the fixed and
// selected flags come from the grid, so a node line shows both sides.
void printWindow(VX3DLutTool &tool, bool points)
{
    std::printf("device %s\n", tool.ui.btnConnectToDevice->text().toUtf8().constData());
    // UnconnectedState is 0 as well, so a missing socket and an unconnected one print the same.
    std::printf("socket %d\n", tool.m_socket ? int(tool.m_socket->state()) : 0);
    const lut3d::NodeGrid &grid = tool.m_grid;
    for (int s = 0; s < grid.spokes; ++s) {
        for (int p = 0; p < grid.positions; ++p) {
            const int i = lut3d::nodeIndex(s, p);
            const QScatterSeries *node = tool.m_nodeSeries[size_t(i)];
            // A place without a series prints 0 0 and counts as not hidden, so the number of node
            // lines depends on the division alone.
            const QPointF at = node ? node->at(0) : QPointF();
            // + 0.0: a centre at -0 prints as 0.
            std::printf("node %d %d %g %g %d %d %d\n", s, p, at.x() + 0.0, at.y() + 0.0, int(grid.fixed[size_t(i)]),
                        int(grid.selected[size_t(i)]), node && !node->isVisible() ? 1 : 0);
        }
    }
    for (int i = 0; i < kHueNodes; ++i)
        std::printf("hue %d %d\n", i, tool.m_hueLut[size_t(i)]);
    for (int t = 0; t < kSatRows; ++t)
        for (int i = 0; i < kHueNodes; ++i)
            std::printf("sat %d %d %d\n", t, i, satAt(tool.m_satLut, t, i));
    int nodes = 0, hidden = 0, rectangles = 0, spokes = 0, rings = 0;
    for (QAbstractSeries *series : tool.ui.widgetLut3D->chart()->series()) {
        // The cast gives null for the line series, and the track point is a scatter series that is
        // no node; both are left out of the counts.
        auto *node = qobject_cast<QScatterSeries *>(series);
        if (!node || node == tool.m_trackPointSeries)
            continue;
        ++nodes;
        hidden += node->isVisible() ? 0 : 1;
        rectangles += node->markerShape() == QScatterSeries::MarkerShapeRectangle ? 1 : 0;
    }
    for (QLineSeries *line : tool.m_radiusLines)
        spokes += line ? 1 : 0;
    for (QLineSeries *line : tool.m_gridLines)
        rings += line ? 1 : 0;
    std::printf("series %d %d %d %d %d\n", nodes, hidden, rectangles, spokes, rings);
    if (points) {
        // Turns the lists of LUT entries per node round into one owner per entry. An entry in no
        // list keeps -1 and prints as "0 -1", since -1 / stride is 0 and -1 % stride is -1. With a
        // stride of 33, owner 103 prints as "3 4".
        std::vector<int> owner(kEntries, -1);
        for (int i = 0; i < kNodePlaces; ++i)
            for (int j : grid.lutIndices[size_t(i)])
                owner[size_t(j)] = i;
        for (int j = 0; j < kEntries; ++j)
            std::printf("point %d %d %d\n", j, owner[size_t(j)] / kNodeStride, owner[size_t(j)] % kNodeStride);
    }
}

// Reads the settings in a first pass, opens the tool, then performs the actions in a second pass
// and prints the final state. An unknown option is refused before any window exists, but the value
// of an action is checked only when its turn comes; a bad one then ends the run without the final
// state.
int runWindow(int argc, char **argv, QApplication &app, PrintingPrompts &prompts)
{
    Lut3DToolInfo info;
    QString iq;
    int scene = 0;
    bool autoWrite = false;
    bool points = false;
    // Settings first; actions keep their order.
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--ui" && hasValue) {
            info.uiFilePath = QString::fromLocal8Bit(argv[++i]);
        } else if (a == "--iq" && hasValue) {
            iq = QString::fromLocal8Bit(argv[++i]);
        } else if (a == "--scene" && hasValue) {
            if (!integer(argv[++i], &scene))
                return usage("--scene takes a number");
        } else if (a == "--board" && hasValue) {
            const QString board = QString::fromLocal8Bit(argv[++i]);
            const int colon = board.lastIndexOf(QLatin1Char(':'));
            // Only the loopback address is accepted, so a run cannot reach a board elsewhere on
            // the network. The text after the last colon is passed on as the port unchecked.
            if (colon < 0 || board.left(colon) != QLatin1String("127.0.0.1"))
                return usage("--board takes 127.0.0.1:PORT");
            info.boardIp = board.left(colon);
            info.boardPort = board.mid(colon + 1);
        } else if (a == "--autowrite" && hasValue) {
            const std::string v = argv[++i];
            if (v != "on" && v != "off")
                return usage("--autowrite takes on or off");
            autoWrite = v == "on";
        } else if (a == "--points") {
            points = true;
        } else if (a == "--connect" || a == "--single") {
        } else if ((a == "--wait-ms" || a == "--division" || a == "--select" || a == "--ctrl-select" ||
                    a == "--fix" || a == "--drag" || a == "--hue" || a == "--sat" || a == "--huedrag" ||
                    a == "--satdrag") &&
                   hasValue) {
            // Steps over the action's value so that it is not taken for an option itself.
            ++i;
        } else {
            return usage("unknown window option");
        }
    }
    // Events sent with sendEvent pass through filters on the application object, so this one also
    // sees those from mouse() and key(). It is installed before the tool exists and so misses none
    // of them.
    app.installEventFilter(new ApplicationEventFilter(&app));
    // The main window's socket: unconnected, the tool may connect it.
    QTcpSocket socket;
    // Declared after the socket it points to, so the tool is destroyed first.
    VX3DLutTool tool(info, &socket, autoWrite);
    tool.show();
    QApplication::processEvents();
    std::printf("title \"%s\"\n", tool.windowTitle().toUtf8().constData());
    if (!iq.isEmpty()) {
        // Both answers must be queued before trigger(), which runs the load before it returns.
        prompts.queueFileName(iq);
        prompts.queueDialogRow(scene);
        tool.ui.actionLoad_IQ_File->trigger();
    }
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        double r = 0, g = 0, x = 0, y = 0;
        int n = 0;
        if (a == "--ui" || a == "--iq" || a == "--scene" || a == "--board" || a == "--autowrite") {
            // The settings were handled in the first pass; here their values are only stepped
            // over.
            ++i;
        } else if (a == "--points" || a == "--single") {
        } else if (a == "--connect") {
            tool.ui.btnConnectToDevice->click();
        } else if (a == "--wait-ms") {
            if (!integer(argv[++i], &n) || n < 0)
                return usage("--wait-ms takes a number");
            waitMs(n);
        } else if (a == "--division") {
            // findText wants the exact text of an entry and gives -1 otherwise. Choosing the entry
            // that is already current changes nothing, because the combo box signals only a change
            // of index.
            const int index = tool.ui.comboBoxGrid->findText(QString::fromLocal8Bit(argv[++i]));
            if (index < 0)
                return usage("--division takes 8, 12 or 16");
            tool.ui.comboBoxGrid->setCurrentIndex(index);
        } else if (a == "--select" || a == "--ctrl-select" || a == "--fix") {
            if (!pairOf(argv[++i], &r, &g))
                return usage("a node is r,g");
            if (a == "--ctrl-select")
                key(&tool, QEvent::KeyPress);
            const bool ok = nodeMouse(tool, int(r), int(g), a == "--fix" ? Qt::RightButton : Qt::LeftButton, nullptr);
            // The release is sent before ok is checked, so Ctrl does not stay down when the node
            // is refused.
            if (a == "--ctrl-select")
                key(&tool, QEvent::KeyRelease);
            if (!ok)
                return usage("no such node");
        } else if (a == "--drag") {
            if (!pairAndTarget(argv[++i], &r, &g, &x, &y))
                return usage("--drag takes r,g:x,y");
            const QPointF target(x, y);
            if (!nodeMouse(tool, int(r), int(g), Qt::LeftButton, &target))
                return usage("no such node");
        } else if (a == "--hue" || a == "--sat") {
            if (!integer(argv[++i], &n))
                return usage("--hue and --sat take a number");
            // The slider limits the value to its own range and signals only a change, so giving
            // the same number twice has no second effect.
            showTab(tool, 0);
            (a == "--hue" ? tool.ui.sliderAdjustHue : tool.ui.sliderAdjustSat)->setValue(n);
        } else if (a == "--huedrag") {
            const QStringList parts = QString::fromLocal8Bit(argv[++i]).split(QLatin1Char(':'));
            bool okI = false, okY = false;
            // value() returns an empty string for a missing part, so these reads are valid before
            // the number of parts is checked, and an empty part fails to convert.
            const int node = parts.value(0).toInt(&okI);
            y = parts.value(1).toDouble(&okY);
            if (parts.size() != 2 || !okI || !okY || node < 0 || node >= kHueNodes)
                return usage("--huedrag takes i:y");
            showTab(tool, 1);
            curveDrag(tool.ui.widgetHueLut, tool.m_huePointSeries[size_t(node)], y);
        } else if (a == "--satdrag") {
            double c = 0, t = 0;
            const QStringList parts = QString::fromLocal8Bit(argv[++i]).split(QLatin1Char(':'));
            bool okY = false;
            y = parts.value(1).toDouble(&okY);
            if (parts.size() != 2 || !okY || !pairOf(parts[0].toLocal8Bit().constData(), &c, &t) || c < 0 ||
                c >= kHueNodes || t < 0 || t >= kSatRows)
                return usage("--satdrag takes c,t:y");
            // Looks one argument ahead, so --single counts only directly after its --satdrag; the
            // loop later passes over it. The link box is set for each drag, so an earlier --single
            // does not carry over.
            const bool single = i + 1 < argc && std::strcmp(argv[i + 1], "--single") == 0;
            showTab(tool, 1);
            tool.ui.checkLinkYaxis->setChecked(!single);
            // The option names the column first, but the points are stored row by row: column 3,
            // row 2 is 2 * 25 + 3 = 53.
            curveDrag(tool.ui.widgetSatLut, tool.m_satPointSeries[size_t(int(t) * kHueNodes + int(c))], y);
        }
    }
    printWindow(tool, points);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2)
        return usage("no sub-command");
    // Qt reads this variable while QApplication is constructed, so it must be set before that. A
    // platform chosen by the caller is kept.
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    // Boxes printed as they come, written like the program's other lines; installed while alive.
    PrintingPrompts prompts([](const QString &line) { std::printf("%s\n", line.toUtf8().constData()); });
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
    else if (cmd == "window")
        rc = runWindow(argc, argv, app, prompts);
    else
        rc = usage("unknown sub-command");
    // Pushes out the buffered lines before the prompts and the application are destroyed, so the
    // results are already written if the shutdown goes wrong.
    std::fflush(stdout);
    return rc;
}

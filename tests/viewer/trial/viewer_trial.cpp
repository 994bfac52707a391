// viewer_trial: drives one offscreen viewer window from the command line and prints one line per
// event, for hand checks and the smoke test.
//   viewer_trial open FILE [--format W,H,PACKED,BPP,EDIAN,BAYER,ALIGN,OFFSET | --format-cancel]
//                [--move X,Y] [--press X,Y] [--switch gray|rgb|normal|short|mid|long|bggr|gbrg|grbg|rggb]
//                [--slider V] [--save FILE] ...
//   viewer_trial compare FILE... [--format ...] [--move X,Y] [--pane I --switch MODE] [--save]
//   viewer_trial hdr-compare FILE [--ratio R --blc B | --dialog-close] [--move X,Y]
// Compare lines: "pane <i> <name> <w>x<h> mask <m> type <t> bayer <b>", "status <read-out>",
// "wrote <path>"; every box as "box <title> / <text>".
//   viewer_trial batch raw-to-vxraw|vxraw-to-raw FILE... [--width W] [--height H] [--bpp B] [--compact]
//                [--align A] [--skip S] [--bayer N]
//     runs Edit > Batch Conversion on the files (made absolute, as the file dialog gives them) and
//     prints the boxes, "wrote <path>" per output and "progress <value>" per step.
#include "convertnframe.h"
#include "customformatdialog.h"
#include "histogramwindow.h"
#include "infopanes.h"
#include "prompts.h"
#include "shortframesetting.h"
#include "statwidget.h"
#include "viewertestutil.h"
#include "viewrules.h"

#include <qcustomplot.h>

#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QMouseEvent>
#include <QSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <optional>

namespace {

// Flushes after every line, so output already printed survives a crash and keeps its order against
// the text usage() sends to stderr.
void out(const QString &line) { std::printf("%s\n", line.toUtf8().constData()); std::fflush(stdout); }

// Boxes are printed; the format dialog and the save dialog take the answers the options give.
class TrialPrompts : public Prompts {
public:
    // Taken from the front, one entry for each dialog that is not the short-frame one. Once the
    // queue is empty, runDialog() accepts the remembered format instead.
    std::deque<std::optional<UserRawFormat>> formats; // nullopt: cancel
    // Each save dialog takes the front name. With none left saveFileName() returns a null string,
    // which is what Qt's own file dialog gives on cancel.
    std::deque<QString> saveNames;
    QStringList openNames; // the multi-selection dialog's answer
    // Counts warning() calls only, not information or about boxes; runBatch() turns a count above
    // 0 into exit code 1.
    int warnings = 0;
    // The short-frame dialog: closed, or OK with the values given (the form's own otherwise).
    bool closeShortFrame = false;
    std::optional<double> shortRatio;
    std::optional<int> shortBlc;

    void warning(QWidget *, const QString &title, const QString &text) override
    {
        ++warnings;
        box(title, text);
    }
    void information(QWidget *, const QString &title, const QString &text) override { box(title, text); }
    void about(QWidget *, const QString &title, const QString &text) override { box(title, text); }
    QString openFileName(QWidget *, const QString &, const QString &, const QString &) override { return {}; }
    QStringList openFileNames(QWidget *, const QString &, const QString &, const QString &) override
    {
        return openNames;
    }
    QString saveFileName(QWidget *, const QString &, const QString &, const QString &) override
    {
        if (saveNames.empty())
            return {};
        const QString name = saveNames.front();
        saveNames.pop_front();
        return name;
    }
    int runDialog(QDialog *dialog) override
    {
        // The short-frame dialog is told apart by its type and must be tested first: whatever gets
        // past this block is treated as a format dialog and uses up a queued format.
        if (qobject_cast<VXRawShortFrameSetting *>(dialog)) {
            if (closeShortFrame) {
                dialog->reject();
                return dialog->result();
            }
            // The spin boxes are looked up by object name and used at once, so the names here must
            // stay equal to those in the form. setValue() also limits the number to the box's
            // range.
            if (shortRatio)
                dialog->findChild<QDoubleSpinBox *>(QStringLiteral("dspinRatio"))->setValue(*shortRatio);
            if (shortBlc)
                dialog->findChild<QSpinBox *>(QStringLiteral("spinblc"))->setValue(*shortBlc);
            dialog->accept();
            return dialog->result();
        }
        std::optional<UserRawFormat> answer = sharedUserFormat(); // no option: OK on the remembered format
        if (!formats.empty()) {
            answer = formats.front();
            formats.pop_front();
        }
        if (!answer) {
            // A cancel leaves the shared format as it was, but its queue entry is gone, so the
            // next dialog gets the next answer.
            dialog->reject();
            return dialog->result();
        }
        // The answer goes into the shared format before transferFormat(false) and accept(), so
        // both run with the new values already in place.
        sharedUserFormat() = *answer;
        if (auto *f = qobject_cast<customFormatDialog *>(dialog))
            f->transferFormat(false);
        dialog->accept();
        return dialog->result();
    }

private:
    static void box(const QString &title, const QString &text) { out(QStringLiteral("box %1 / %2").arg(title, text)); }
};

// Needs exactly two integers: "12,34" gives x = 12, y = 34 and true. With another number of parts
// x and y keep their old values; with "12,a" the result is false and y has become 0, so use them
// only after true.
bool parsePoint(const QString &text, int &x, int &y)
{
    const QStringList parts = text.split(QLatin1Char(','));
    bool okX = false, okY = false;
    if (parts.size() == 2) {
        x = parts[0].toInt(&okX);
        y = parts[1].toInt(&okY);
    }
    return okX && okY;
}

// Reads the eight integers in the order of the --format option: "640,480,0,12,0,1,0,0" gives width
// 640, height 480, bpp 12 and bayer_fmt 1. Only the count and the number syntax are checked here,
// not the ranges.
std::optional<UserRawFormat> parseFormat(const QString &text)
{
    const QStringList p = text.split(QLatin1Char(','));
    // split() keeps empty parts, so a trailing comma makes nine parts and is refused here, while
    // an empty part in the middle fails in toInt() below.
    if (p.size() != 8)
        return std::nullopt;
    int v[8];
    for (int i = 0; i < 8; ++i) {
        bool ok = false;
        v[i] = p[i].toInt(&ok);
        if (!ok)
            return std::nullopt;
    }
    UserRawFormat f;
    f.width = v[0];
    f.height = v[1];
    f.isPacked = v[2];
    f.bpp = v[3];
    f.edian = v[4];
    f.bayer_fmt = v[5];
    f.align = v[6];
    f.offset = v[7];
    return f;
}

// Finds the tallest bar of the plot. The search starts from 0, so a plot without bars gives 0, and
// the result is cut to a whole number: 12.7 prints as 12.
int peakOf(histogramView *view)
{
    double peak = 0;
    for (auto it = view->bars()->data()->constBegin(); it != view->bars()->data()->constEnd(); ++it)
        peak = std::max(peak, it->value);
    return int(peak);
}

// Prints nothing at all without a picture. Otherwise a "shown" line is followed by one histogram
// line, with one peak or three depending on the page the histogram window is on.
void printShown(VXImageViewer &w)
{
    const QImage *picture = w.shownItem() ? w.shownItem()->picture() : nullptr;
    if (!picture)
        return;
    out(QStringLiteral("shown %1x%2 mask %3 type %4")
            .arg(picture->width())
            .arg(picture->height())
            .arg(w.shownFrameMask())
            .arg(w.shownOutputType()));
    histogramWindow *h = w.fileInfo()->histogram();
    if (h->page() == histogramWindow::GrayPage)
        out(QStringLiteral("histogram GRAY %1").arg(peakOf(h->grayView())));
    else
        out(QStringLiteral("histogram RGB %1 %2 %3").arg(peakOf(h->view(0))).arg(peakOf(h->view(1))).arg(peakOf(h->view(2))));
}

// Reads the texts out of the pane's widgets by object name, so the lines show what the user would
// see rather than recomputed values. Labels and line edits need separate loops because findChild()
// also matches on the class.
void printStat(VXImageViewer &w)
{
    StatWidget *s = w.statPane();
    for (const char *name : {"labelWinSize", "labelStatInfo"})
        out(QStringLiteral("stat %1 %2").arg(QLatin1String(name), s->findChild<QLabel *>(name)->text()));
    for (const char *name : {"lineEditMin", "lineEditMax", "lineEditAvg", "lineEditStd", "lineEditStdLog", "lineEditSNR",
                             "lineEditSnrLog"})
        out(QStringLiteral("stat %1 %2").arg(QLatin1String(name), s->findChild<QLineEdit *>(name)->text()));
}

// Writes to stderr so that stdout holds event lines only. It returns 2 for callers to pass on as
// the exit code, apart from 1, which stands for a run that failed.
int usage()
{
    std::fprintf(stderr, "usage: viewer_trial open FILE [--format W,H,PACKED,BPP,EDIAN,BAYER,ALIGN,OFFSET | "
                         "--format-cancel] [--move X,Y] [--press X,Y] [--switch MODE] [--slider V] [--save FILE] ...\n"
                         "       viewer_trial batch raw-to-vxraw|vxraw-to-raw FILE... [--width W] [--height H] "
                         "[--bpp B] [--compact] [--align A] [--skip S] [--bayer N]\n"
                         "       viewer_trial compare FILE... [--format ...] [--move X,Y] [--pane I --switch MODE] "
                         "[--save]\n"
                         "       viewer_trial hdr-compare FILE [--ratio R --blc B | --dialog-close] [--move X,Y]\n");
    return 2;
}

// Edit > Batch Conversion on the files: the form filled from the options, Open, then Convert.
int runBatch(const QStringList &args, TrialPrompts &script)
{
    // Element 0 is the word batch, 1 the direction and 2 the first file or option, so fewer than
    // three can't be a full command.
    if (args.size() < 3)
        return usage();
    // Becomes the index set in comboFormat, so 0 and 1 must follow the order of that box's
    // entries.
    int format = -1;
    if (args[1] == QLatin1String("raw-to-vxraw"))
        format = 0;
    else if (args[1] == QLatin1String("vxraw-to-raw"))
        format = 1;
    else
        return usage();
    QStringList files;
    // Keyed by option name, so an option given twice keeps its last value.
    std::map<QString, int> numbers;
    bool compact = false;
    for (int i = 2; i < args.size(); ++i) {
        const QString a = args[i];
        if (a == QLatin1String("--compact")) {
            compact = true;
        } else if (a.startsWith(QLatin1String("--"))) {
            static const QStringList known = {"--width", "--height", "--bpp", "--align", "--skip", "--bayer"};
            bool ok = false;
            // When the option is the last argument ok stays false, so a missing value ends in
            // usage() just like one that is not a number.
            const int value = i + 1 < args.size() ? args[i + 1].toInt(&ok) : 0;
            if (!known.contains(a) || !ok)
                return usage();
            numbers[a] = value;
            ++i;
        } else {
            files << QFileInfo(a).absoluteFilePath();
        }
    }
    if (files.isEmpty())
        return usage();

    auto *viewer = new VXImageViewer;
    viewer->BatchConversion();
    ConvertNFrame *window = viewer->findChild<ConvertNFrame *>();
    // Connected before Convert is clicked, or the first progress and output lines would be lost.
    QObject::connect(window, &ConvertNFrame::signalSetprogressBarValue,
                     [](int value) { out(QStringLiteral("progress %1").arg(value)); });
    QObject::connect(window, &ConvertNFrame::outputWritten,
                     [](const QString &path) { out(QStringLiteral("wrote %1").arg(path)); });
    // The direction is set before the other fields, so whatever the form does on that change can't
    // overwrite the values filled in below.
    window->findChild<QComboBox *>(QStringLiteral("comboFormat"))->setCurrentIndex(format);
    // Every option in the known list above, except --bayer, needs an entry here: the loop uses
    // at(), which throws on a missing key.
    const std::map<QString, const char *> spins = {{"--width", "spinWidth"}, {"--height", "spinHeight"},
                                                   {"--bpp", "spinBpp"},     {"--align", "spinAlign"},
                                                   {"--skip", "spinSkip"}};
    if (compact)
        window->findChild<QRadioButton *>(QStringLiteral("rbtnCompact"))->click();
    // Goes through the options in sorted order, --align first and --width last, whatever their
    // order on the command line.
    for (const auto &n : numbers) {
        if (n.first == QLatin1String("--bayer"))
            window->findChild<QComboBox *>(QStringLiteral("comboBayer"))->setCurrentIndex(n.second);
        else
            window->findChild<QSpinBox *>(QLatin1String(spins.at(n.first)))->setValue(n.second);
    }
    // Must be set before the Open click, since click() runs directly connected slots before it
    // returns and the file dialog's answer is read from here.
    script.openNames = files;
    window->findChild<QPushButton *>(QStringLiteral("btnOpen"))->click();
    window->findChild<QPushButton *>(QStringLiteral("btnConvert"))->click();
    // Read straight after the Convert click, so it covers the warnings raised by then.
    const int rc = script.warnings > 0 ? 1 : 0; // any warning box, of the load or of the run
    viewer->QWidget::close();
    delete viewer;
    return rc;
}

using Switch = void (VXImageViewer::*)();
// Maps the --switch words to the viewer's slots for both open and the compare modes. The table is
// built on the first call and shared after that. Callers test with count() first, because at()
// throws on an unknown word.
const std::map<QString, Switch> &switchSlots()
{
    static const std::map<QString, Switch> table = {
        {"gray", &VXImageViewer::switchGrayScale}, {"rgb", &VXImageViewer::switchRgbScale},
        {"normal", &VXImageViewer::switchNormal},  {"short", &VXImageViewer::switchShort},
        {"mid", &VXImageViewer::switchHdrMid},     {"long", &VXImageViewer::switchHdrLong},
        {"bggr", &VXImageViewer::switchBGGR},      {"gbrg", &VXImageViewer::switchGBRG},
        {"grbg", &VXImageViewer::switchGRBG},      {"rggb", &VXImageViewer::switchRGGB}};
    return table;
}

// The index must be valid, as it is not checked here. A pane without a picture still gets its
// line, with the size 0x0.
void printPane(VXImageViewer &w, int i)
{
    compareViewItem *p = w.compareView()->panes()[i];
    const QImage *picture = p->imageItem() ? p->imageItem()->picture() : nullptr;
    out(QStringLiteral("pane %1 %2 %3x%4 mask %5 type %6 bayer %7")
            .arg(i)
            .arg(p->name())
            .arg(picture ? picture->width() : 0)
            .arg(picture ? picture->height() : 0)
            .arg(p->frameMask())
            .arg(p->outputType())
            .arg(p->bayerPattern()));
}

void printPanes(VXImageViewer &w)
{
    QApplication::processEvents(); // lays the panes out
    for (int i = 0; i < w.compareView()->panes().size(); ++i)
        printPane(w, i);
}

// Prints the paths that exist as files and were modified at or after since. Callers pass a time
// one second early because a file system may store whole seconds: a file written at 5.9 s and
// stored as 5.0 s would look older than a start at 5.7 s, but not older than 4.7 s.
void printWritten(const QStringList &paths, const QDateTime &since)
{
    for (const QString &p : paths) {
        const QFileInfo info(p);
        if (info.isFile() && info.lastModified() >= since)
            out(QStringLiteral("wrote %1").arg(p));
    }
}

// A mouse move over image point (x, y) of the first pane, through the compare view's own handler.
void moveOverCompare(VXImageViewer &w, int x, int y)
{
    CompareViewer *c = w.compareView();
    // Without a picture in the first pane there is no point to map, so neither the move nor a
    // status line happens.
    if (c->panes().isEmpty() || !c->panes()[0]->imageItem())
        return;
    const QPoint at = comparePointOf(*c, 0, x, y);
    QMouseEvent e(QEvent::MouseMove, at, c->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    // sendEvent() delivers the event before it returns, unlike postEvent(), so the read-out is
    // fetched after the handler has run.
    QApplication::sendEvent(c, &e);
    out(QStringLiteral("status %1").arg(w.positionText()->text()));
}

// compare FILE... and hdr-compare FILE: the files first, then the options in order.
int runCompare(const QStringList &args, TrialPrompts &script)
{
    const bool hdr = args[0] == QLatin1String("hdr-compare");
    QStringList files;
    int i = 1;
    // The files end at the first argument starting with "--". A file name placed after the options
    // is not picked up later; it ends in usage() below.
    for (; i < args.size() && !args[i].startsWith(QLatin1String("--")); ++i)
        files << QFileInfo(args[i]).absoluteFilePath(); // as the dialogs give them
    if (files.isEmpty() || (hdr && files.size() != 1))
        return usage();
    const QStringList options = args.mid(i);
    // First of two passes over the options. This one checks them and queues the dialog answers
    // before a window exists, because the dialogs run inside the open and compare calls. The
    // second pass carries out the actions.
    for (int k = 0; k < options.size(); ++k) {
        const QString &o = options[k];
        const bool hasValue = k + 1 < options.size();
        if (o == QLatin1String("--format") && hasValue) {
            const std::optional<UserRawFormat> f = parseFormat(options[++k]);
            if (!f)
                return usage();
            script.formats.push_back(f);
        } else if (o == QLatin1String("--ratio") && hasValue) {
            script.shortRatio = options[++k].toDouble();
        } else if (o == QLatin1String("--blc") && hasValue) {
            script.shortBlc = options[++k].toInt();
        } else if (o == QLatin1String("--dialog-close")) {
            script.closeShortFrame = true;
        } else if ((o == QLatin1String("--move") || o == QLatin1String("--pane") || o == QLatin1String("--switch"))
                   && hasValue) {
            // Only steps over the value; the second pass interprets it.
            ++k;
        } else if (o != QLatin1String("--save")) {
            // Reached by unknown options and also by options that lack their value, since each
            // branch above that needs one tests hasValue.
            return usage();
        }
    }

    int rc = 0;
    auto *window = new VXImageViewer;
    window->show();
    QApplication::processEvents();
    // One second early, for the reason given by the time test in printWritten().
    const QDateTime start = QDateTime::currentDateTime().addSecs(-1);
    if (hdr) {
        if (window->openFile(files[0])) {
            window->compareVXRawV2();
            printWritten(window->comparedFiles(), start);
        } else {
            rc = 1;
        }
    } else {
        window->goComparePaths(files);
    }
    printPanes(*window);
    // Judged by the outcome: whichever way the files were opened, a view without panes makes the
    // exit code 1.
    if (window->compareView()->panes().isEmpty())
        rc = 1;
    for (int k = 0; k < options.size(); ++k) {
        const QString &o = options[k];
        int x = 0, y = 0;
        // Reading options[k + 1] is within bounds because the first pass refused a --move without
        // a value.
        if (o == QLatin1String("--move") && parsePoint(options[k + 1], x, y)) {
            moveOverCompare(*window, x, y);
            ++k;
        } else if (o == QLatin1String("--pane")) {
            const int pane = options[++k].toInt();
            CompareViewer *c = window->compareView();
            // The order of these tests matters: comparePointOf() indexes the pane list unchecked,
            // so the range test must come before it. The prepareComparePaneMenu() call runs only
            // for a pane that has a picture.
            if (pane < 0 || pane >= c->panes().size() || !c->panes()[pane]->imageItem()
                || !window->prepareComparePaneMenu(comparePointOf(*c, pane, 0, 0)))
                out(QStringLiteral("no pane %1").arg(pane));
        } else if (o == QLatin1String("--switch")) {
            const QString mode = options[++k];
            if (!switchSlots().count(mode))
                return usage();
            (window->*switchSlots().at(mode))();
            // The pane index is read after the switch and may name no pane, in which case nothing
            // is printed.
            if (window->comparePaneIndex() >= 0 && window->comparePaneIndex() < window->compareView()->panes().size())
                printPane(*window, window->comparePaneIndex());
        } else if (o == QLatin1String("--save")) {
            // Taken anew for each --save, so files left by an earlier step don't count as written
            // unless they are about a second old or less.
            const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
            window->save();
            QStringList names;
            for (const QString &f : window->comparedFiles())
                names << viewrules::withoutRawSuffix(f) + QStringLiteral(".bmp");
            // The names are worked out from the compared files, not reported by save(), so
            // printWritten() drops those for which no fresh file exists.
            printWritten(names, before);
        } else if (o == QLatin1String("--format") || o == QLatin1String("--ratio") || o == QLatin1String("--blc")) {
            // Already used by the first pass; only the value has to be skipped.
            ++k;
        }
    }
    window->QWidget::close(); // writes the settings
    delete window;
    return rc;
}

} // namespace

int main(int argc, char **argv)
{
    // Must come before the QApplication, which picks its platform plugin while being constructed.
    // A platform set by the caller is kept, so the window can also be shown on a real screen.
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (!args.isEmpty() && args[0] == QLatin1String("batch")) {
        TrialPrompts script;
        // The installed object is a local, so install(nullptr) has to follow before it goes out of
        // scope.
        prompts::install(&script);
        const int rc = runBatch(args, script);
        prompts::install(nullptr);
        return rc;
    }
    if (args.size() >= 2 && (args[0] == QLatin1String("compare") || args[0] == QLatin1String("hdr-compare"))) {
        TrialPrompts script;
        prompts::install(&script);
        const int rc = runCompare(args, script);
        prompts::install(nullptr);
        return rc;
    }
    if (args.size() < 2 || args[0] != QLatin1String("open"))
        return usage();

    TrialPrompts script;
    prompts::install(&script);
    // Dialog answers are queued up front: the format dialog runs inside the open it follows.
    for (int i = 2; i < args.size(); ++i) {
        // Cancels and formats share one queue in command-line order: "--format-cancel --format
        // ..." rejects the first format dialog and answers the second.
        if (args[i] == QLatin1String("--format-cancel")) {
            script.formats.push_back(std::nullopt);
        } else if (args[i] == QLatin1String("--format") && i + 1 < args.size()) {
            const std::optional<UserRawFormat> f = parseFormat(args[++i]);
            if (!f)
                return usage();
            script.formats.push_back(f);
        } else if (args[i] == QLatin1String("--save") && i + 1 < args.size()) {
            // The name is queued here and the later loop only calls save(), so names and saves
            // pair up by order.
            script.saveNames.push_back(args[++i]);
        } else if (args[i].startsWith(QLatin1String("--")) && args[i] != QLatin1String("--format-cancel")) {
            ++i; // the other options take one value
        }
    }

    int rc = 0;
    {
        auto *window = new VXImageViewer;
        window->show();
        QApplication::processEvents();
        if (window->openFile(args[1])) {
            printShown(*window);
            printStat(*window);
        } else {
            // A failed open only sets the exit code; the options below still run on the window.
            rc = 1;
        }
        const std::map<QString, Switch> &switches = switchSlots();
        for (int i = 2; i < args.size(); ++i) {
            const QString option = args[i];
            if (option == QLatin1String("--format-cancel"))
                continue;
            // Breaks instead of returning, so the window is still closed and deleted and the
            // prompts are removed. --format-cancel was handled above because it alone takes no
            // value.
            if (i + 1 >= args.size()) {
                rc = usage();
                break;
            }
            const QString value = args[++i];
            int x = 0, y = 0;
            if (option == QLatin1String("--format")) {
                continue;
            } else if (option == QLatin1String("--move") && parsePoint(value, x, y)) {
                const QString before = window->positionText()->text();
                // Calls the viewer's slot directly with a viewport point, whereas
                // moveOverCompare() sends a real mouse event.
                window->on_mouseMovePoint(viewportPointOf(*window, x, y));
                out(QStringLiteral("status %1").arg(window->positionText()->text()));
                (void)before;
            } else if (option == QLatin1String("--press") && parsePoint(value, x, y)) {
                window->on_mousePressPoint(viewportPointOf(*window, x, y));
                printStat(*window);
            } else if (option == QLatin1String("--switch") && switches.count(value)) {
                // Remembers the state so that a switch which changes none of the three values
                // prints nothing.
                const int mask = window->shownFrameMask(), type = window->shownOutputType(),
                          bayer = window->shownBayerPattern();
                (window->*switches.at(value))();
                if (window->shownFrameMask() != mask || window->shownOutputType() != type
                    || window->shownBayerPattern() != bayer)
                    printShown(*window);
            } else if (option == QLatin1String("--slider")) {
                // setValue() limits the number to the slider's range, so the statistics printed
                // next may belong to a nearer value than the one given.
                window->statPane()->findChild<QSlider *>(QStringLiteral("horizontalSliderWinSize"))->setValue(value.toInt());
                printStat(*window);
            } else if (option == QLatin1String("--save")) {
                window->save();
            } else {
                // Also catches a --move or --press whose value is not a point and a --switch with
                // an unknown mode, since those checks are part of the conditions above.
                rc = usage();
                break;
            }
        }
        // Closing and deleting come before install(nullptr), so a box raised on the way out still
        // reaches the script.
        window->QWidget::close(); // writes the settings
        delete window;
    }
    prompts::install(nullptr);
    return rc;
}

// awbwpc_trial: the white-point editor driven from the command line, offscreen, with exact output
// lines. Without --ui/--iq the editor is made as the calibration window makes it; with them the
// pair is loaded as the main window loads it and the editor sits in the "wpcAdjust" page.
//
//   awbwpc_trial --platform P [--ui F --iq F] OPS...
//   ops: iq | draw | fast | select S | mode I | weight V | new-uv S | new-xy S | delete S | ranges |
//        list | regions | earlier | zoom uv|xy in|out | pan uv|xy DX DY | reset uv|xy | radius |
//        save F
#include "awbwhitepointpage.h"
#include "awbwpcwidget.h"
#include "iq_test_paths.h"
#include "pipesim/raw/stat3a_awb/fixed_point.h"
#include "iqgroupfilter.h"
#include "jsonparser.h"
#include "ui_awbwpcwidget.h"
#include "wpcchart.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QtCharts/QAreaSeries>

#include <cstdio>
#include <cstdlib>
#include <memory>

#ifdef IQ_LSAN_SUPPRESSIONS_FILE
// LeakSanitizer's runtime calls this C function by name at start-up to get its options, so the
// name and the C linkage must stay as they are. It is defined only when the build names a
// suppressions file.
extern "C" const char *__lsan_default_options()
{
    return iqtest_paths::lsan_options_quiet;
}
#endif

namespace {

// Flushing after each line keeps the lines already printed if a later op crashes, even when stdout
// is a pipe and would otherwise be buffered in full.
void out(const QString &line)
{
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

// Writes each corner as "x,y" with one space between corners, so a four-corner region makes four
// space-free tokens that a test can match. %g keeps six significant digits: 0.5 prints as 0.5,
// 1234567 as 1.23457e+06.
QString cornersText(const QVector<QPointF> &corners)
{
    QStringList parts;
    for (const QPointF &p : corners)
        parts << QString::asprintf("%g,%g", p.x(), p.y());
    return parts.join(QLatin1Char(' '));
}

// Returns the exit status 2 so that main can end with it directly, which sets wrong arguments
// apart from the status 1 of a failed load or op.
int usage(const char *why)
{
    std::fprintf(stderr, "awbwpc_trial: %s\nusage: awbwpc_trial --platform P [--ui F --iq F] OPS...\n", why);
    return 2;
}

// The state of one run. Members are destroyed in reverse order, so holder deletes the widgets
// first, then the parser goes, and last the document that both were given a pointer to. Keep
// document declared first.
struct Trial {
    int platform = 0;
    std::unique_ptr<IQGroupFilter> document;
    std::unique_ptr<JsonParser> parser;
    std::unique_ptr<QWidget> holder; // the page, or the editor alone
    // Page and editor are plain pointers into what holder owns and must not be deleted. Page stays
    // null when the editor runs alone, and the iq and save ops test for that.
    AwbWhitePointPage *page = nullptr;
    AwbWpcWidget *editor = nullptr;

    bool v32() const { return platform >= 2 && platform <= 4; }
    // Any text other than "uv" means the XY chart, also the empty string of a missing argument.
    // The result can be null, so callers check it.
    Chart *chart(const QString &which) const { return which == "uv" ? editor->uvChart : editor->xyChart; }
    ChartView *view(const QString &which) const { return which == "uv" ? editor->uvChartView : editor->xyChartView; }

    // Goes through the combo box, as a user's choice would, so the editor's own handlers run.
    // Choosing the slot that is already current changes nothing and emits no change signal.
    void select(int slot) { editor->ui->comboAWBExcludeWPCList->setCurrentIndex(slot); }
    // Prints the weight from the editor's state and the mode from its combo box, so a handler that
    // fails to carry an edit into the state shows up in the output. Platforms 0 and 1 print
    // nothing.
    void printWeight()
    {
        if (!v32())
            return;
        const int slot = editor->ui->comboAWBExcludeWPCList->currentIndex();
        // With no current entry the combo box gives -1, which would index before the array; the
        // weight is then printed as 0.
        const double weight = slot >= 0 && slot < AwbWpcWidget::kExcludeRanges ? editor->state.excludeWeights[slot] : 0;
        out(QString::asprintf("weight %g mode %d", weight, editor->ui->comboAWBExcludeWPCMode->currentIndex()));
    }
    // Prints one exclusion range, or nothing when the slot is empty or its chart has no such
    // range. The slot is used as an index at once, so callers must pass 0 to kExcludeRanges - 1.
    void printRange(int slot)
    {
        const int domain = editor->state.excludeDomain[slot];
        Chart *c = domain == 0 ? editor->uvChart : domain == 1 ? editor->xyChart : nullptr;
        QVector<QPointF> corners;
        if (!c || !c->excludeRangeCorners(slot, corners))
            return;
        const WpcRegion *region = editor->excludeRegions[slot].get();
        // "Shown" needs the region, its area and the area's visibility together; a range that
        // exists but is not the displayed one prints as "hidden".
        const bool shown = region && region->area() && region->area()->isVisible();
        out(QStringLiteral("range %1 %2 %3 %4")
                .arg(slot)
                .arg(domain == 0 ? "uv" : "xy")
                .arg(cornersText(corners))
                .arg(shown ? "shown" : "hidden"));
    }
    // Four fixed decimals, in the order x min, x max, y min, y max, keep the lines comparable as
    // text from run to run.
    void printAxes(const QString &which)
    {
        Chart *c = chart(which);
        if (!c)
            return;
        out(QString::asprintf("axes %s %.4f %.4f %.4f %.4f", qPrintable(which), c->xAxisMin(), c->xAxisMax(),
                              c->yAxisMin(), c->yAxisMax()));
    }
    bool run(const QStringList &ops);
};

// Runs the ops in order and stops with false at an unknown op, or at a zoom, reset or pan whose
// chart is missing; earlier ops have then already taken effect. Each op moves k to its last
// argument and the loop steps past it: in "select 2 draw", k goes from select to 2, then to draw.
bool Trial::run(const QStringList &ops)
{
    for (int k = 0; k < ops.size(); ++k) {
        const QString op = ops.at(k);
        // Captures k by reference, so the offset counts from wherever k stands at the call. Past
        // the end it gives an empty string, which reads as 0 where a number is wanted: a last
        // "select" picks slot 0.
        auto arg = [&](int n) { return k + n < ops.size() ? ops.at(k + n) : QString(); };
        if (op == "iq") {
            bool ok = false;
            // Without a page and a document the op only prints "iq failed"; the run goes on and
            // can still exit with 0.
            if (page && document) {
                // As the main window shows the page.
                page->readRecord(document.get(), platform == 3);
                // The charts must exist before initWpcFromIq draws into them. Making them
                // afterwards would throw away the regions just drawn.
                page->initWpcCharts();
                page->removeOptionsTab();
                page->setTuningGroupHidden(true);
                ok = page->initWpcFromIq();
            }
            out(ok ? "iq ok" : "iq failed");
        } else if (op == "draw") {
            // Passes the editor its own shown light names and count, so the redraw uses what the
            // state holds and reads no record.
            QStringList names;
            for (const std::string &n : editor->state.shownLightNames)
                names << wpcText(n);
            editor->slotInitAwbValue(editor->state.shownLightCount, names);
        } else if (op == "fast") {
            // QAbstractButton::click does nothing on a disabled button, so this op has no effect
            // while the editor keeps the button off.
            editor->ui->btnFastCalulateXY->click();
        } else if (op == "select" || op == "mode" || op == "weight") {
            const QString v = arg(1);
            ++k;
            if (op == "select")
                select(v.toInt());
            else if (op == "mode")
                editor->ui->comboAWBExcludeWPCMode->setCurrentIndex(v.toInt());
            else
                editor->ui->dSpinWeightInclude->setValue(v.toDouble());
            printWeight();
        } else if (op == "new-uv" || op == "new-xy" || op == "delete") {
            const int slot = arg(1).toInt();
            ++k;
            // The new and delete buttons act on the current list entry, so the slot is selected
            // before the click.
            select(slot);
            if (op == "delete") {
                editor->ui->btnAWBDeleteEcludeWPC->click();
                // Delete prints no line of its own; a later "ranges" shows the result. The
                // continue still runs the loop's ++k.
                continue;
            }
            const int before = editor->state.excludeDomain[slot];
            (op == "new-uv" ? editor->ui->btnAWBNewExcludeUV : editor->ui->btnAWBNewExcludeXY)->click();
            // A negative domain marks an empty slot. The range is printed only if the slot was
            // empty before the click, so a second "new-uv 2" leaves just the editor's log line.
            if (before < 0 && slot >= 0 && slot < AwbWpcWidget::kExcludeRanges)
                printRange(slot);
        } else if (op == "ranges") {
            for (int s = 0; s < AwbWpcWidget::kExcludeRanges; ++s)
                printRange(s);
        } else if (op == "list") {
            QStringList items;
            for (int i = 0; i < editor->ui->comboAWBExcludeWPCList->count(); ++i)
                items << editor->ui->comboAWBExcludeWPCList->itemText(i);
            out("list " + items.join(QLatin1Char('|')));
        } else if (op == "regions") {
            const int lights = std::min(editor->state.shownLightCount, int(AwbWpcWidget::kMaxLights));
            for (int i = 0; i < lights; ++i) {
                QVector<QPointF> uv, big, normal;
                if (editor->uvChart && editor->uvChart->regionCorners(i, uv))
                    out(QStringLiteral("uv %1 %2").arg(i).arg(cornersText(uv)));
                // Light i owns two XY regions, 2i big and 2i + 1 normal: light 2 has 4 and 5. The
                // line appears only when both have corners.
                if (editor->xyChart && editor->xyChart->regionCorners(2 * i, big) &&
                    editor->xyChart->regionCorners(2 * i + 1, normal))
                    out(QStringLiteral("xy %1 big %2 normal %3").arg(i).arg(cornersText(big)).arg(cornersText(normal)));
            }
        } else if (op == "earlier") {
            for (int p = 0; p < AwbWpcWidget::kEarlierRanges && editor->xyChart; ++p) {
                QVector<QPointF> outer, inner;
                if (editor->xyChart->earlierRangeCorners(2 * p, outer) &&
                    editor->xyChart->earlierRangeCorners(2 * p + 1, inner))
                    out(QStringLiteral("earlier %1 outer %2 inner %3").arg(p).arg(cornersText(outer)).arg(cornersText(inner)));
            }
        } else if (op == "zoom" || op == "reset") {
            const QString which = arg(1);
            ChartView *v = view(which);
            // Moves k to the op's last argument before the null check. For zoom that is the
            // direction, which is why it is read below as arg(0).
            k += op == "zoom" ? 2 : 1;
            if (!v)
                return false;
            const QPoint centre = v->viewport()->rect().center();
            if (op == "zoom") {
                // 120 is one notch of a standard mouse wheel in Qt's eighths of a degree. Anything
                // but "in" zooms out.
                const int delta = arg(0) == "in" ? 120 : -120;
                QWheelEvent e(centre, v->viewport()->mapToGlobal(centre), QPoint(), QPoint(0, delta), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
                // Input goes to the viewport, where a scroll area receives its mouse and wheel
                // events. sendEvent returns after the handlers have run, so the axes printed below
                // are the new ones.
                QApplication::sendEvent(v->viewport(), &e);
            } else {
                QMouseEvent press(QEvent::MouseButtonPress, centre, Qt::RightButton, Qt::RightButton, Qt::NoModifier);
                QApplication::sendEvent(v->viewport(), &press);
                // A mouse event's button set describes the state after the event, so it holds the
                // right button on the press and nothing on the release.
                QMouseEvent release(QEvent::MouseButtonRelease, centre, Qt::RightButton, Qt::NoButton, Qt::NoModifier);
                QApplication::sendEvent(v->viewport(), &release);
            }
            printAxes(which);
        } else if (op == "pan") {
            const QString which = arg(1);
            Chart *c = chart(which);
            const QPointF delta(arg(2).toDouble(), arg(3).toDouble());
            k += 3;
            if (!c)
                return false;
            // Calls the chart directly, without mouse events, so the distance is exactly the one
            // given.
            c->pan(delta);
            printAxes(which);
        } else if (op == "radius") {
            out(QString::asprintf("radius uv %.3f xy %.3f", editor->uvChart ? editor->uvChart->currentPickRadius() : 0.0,
                                  editor->xyChart ? editor->xyChart->currentPickRadius() : 0.0));
        } else if (op == "save") {
            const QString file = arg(1);
            ++k;
            bool ok = false;
            if (page && document) {
                // The editor's values must be stored in the document before it is written, or the
                // file would lack the edits made by earlier ops.
                page->storeRecord(document.get(), platform == 3);
                ok = document->SaveIQFile(file);
            }
            out(ok ? "saved" : "save failed");
        } else {
            std::fprintf(stderr, "awbwpc_trial: unknown op %s\n", qPrintable(op));
            return false;
        }
    }
    return true;
}

} // namespace

// Exit status: 0 when the ops ran to the end, 1 when the document cannot be loaded or an op stops
// the run, 2 for wrong options.
int main(int argc, char **argv)
{
    // Qt picks its platform plugin while QApplication is constructed, so this must come first. No
    // display is needed then.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt would take --platform for itself: it sees the program name only.
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    // The converters' range reports go to stderr: stdout holds the op lines only.
    awb_calib::set_fix_report_hook([](const char *message) { std::fprintf(stderr, "%s\n", message); });
    // QApplication keeps a reference to this count, so it must live as long as the application
    // object.
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    // Declared after the application so that it is destroyed before it: widgets must not outlive
    // QApplication.
    Trial t;
    QString uiFile, iqFile;
    bool platformGiven = false;
    // Options end at the first argument without a leading "--", and what is left in args are the
    // ops. Options placed after an op are therefore not seen here.
    while (!args.isEmpty() && args.first().startsWith("--")) {
        const QString flag = args.takeFirst();
        if (args.isEmpty())
            return usage("missing value");
        const QString value = args.takeFirst();
        if (flag == "--platform") {
            bool ok = false;
            t.platform = value.toInt(&ok);
            if (!ok || t.platform < 0 || t.platform > 4)
                return usage("platform 0 to 4");
            platformGiven = true;
        } else if (flag == "--ui") {
            uiFile = value;
        } else if (flag == "--iq") {
            iqFile = value;
        } else {
            return usage("unknown option");
        }
    }
    if (!platformGiven)
        return usage("--platform is required");
    if (uiFile.isEmpty() != iqFile.isEmpty())
        return usage("--ui and --iq go together");

    if (!uiFile.isEmpty()) {
        t.document = std::make_unique<IQGroupFilter>();
        t.parser = std::make_unique<JsonParser>(t.document.get());
        t.parser->loadUIFile(uiFile);
        t.document->enumDefs = JsonParser::parseEnumDefinitions(uiFile);
        if (!t.parser->loadIQFileWithScene(iqFile, 0)) {
            std::fprintf(stderr, "awbwpc_trial: cannot load %s\n", qPrintable(iqFile));
            return 1;
        }
        t.page = new AwbWhitePointPage(t.platform);
        // The page is handed to its owner at once. Its editor belongs to the page and is not owned
        // separately.
        t.holder.reset(t.page);
        t.editor = t.page->editor();
    } else {
        t.editor = new AwbWpcWidget(t.platform);
        t.holder.reset(t.editor);
        // The iq op does nothing without a page, so a lone editor gets its charts here.
        t.editor->initWpcCharts();
        t.editor->setTuningGroupHidden(true);
    }
    // Connected after construction, so only messages from here on are printed, each in its place
    // among the op lines.
    QObject::connect(t.editor, &AwbWpcWidget::signalSendDebugInfo, [](const QString &line) { out("log " + line); });
    // A fixed size makes pixel-dependent results repeatable. Showing the widget and processing
    // events lets the layout settle before an op asks for a viewport centre or a pick radius.
    t.holder->resize(1303, 740);
    t.holder->show();
    QApplication::processEvents();
    return t.run(args) ? 0 : 1;
}

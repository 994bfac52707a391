// Viewer window timings over a 3-frame 3840 x 2160 10-bit container made by the fixture kit. Every
// figure is printed in ms and as a multiple of R, the grey read-out of one frame measured in the
// same run, beside its budget.
#include "compareviewer.h"
#include "histogramwindow.h"
#include "imagefactory.h"
#include "imageobject.h"
#include "imageviewer.h"
#include "nframeconvert.h"
#include "prompts.h"
#include "statsourceimage.h"
#include "infopanes.h"
#include "rawfixtures.h"
#include "statwidget.h"
#include "viewertestutil.h"
#include "platform/heap_tuning.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QDir>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

// Calls fn runs times and returns the median, index 3 of the default 7, so a single slow run does
// not move the figure. runs must be at least 1. State captured by fn carries over between calls,
// which is why many callers flip a flag or a sign to make each call do real work.
double timeMs(const std::function<void()> &fn, int runs = 7)
{
    std::vector<double> t;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        fn();
        t.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

// Divisor for every reported figure. main measures it before the first report call.
double R = 1;
// Counted by report. It selects the closing line only, and the exit code stays 0.
int failures = 0;

// A figure has to meet both budgets, and a budgetR of 0 drops the relative one. Example: with R at
// 8 ms, a budget of 130 ms and 14 R allows only 112 ms, so 120 ms is printed as OVER.
void report(const char *what, double ms, double budgetMs, double budgetR)
{
    const bool ok = ms <= budgetMs && (budgetR <= 0 || ms <= budgetR * R);
    if (!ok)
        ++failures;
    if (budgetR > 0)
        std::printf("%-46s %8.2f ms %6.2f R   budget %5.1f ms, %4.1f R   %s\n", what, ms, ms / R, budgetMs, budgetR,
                    ok ? "ok" : "OVER");
    else
        std::printf("%-46s %8.2f ms %6.2f R   budget %5.1f ms           %s\n", what, ms, ms / R, budgetMs,
                    ok ? "ok" : "OVER");
}

// repaint draws before it returns, whereas update would only queue the paint and leave it out of
// the timing. A graphics view paints on its viewport, so that is the widget to repaint.
void repaint(VXImageViewer &w)
{
    w.imageView()->graphicsView()->viewport()->repaint();
}

void repaintPanes(VXImageViewer &w)
{
    for (compareViewItem *p : w.compareView()->panes())
        p->viewport()->repaint();
}

// Delivers the event synchronously, so the handler has finished when this returns. The buttons
// argument is the state after the event: the left button for press and move, none for release.
void sendMouse(QWidget &w, QEvent::Type type, const QPoint &at, Qt::MouseButtons buttons)
{
    QMouseEvent e(type, at, w.mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(&w, &e);
}

// The compare commands over eight 1-frame 4K containers and the HDR compare of the 3-frame one.
void compareFigures(VXImageViewer &viewer, const QString &folder, const QString &hdrPath)
{
    fixtures::ContainerSpec one;
    one.width = 3840;
    one.height = 2160;
    one.depth = 10;
    one.hdrMode = 1;
    const fixtures::Bytes bytes = fixtures::container(one);
    QStringList files;
    // All eight files hold the same bytes under different names, so the panes carry equal loads.
    for (int i = 0; i < 8; ++i) {
        files << QDir(folder).filePath(QStringLiteral("one%1.vxraw").arg(i));
        fixtures::writeFile(files.last().toStdString(), bytes);
    }
    report("goCompare, eight 1-frame 4K, to painted", timeMs([&] {
               viewer.goComparePaths(files);
               QApplication::processEvents(); // lays the panes out
               repaintPanes(viewer);
           }, 5),
           250, 25);
    CompareViewer *compare = viewer.compareView();
    const QPoint centre = compare->rect().center();
    sendMouse(*compare, QEvent::MouseButtonPress, centre, Qt::LeftButton);
    // The sign flips after each move, so the pointer goes 40 right and 20 down, then back. Nine
    // moves end at centre + (40, 20), and the release below is sent there. The press above must
    // come first for the moves to be a drag.
    int step = 40;
    QPoint at = centre;
    report("drag step over eight panes, repainted", timeMs([&] {
               at += QPoint(step, step / 2);
               step = -step;
               sendMouse(*compare, QEvent::MouseMove, at, Qt::LeftButton);
               repaintPanes(viewer);
           }, 9),
           25, 2.5);
    sendMouse(*compare, QEvent::MouseButtonRelease, at, Qt::NoButton);
    // One wheel notch is 120. Alternating the sign zooms in and out in turn, so the zoom does not
    // drift towards a limit over the runs.
    int delta = 120;
    report("Ctrl+wheel step over eight panes, repainted", timeMs([&] {
               QWheelEvent e(QPointF(centre), QPointF(compare->mapToGlobal(centre)), QPoint(), QPoint(0, delta),
                             Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
               QApplication::sendEvent(compare, &e);
               delta = -delta;
               repaintPanes(viewer);
           }, 9),
           25, 2.5);
    const QPoint over = comparePointOf(*compare, 0, 1000, 600);
    QPoint readAt = over;
    report("compare read-out per mouse move", timeMs([&] {
               viewer.compareViewerMouseMove(readAt, false);
               readAt = readAt == over ? over + QPoint(3, 1) : over; // a new text each time
           }, 21),
           1, 0);
    std::printf("  (the read-out shows \"%s\")\n", qPrintable(viewer.positionText()->text().left(60)));

    ScriptedPrompts answers; // the short-frame dialog: OK at once
    // Timed by hand instead of through timeMs, because each run must first reopen the container
    // and queue the dialog's answer, and neither belongs in the figure. The answer has to be
    // queued before compareVXRawV2 asks for it.
    std::vector<double> t;
    for (int i = 0; i < 5; ++i) {
        viewer.openFile(hdrPath);
        answers.queueDialogRow(0);
        QElapsedTimer timer;
        timer.start();
        viewer.compareVXRawV2();
        QApplication::processEvents();
        repaintPanes(viewer);
        t.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    // Besides giving the median at index 2, sorting makes front and back the fastest and slowest
    // run for the line printed below.
    std::sort(t.begin(), t.end());
    report("compareVXRawV2, 3-frame 4K, to painted", t[t.size() / 2], 400, 40);
    std::printf("  (%zu panes; runs %.1f .. %.1f ms)\n", size_t(viewer.compareView()->panes().size()), t.front(),
                t.back());
    viewer.close();
}

} // namespace

int main(int argc, char **argv)
{
    // Must run before QApplication reads the variable. A platform set by the caller is kept.
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
    iq_platform::keepLargeBlocksInHeap();  // the heap as in IqStudio, which hosts the viewer
    QApplication app(argc, argv);
    // Declared before the windows and images, so it is destroyed after them and the files they
    // opened outlive them.
    QTemporaryDir work;
    QDir(work.path()).mkpath("config");
    QDir::setCurrent(work.path());

    const int w = 3840, h = 2160;
    fixtures::ContainerSpec spec;
    spec.width = w;
    spec.height = h;
    spec.depth = 10;
    spec.hdrMode = 3;
    const QString path = work.filePath("bench.vxraw");
    if (!fixtures::writeFile(path.toStdString(), fixtures::container(spec))) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return 1;
    }
    std::printf("3-frame %d x %d 10-bit container (fixture kit)\n\n", w, h);

    // R: a grey read-out that decodes (alternating frames, so the one-entry cache never answers).
    {
        std::unique_ptr<imageObject> o(openImageFile(path));
        // One byte per pixel, 8294400 in all, allocated outside the timing.
        std::vector<uint8_t> grey(size_t(w) * h);
        // The mask flips before each read, so the first call reads MaskLong and no two calls in a
        // row ask for the same frame.
        int mask = MaskShort;
        R = timeMs([&] {
            mask = mask == MaskShort ? MaskLong : MaskShort;
            o->readFrame(grey.data(), int64_t(grey.size()), OutputGrey8, mask);
        }, 9);
        std::printf("R (grey readFrame of one frame)                %8.2f ms\n\n", R);
    }

    // The steps of an open, one by one.
    {
        auto step = [](const char *what, double ms) { std::printf("  open step: %-32s %8.2f ms\n", what, ms); };
        // Each run deletes the object of the previous one, and the first delete acts on null,
        // which does nothing. The object from the last run serves all the steps below.
        imageObject *o = nullptr;
        step("openImageFile", timeMs([&] {
                 delete o;
                 o = openImageFile(path);
             }, 3));
        imageViewer item(o);
        // Each run renders two different frames, so the median is halved to give the cost of one.
        step("render grey (decode)", timeMs([&] { item.render(MaskShort, 4); item.render(MaskMid, 4); }, 3) / 2);
        histogramWindow hist;
        // Uses MaskMid and type 4, the pair rendered last above, so the read-out is already there
        // and the figure leaves decoding out.
        step("histogram grey (cached read-out)", timeMs([&] { hist.setImage(o, MaskMid, 4); }, 3));
        LeftWindow panes;
        step("panes", timeMs([&] { panes.setImage(o); }, 3));
        std::unique_ptr<StatSourceImage> source;
        // fromRawData does not copy: the source reads the bytes held by o, so o must stay alive as
        // long as source is used.
        step("statistics source", timeMs([&] {
                 source = std::make_unique<StatSourceImage>(
                     QByteArray::fromRawData(reinterpret_cast<const char *>(o->data()), int(o->dataLength())), path,
                     nullptr);
             }, 3));
        // Declared after source, so it is destroyed first and its plain pointer to the source
        // never dangles.
        StatWidget stat;
        step("setSource + placeWindow", timeMs([&] {
                 stat.setSource(source.get(), 0);
                 stat.placeWindow(w / 2, h / 2, -1);
             }, 3));
        std::printf("\n");
    }

    VXImageViewer viewer;
    viewer.show();
    // Lets the window show and settle now, so the first open is not charged for it.
    QApplication::processEvents();

    report("open to first paint", timeMs([&] {
               viewer.openFile(path);
               repaint(viewer);
           }, 5),
           130, 14);

    if (std::getenv("VIEWER_BENCH_SWITCH_LOOP")) { // for a profiler: frame switches only
        for (int i = 0; i < 200; ++i) {
            i % 2 ? viewer.switchShort() : viewer.switchHdrLong();
            repaint(viewer);
        }
        return 0;
    }
    // Flips on each run, so every call is a real change of frame.
    bool toLong = true;
    report("frame switch short <-> long, grey", timeMs([&] {
               toLong ? viewer.switchHdrLong() : viewer.switchShort();
               toLong = !toLong;
               repaint(viewer);
           }),
           30, 3);

    // timeMs is asked for a single run here and the median is taken outside, because the switch
    // back to grey is needed between runs but must not be timed.
    double toRgb = 0;
    {
        std::vector<double> rgb;
        for (int i = 0; i < 7; ++i) {
            rgb.push_back(timeMs([&] {
                viewer.switchRgbScale();
                repaint(viewer);
            }, 1));
            viewer.switchGrayScale();
        }
        std::sort(rgb.begin(), rgb.end());
        toRgb = rgb[rgb.size() / 2];
    }
    report("grey -> RGB switch", toRgb, 45, 4.5);

    // The last argument of setImage is the output type, 4 for grey and 2 for RGB, the same values
    // the zoom loop below uses. The viewer is switched first, so each type is measured while the
    // viewer shows it.
    histogramWindow *histogram = viewer.fileInfo()->histogram();
    imageObject *image = viewer.shownImage();
    report("histogram update, grey", timeMs([&] { histogram->setImage(image, viewer.shownFrameMask(), 4); }), 15, 1.5);
    viewer.switchRgbScale();
    report("histogram update, RGB", timeMs([&] { histogram->setImage(image, viewer.shownFrameMask(), 2); }), 30, 3);

    View *view = viewer.imageView();
    GraphicsView *gv = view->graphicsView();
    for (int type : {4, 2}) {
        type == 4 ? viewer.switchGrayScale() : viewer.switchRgbScale();
        // The zoom exponent is a power of two and 50 zoom units change it by 1. From a fit at
        // -1.5, 1:1 asks for 75 units and reaches 0. From there 4:1 asks for 100 and reaches 2, a
        // factor of 4. Each target is computed from the current exponent, so it does not depend on
        // where the steps before it left the view.
        const struct {
            const char *name;
            std::function<void()> set;
        } zooms[] = {{"fit", [&] { view->fitImage(); }},
                     {"1:1", [&] { view->zoomIn(int(-50 * view->zoomExponent())); }},
                     {"4:1", [&] { view->zoomIn(int(50 * (2 - view->zoomExponent()))); }}};
        for (const auto &z : zooms) {
            z.set();
            repaint(viewer);
            char name[96];
            // The steps alternate in and out, starting with in. Nine runs make five in and four
            // out, so the pan below starts 6 units further in than the named zoom.
            bool in = true;
            std::snprintf(name, sizeof name, "Ctrl+wheel step at %s, %s", z.name, type == 4 ? "grey" : "RGB");
            report(name, timeMs([&] {
                       in ? view->zoomIn(6) : view->zoomOut(6);
                       in = !in;
                       repaint(viewer);
                   }, 9),
                   8, 0.8);
            QScrollBar *bar = gv->horizontalScrollBar();
            // The sign flips each time, so the view pans to and fro instead of running into the
            // end of the scroll bar.
            int step = 50;
            std::snprintf(name, sizeof name, "50-pixel pan step at %s, %s", z.name, type == 4 ? "grey" : "RGB");
            report(name, timeMs([&] {
                       bar->setValue(bar->value() + step);
                       step = -step;
                       repaint(viewer);
                   }, 9),
                   8, 0.8);
        }
    }

    // The loop above ends in RGB near 4:1, so grey and the fitted view are restored before the
    // read-out is measured.
    viewer.switchGrayScale();
    view->fitImage();
    int x = 100;
    report("status read-out per mouse move", timeMs([&] {
               viewer.on_mouseMovePoint(viewportPointOf(viewer, x, 200));
               x = x == 100 ? 300 : 100; // a new text each time
           }, 21),
           0.5, 0);
    std::printf("  (the read-out shows \"%s\")\n", qPrintable(viewer.positionText()->text()));
    StatWidget *stat = viewer.statPane();
    report("Stat Window placement at N = 690", timeMs([&] { stat->placeWindow(w / 2, h / 2, 690); }), 10, 1);

    // Closes the viewer at its end, so the figures that need it open have to come before this
    // call.
    compareFigures(viewer, work.path(), path);

    // A container with a 64 KiB ISP register dump.
    fixtures::ContainerBuilder c;
    // The same description is encoded into the container and used to lay out the frame bytes, so
    // the two cannot disagree. The frame is only 16 x 8, which leaves the register dump as the
    // bulk of the file.
    const RawFormatBlock r = fixtures::rawFormat(16, 8, 10, 1);
    c.begin().block(0xFF01, fixtures::encode(r)).block(0xFF02, fixtures::frameBytes(r, fixtures::samplePattern(16, 8, 0, 10)));
    // The described size and the dump must match: 0x10000 is 65536 bytes, or 16384 registers of 4
    // bytes.
    c.block(0xFF07, fixtures::encode(fixtures::sampleRegisterDesc(0x10000)));
    c.block(0xFF08, fixtures::sampleRegisterDump(0x11111111u, 16384));
    const QString dumpPath = work.filePath("dump.vxraw");
    fixtures::writeFile(dumpPath.toStdString(), c.end().bytes());
    // Declared before pane, so the image outlives the pane that is given a plain pointer to it.
    std::unique_ptr<imageObject> dump(openImageFile(dumpPath));
    RegisterWindow pane;
    report("register pane of a 64 KiB dump", timeMs([&] { pane.setImage(dump.get()); }, 5), 30, 0);

    // Batch conversion, written to the temporary folder: three 1920 x 1080 10-bit words frames
    // to containers, and the 3-frame 4K container to plain files (inputs mapped as Open maps them).
    {
        // The raw file carries no description of itself, so these settings must match the width,
        // height and bit depth used to build the capture below.
        NFrameConvertSetting s;
        s.width = 1920;
        s.height = 1080;
        s.bpp = 10;
        s.align = 1;
        fixtures::Bytes capture;
        // The three frames are appended without gaps into one file, each built with its own k.
        for (int k = 0; k < 3; ++k) {
            const fixtures::Bytes frame = fixtures::plainRaw(fixtures::userFormat(1920, 1080, 10, false),
                                                             fixtures::samplePattern(1920, 1080, k, 10));
            capture.insert(capture.end(), frame.begin(), frame.end());
        }
        const QString capturePath = work.filePath("batch/capture.raw");
        fixtures::writeFile(capturePath.toStdString(), capture);
        BatchSink sink;
        // Holds the inputs, so it must live until the conversion is done. Loading happens outside
        // the timing, so the figure covers the conversion alone.
        MappedInputs captures;
        captures.load({capturePath}, sink);
        report("batch Raw to VXRawV2, 3 x 1080p 10-bit", timeMs([&] { convertRawToVXRaw(captures.inputs(), s, sink); }, 5),
               120, 12);
        MappedInputs containers;
        containers.load({path}, sink);
        report("batch VXRawV2 to Raw, 3-frame 4K", timeMs([&] { convertVXRawToRaw(containers.inputs(), sink); }, 5), 300,
               30);
    }

    // The qualified name calls QWidget's own close, even if VXImageViewer declares one.
    viewer.QWidget::close();
    std::printf("\n%s\n", failures ? "some figures are over budget" : "all figures within budget");
    return 0;
}

// 3D-LUT tool timings (Release, by hand): the HSV preview's applier on a
// 1920 x 1080 picture against OpenCV's RGB to HSV conversion of the same
// picture on one thread, the curve pass and node-move LUT for reference, and
// the window's rows against two references measured in the same run:
//   Q: a plain chart of the node chart's size with 72 single-point scatter
//      series and 17 line series, built, shown and rendered into a QImage;
//   A: apply_lut3d of a 1280 x 720 picture.
// Usage: lut3d_bench [runs]   (Qt offscreen unless QT_QPA_PLATFORM is set)
#include "hsvlut.h"
#include "iq_test_paths.h"
#include "lutapply.h"
#include "nodegrid.h"
#include "stage_timing.h"
#include "vx3dluttool.h"

#include "prompts.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtCharts/QChartView>
#include <QtCharts/QLineSeries>
#include <QtCharts/QScatterSeries>
#include <QtCharts/QValueAxis>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

namespace {

using namespace lut3d;
using VX3DLutToolSpace::VX3DLutTool;

// Red rises from left to right, green from top to bottom, and blue repeats along the diagonal
// every 256 pixels, so the picture spreads over many colours. The fixed seed makes two pictures of
// the same size identical.
std::vector<uint8_t> testPicture(int width, int height)
{
    std::vector<uint8_t> src(size_t(width) * height * 3);
    std::mt19937 rng(7);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Rows follow each other without padding, three bytes per pixel.
            uint8_t *p = &src[(size_t(y) * width + x) * 3];
            // The remainder is 0..16, so the noise is -8..8, and the same value goes to all three
            // channels.
            const int noise = int(rng() % 17) - 8;
            // Clamped before narrowing, because a value such as -8 at the left edge would
            // otherwise wrap to 248.
            p[0] = uint8_t(std::clamp(x * 255 / width + noise, 0, 255));
            p[1] = uint8_t(std::clamp(y * 255 / height + noise, 0, 255));
            p[2] = uint8_t(std::clamp(((x + y) & 255) + noise, 0, 255));
        }
    return src;
}

// Times the computing kernels alone. It uses no widgets, which is why main can call it before the
// application object exists.
void cores(int runs)
{
    constexpr int width = 1920, height = 1080;
    std::vector<uint8_t> src = testPicture(width, height), dst(src.size());
    const Lut lut = lutFromCurves(identityHueCurve(), identitySatTable());
    // The same LUT in the layout of the 8-bit applier; the 10-bit kernel below reads lut.r, lut.g
    // and lut.b directly. The conversion stays outside the timings.
    const std::vector<float> planes = floatPlanes(lut);

    // A process-wide setting: OpenCV keeps to one thread from here on.
    cv::setNumThreads(1);
    // Wraps the buffer of src without copying it, so src has to outlive the Mat.
    cv::Mat in(height, width, CV_8UC3, src.data());
    cv::Mat hsv;
    // The first conversion allocates hsv and later ones reuse it, so the best of several runs
    // leaves that cost out.
    const double cvMs = stage_bench::best_ms([&] { cv::cvtColor(in, hsv, cv::COLOR_RGB2HSV); }, runs);
    const double rgb8Ms = stage_bench::best_ms(
        [&] { apply_lut3d_rgb8(src.data(), dst.data(), width, height, kGrid, kGrid, kGrid, planes.data()); }, runs);
    stage_bench::print_line("apply_lut3d_rgb8 1920x1080", rgb8Ms, "cv::cvtColor RGB2HSV (1 thread)", cvMs, 12.0);

    std::vector<uint16_t> src10(src.size()), dst10(src.size());
    // Shifts 8-bit values into the 10-bit range: 255 becomes 1020.
    for (size_t i = 0; i < src.size(); ++i)
        src10[i] = uint16_t(src[i] << 2);
    const double tenMs = stage_bench::best_ms([&] {
        apply_lut3d(src10.data(), dst10.data(), width, height, lut.r.data(), lut.g.data(), lut.b.data(), false, true,
                    10);
    }, runs);
    std::printf("apply_lut3d 1920x1080: %.3f ms (the simulator's 3DLUT kernel; its budget is pipesim_stage_bench's)\n",
                tenMs);

    HueCurve hue = identityHueCurve();
    // Moves one entry so that the round trip does not start from the plain identity curve.
    hue[5] = 20;
    const double curveMs = stage_bench::best_ms([&] {
        HueCurve back;
        SatTable sat;
        curvesFromLut(lutFromCurves(hue, identitySatTable()), &back, &sat);
    }, runs);
    std::printf("curves to LUT and back: %.3f ms\n", curveMs);

    NodeGrid grid;
    // Displaces one node first, so the LUT is computed for a grid that is no longer in its initial
    // state.
    grid.posX[nodeIndex(1, 4)] += 10.0;
    const double nodeMs = stage_bench::best_ms([&] { grid.refreshLut(); }, runs);
    std::printf("node-move LUT: %.3f ms\n", nodeMs);
}

// Q: the reference chart, built, shown and rendered.
double referenceChart(QSize size)
{
    QtCharts::QChartView view;
    auto *chart = new QtCharts::QChart;
    auto *x = new QtCharts::QValueAxis;
    auto *y = new QtCharts::QValueAxis;
    x->setRange(-128, 128);
    y->setRange(-128, 128);
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);
    chart->legend()->hide();
    // Puts the points on a circle of radius 50, i radians along, well inside the axes' range of
    // -128..128.
    for (int i = 0; i < 72; ++i) {
        auto *point = new QtCharts::QScatterSeries;
        point->append(std::cos(i) * 50, std::sin(i) * 50);
        chart->addSeries(point);
        // Attaching works only once the series and the axis belong to the same chart, so addSeries
        // and addAxis come first.
        point->attachAxis(x);
        point->attachAxis(y);
    }
    // Each line has 9 points from x = -50 to 50, and the lines lie 5 apart from y = -40 to 40.
    for (int i = 0; i < 17; ++i) {
        auto *line = new QtCharts::QLineSeries;
        for (int k = 0; k < 9; ++k)
            line->append(k * 12.5 - 50, i * 5 - 40);
        chart->addSeries(line);
        line->attachAxis(x);
        line->attachAxis(y);
    }
    QtCharts::QChart *first = view.chart();
    // The view takes over the new chart and releases the old one to the caller, so the old one is
    // fetched before and deleted after.
    view.setChart(chart);
    delete first;
    view.resize(size);
    view.show();
    // Lets the pending show and paint events run within the timed call.
    QApplication::processEvents();
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    // QGraphicsView has its own render functions that hide this one; the qualified name selects
    // the widget's.
    view.QWidget::render(&image);
    return image.pixel(0, 0) == 0 ? 1 : 0; // keep the render
}

// Measures the references first, then the window's actions on one tool instance. The order
// matters: the drag is timed before and after a picture is set, and the later steps build on that
// state.
void window(int runs)
{
    QTemporaryDir folder; // the curve pass writes its dumps into the working folder
    QDir::setCurrent(folder.path());
    RecordingPrompts quiet;
    prompts::install(&quiet);
    QTcpSocket socket;
    Lut3DToolInfo info;
    info.uiFilePath = QString::fromUtf8(IQ_SOURCE_DIR) + QStringLiteral("/data/platforms/isp21/isp21_ui.json");

    // The node chart's size in a shown window.
    QSize chartSize;
    {
        // Lives in its own block, so this window is gone before anything is timed. The chart has
        // its final size only after the layout has run in the event pass.
        VX3DLutTool probe(info, &socket, false);
        probe.show();
        QApplication::processEvents();
        chartSize = probe.ui.widgetLut3D->size();
    }
    referenceChart(chartSize); // warm-up
    const double q = stage_bench::best_ms([&] { referenceChart(chartSize); }, runs);
    constexpr int width = 1280, height = 720;
    const std::vector<uint8_t> rgb = testPicture(width, height);
    std::vector<uint16_t> src10(rgb.size()), dst10(rgb.size());
    for (size_t i = 0; i < rgb.size(); ++i)
        src10[i] = uint16_t(rgb[i] << 2);
    const Lut &identity = identityLut();
    const auto applyA = [&] {
        apply_lut3d(src10.data(), dst10.data(), width, height, identity.r.data(), identity.g.data(), identity.b.data(),
                    false, true, 10);
    };
    // An untimed first call, so that the output pages are already touched when A is measured.
    applyA();
    const double a = stage_bench::best_ms(applyA, runs);
    std::vector<uint8_t> dst8(rgb.size());
    const std::vector<float> planes = floatPlanes(lutFromCurves(identityHueCurve(), identitySatTable()));
    const double rgb8 = stage_bench::best_ms(
        [&] { apply_lut3d_rgb8(rgb.data(), dst8.data(), width, height, kGrid, kGrid, kGrid, planes.data()); }, runs);
    std::printf("references: Q (chart %dx%d, 72 + 17 series, shown, rendered) %.3f ms; A (apply_lut3d 1280x720) "
                "%.3f ms; apply_lut3d_rgb8 1280x720 %.3f ms\n",
                chartSize.width(), chartSize.height(), q, a, rgb8);

    // Construction to shown and rendered.
    const double construction = stage_bench::best_ms([&] {
        // Built inside the lambda, so the time also includes destroying the window.
        VX3DLutTool tool(info, &socket, false);
        tool.show();
        QApplication::processEvents();
        QImage image(tool.size(), QImage::Format_ARGB32_Premultiplied);
        tool.render(&image);
    }, runs);
    stage_bench::print_line("window construction, shown and rendered", construction, "Q", q, 12.0);

    VX3DLutTool tool(info, &socket, false);
    tool.show();
    QApplication::processEvents();
    // A drag step of a selected node: move, re-space, lines, LUT, preview, then one event-loop pass.
    tool.slotLut3DChartScatterSelect(0, 4, QPointF(50, 0), false);
    // The counter changes the target at every step: x goes through 50..56 and y through -2..2, and
    // a position comes back after 7 * 5 = 35 steps. Step 1 moves to (51, -1).
    int step = 0;
    const auto dragStep = [&] {
        ++step;
        tool.slotLut3DChartMouseMoveScatter(0, 4, QPointF(50 + (step % 7), (step % 5) - 2));
    };
    const auto dragStepAndPass = [&] {
        dragStep();
        QApplication::processEvents();
    };
    // One untimed step takes the costs of the first move and repaint.
    dragStepAndPass();
    // Single steps are short, so they get four times as many repeats.
    const double drag = stage_bench::best_ms(dragStep, runs * 4);
    const double dragPass = stage_bench::best_ms(dragStepAndPass, runs * 4);
    stage_bench::print_line("drag step without a picture", drag, "Q", q, 0.6);
    std::printf("  with its event-loop pass (repaint): %.3f ms (%.2f Q)\n", dragPass, dragPass / q);

    QImage picture(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint8_t *p = &rgb[(size_t(y) * width + x) * 3];
            picture.setPixel(x, y, qRgb(p[0], p[1], p[2]));
        }
    // The picture is set, refreshed and painted before timing, so the steps below measure the drag
    // and not the first display.
    tool.m_lutPreview.setPicture(picture);
    tool.refreshLutPreview();
    QApplication::processEvents();
    const double dragPicture = stage_bench::best_ms(dragStep, runs * 4);
    const double dragPicturePass = stage_bench::best_ms(dragStepAndPass, runs * 4);
    // The budget adds a part for the chart and a part for the picture: with Q = 50 ms and A = 5 ms
    // it is 30 + 20 = 50 ms.
    std::printf("drag step with the 1280x720 picture: %.3f ms, budget 0.6 Q + 4 A = %.3f ms [%s]\n", dragPicture,
                0.6 * q + 4 * a, dragPicture <= 0.6 * q + 4 * a ? "ok" : "OVER");
    std::printf("  with its event-loop pass (repaint): %.3f ms\n", dragPicturePass);

    // A curve release: LUT, dumps and the HSV preview of the picture.
    tool.ui.tabWidget->setCurrentIndex(1);
    tool.m_hsvPreview.setPicture(picture);
    QApplication::processEvents();
    // Selects the point directly, without a mouse press. The column matches the x of 3 passed to
    // the release below.
    tool.m_satSelCol = 3;
    tool.m_satSelRow = 5;
    // Moves the release point through 40..59, so successive releases differ.
    int y = 0;
    const double release = stage_bench::best_ms([&] { tool.slotSatLutVerCursorReleased(QPoint(3, 40 + (y++ % 20))); },
                                                runs);
    stage_bench::print_line("curve release (LUT, dumps, HSV preview 1280x720)", release,
                            "apply_lut3d_rgb8 1280x720", rgb8, 2.0);

    // A division change to "16" (and back, untimed).
    tool.ui.tabWidget->setCurrentIndex(0);
    QApplication::processEvents();
    // Starts above any real time, so the first run replaces it.
    double best = 1e30;
    for (int r = 0; r < runs; ++r) {
        // Measures one change at a time, so the way back stays out of the timing. It cannot be
        // dropped: selecting the index already set sends no change signal, and a second run would
        // measure nothing.
        const double ms = stage_bench::best_ms([&] {
            tool.ui.comboBoxGrid->setCurrentIndex(2);
            QApplication::processEvents();
        }, 1);
        best = std::min(best, ms);
        tool.ui.comboBoxGrid->setCurrentIndex(0);
        QApplication::processEvents();
    }
    stage_bench::print_line("division change to 16 (with its event-loop pass)", best, "Q", q, 4.0);
    // quiet is a local object, so the pointer to it is withdrawn before the function ends.
    prompts::install(nullptr);
}

} // namespace

int main(int argc, char **argv)
{
    // Text that is no number gives 0 and is raised to 1 run; without an argument there are 9.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    cores(runs);
    // Qt reads the platform when the application object is built, so the variable has to be set
    // before that. A value from the environment is kept.
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    // Window actions are slow, so they get half the runs but at least 3: 9 gives 4, and 1 gives 3.
    window(std::max(3, runs / 2));
    return 0;
}

// Times initWpcFromIq with its drawing and one render of the editor on 14 lights (V21 record,
// chart measurements for every light) against a plain QChartView given the same series (a
// 24-point scatter per light and chart, a two-line area series per region) rendered once.
// Interleaved runs, medians. Budget: the editor at most 2x the plain view.
// Usage: awbui_bench [runs]   (offscreen)
#include "awbfixture.h"
#include "iq_test_paths.h"
#include "wpcwidget_fixture.h"

#include <QApplication>
#include <QPixmap>
#include <QtCharts/QChartView>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

// LeakSanitizer looks this hook up by its plain C name at run time, so it needs C linkage and must
// stay outside the unnamed namespace. Without the sanitizer nothing calls it.
extern "C" const char *__lsan_default_options()
{
    return iqtest_paths::lsan_options_quiet;
}

namespace {

using Clock = std::chrono::steady_clock;
using namespace QtCharts;

double msSince(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

// Takes the vector by value, so sorting leaves the caller's run order alone. With an even count it
// returns the upper middle: 4 values give the third smallest. The vector must not be empty, which
// main ensures by running at least once.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

constexpr int kLights = 14;

// Builds a new editor for each call, so no run profits from charts drawn by an earlier one.
// Returns -1 instead of a time when the grab gave no image.
double timeEditor(const std::vector<std::string> &names, const QMap<QString, ColorInfo> &infos)
{
    AwbWpcWidget editor(1);
    editor.initWpcCharts();
    editor.setTuningGroupHidden(true);
    editor.resize(1303, 740);
    // A tab widget shows only its current page, so the page chosen here is the one that grab()
    // paints.
    editor.ui->tabWidgetAwbCalibration->setCurrentIndex(1);
    wpctest::fillV21(editor.calibV21, names);
    for (const std::string &n : names)
        editor.lightNames << QString::fromStdString(n);
    editor.colorInfos = infos;
    // Construction, chart setup and record filling stay outside the measured span.
    const auto start = Clock::now();
    editor.initWpcFromIq();
    // grab() paints the widget synchronously without showing it, so the rendering cost falls
    // between the two clock reads.
    const QPixmap shot = editor.grab();
    const double ms = msSince(start);
    return shot.isNull() ? -1 : ms;
}

// Corners 0 and 1 form the upper line, 2 and 3 the lower. Any other corner count leaves both lines
// empty but still yields a series, so the number of series per light does not change.
QAreaSeries *area(const awb_calib::WpcCorners &c)
{
    auto *upper = new QLineSeries;
    auto *lower = new QLineSeries;
    if (c.size() == 4) {
        upper->append(c[0].x, c[0].y);
        upper->append(c[1].x, c[1].y);
        lower->append(c[2].x, c[2].y);
        lower->append(c[3].x, c[3].y);
    }
    auto *series = new QAreaSeries(upper, lower);
    upper->setParent(series); // an area series does not own its lines
    lower->setParent(series);
    return series;
}

// The views are children of the holder on the stack and go with it on return. As in timeEditor,
// the widgets exist before the clock starts; series, axes and painting are measured.
double timePlain(const awb_calib::WpcState &state)
{
    QWidget holder;
    holder.resize(1303, 740);
    auto *uv = new QChartView(&holder);
    auto *xy = new QChartView(&holder);
    uv->setGeometry(0, 0, 650, 740);
    xy->setGeometry(650, 0, 650, 740);
    const auto start = Clock::now();
    for (QChartView *view : {uv, xy}) {
        const bool isUv = view == uv;
        for (int i = 0; i < kLights; ++i) {
            auto *patches = new QScatterSeries;
            for (const awb_calib::WpcPoint &p : isUv ? state.uvPatchPoints[i] : state.xyPatchPoints[i])
                patches->append(p.x, p.y);
            view->chart()->addSeries(patches);
            // The uv chart gets one region per light and the xy chart two, so 14 lights make 14 x
            // (2 + 3) = 70 series with the scatters.
            if (isUv) {
                view->chart()->addSeries(area(state.uvRegionCorners[i]));
            } else {
                view->chart()->addSeries(area(state.xyBigCorners[i]));
                view->chart()->addSeries(area(state.xyNormalCorners[i]));
            }
        }
        // Default axes are derived from the series already in the chart, so this has to follow the
        // loop.
        view->chart()->createDefaultAxes();
    }
    const QPixmap shot = holder.grab();
    const double ms = msSince(start);
    return shot.isNull() ? -1 : ms;
}

} // namespace

int main(int argc, char **argv)
{
    // Qt picks its platform plugin while QApplication is constructed, so the variable must be set
    // first.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // atoi gives 0 for text that is not a number, which the lower bound turns into one run.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    const std::vector<std::string> names = wpctest::lightList(kLights);
    QMap<QString, ColorInfo> infos;
    const std::vector<ColorInfo> measured = awbtest::makeColorInfos(awbtest::standardLights(names));
    for (int i = 0; i < kLights; ++i)
        infos.insert(QString::fromStdString(names[size_t(i)]), measured[size_t(i)]);

    // The plain view draws what the editor computed.
    AwbWpcWidget source(1);
    source.initWpcCharts();
    wpctest::fillV21(source.calibV21, names);
    for (const std::string &n : names)
        source.lightNames << QString::fromStdString(n);
    source.colorInfos = infos;
    source.initWpcFromIq();
    const awb_calib::WpcState state = source.state;

    timeEditor(names, infos); // warm-up
    timePlain(state);
    std::vector<double> editor, plain;
    for (int r = 0; r < runs; ++r) {
        editor.push_back(timeEditor(names, infos));
        plain.push_back(timePlain(state));
    }
    const double e = median(editor), p = median(plain);
    std::printf("awbui_bench: %d lights, %d runs\n", kLights, runs);
    std::printf("editor initWpcFromIq+draw+render  median %.2f ms\n", e);
    std::printf("plain QChartView same series      median %.2f ms\n", p);
    // The guard covers a plain median of -1 from failed grabs, which prints a ratio of 0. The
    // budget is only printed and does not change the exit code.
    std::printf("ratio %.2f (budget 2.00)\n", p > 0 ? e / p : 0.0);
    return 0;
}

#pragma once
// Shared pieces of the white-point editor's tests: AWB records with regions spread over both
// charts, and an editor made as the calibration window makes it, shown at its form's size.

#include "awbwpcwidget.h"
#include "ui_awbwpcwidget.h"
#include "wpcchart.h"

#include <QApplication>
#include <QtCharts/QAreaSeries>
#include <QtCharts/QLegendMarker>
#include <QtCharts/QLineSeries>
#include <QtCharts/QScatterSeries>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace wpctest {

inline void setName(char (&field)[kAwbNameSize], const std::string &name)
{
    std::memset(field, 0, sizeof field);
    std::memcpy(field, name.data(), std::min(name.size(), size_t(kAwbNameSize - 1)));
}

// Light i: its UV quadrilateral 16 wide and 20 high about (60 + 12 i, 150 - 6 i), its XY normal
// range 0.2 x 0.16 and big range 0.3 x 0.22 about (-1.5 + 0.35 i, 0.1 i); 3D-YUV curves of the
// defaults shifted by i.
struct LightLayout {
    double uvX, uvY, xyX, xyY;
};
inline LightLayout layoutOf(int i) { return {60.0 + 12 * i, 150.0 - 6 * i, -1.5 + 0.35 * i, 0.1 * i}; }

inline void fillV21(AwbCalibDataV21 &r, const std::vector<std::string> &names)
{
    r.lightSourceNum = uint8_t(names.size());
    for (size_t k = 0; k < names.size(); ++k) {
        const int i = int(k);
        const LightLayout l = layoutOf(i);
        setName(r.lightSourceName[i], names[k]);
        const float u[5] = {float(l.uvX - 8), float(l.uvX + 8), float(l.uvX + 8), float(l.uvX - 8), float(l.uvX - 8)};
        const float v[5] = {float(l.uvY + 10), float(l.uvY + 10), float(l.uvY - 10), float(l.uvY - 10), float(l.uvY + 10)};
        std::copy(u, u + 5, r.uvRegion[i].u);
        std::copy(v, v + 5, r.uvRegion[i].v);
        const float normal[4] = {float(l.xyX - 0.1), float(l.xyX + 0.1), float(l.xyY + 0.08), float(l.xyY - 0.08)};
        const float big[4] = {float(l.xyX - 0.15), float(l.xyX + 0.15), float(l.xyY + 0.11), float(l.xyY - 0.11)};
        std::copy(normal, normal + 4, r.xyRegion[i].normal);
        std::copy(big, big + 4, r.xyRegion[i].big);
        const float th_u[6] = {50, 54, 70, 78, 110, 142};
        const float th[6] = {0.1f, 0.2f, 0.2f, 0.76f, 1.0f, 4.0f};
        for (int j = 0; j < 6; ++j) {
            r.rtYuvRegion[i].thcurve_u[j] = th_u[j] + float(i);
            r.rtYuvRegion[i].thcure_th[j] = th[j];
            r.rtYuvRegion[i].lineVector[j] = 0.5f * float(j + i);
        }
        r.rtYuvRegion[i].disP1P2 = uint8_t(3 + i);
        for (int c = 0; c < 4; ++c)
            r.standardGainValue[i][c] = c == 0 ? 1.5f + 0.1f * float(i) : c == 3 ? 2.0f - 0.1f * float(i) : 1.0f;
    }
    const float weights[3] = {0.3f, 0.4f, 0.3f};
    std::copy(weights, weights + 3, r.pseudoLuminanceWeight);
    const float m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::copy(m, m + 9, r.rotationMat);
}

inline void fillV32(AwbCalibDataV32 &r, const std::vector<std::string> &names)
{
    r.lightSourceNum = int32_t(names.size());
    for (size_t k = 0; k < names.size(); ++k) {
        const int i = int(k);
        const LightLayout l = layoutOf(i);
        AwbLightSourceV32 &s = r.lightSource[i];
        setName(s.name, names[k]);
        const float u[4] = {float(l.uvX - 8), float(l.uvX + 8), float(l.uvX + 8), float(l.uvX - 8)};
        const float v[4] = {float(l.uvY + 10), float(l.uvY + 10), float(l.uvY - 10), float(l.uvY - 10)};
        std::copy(u, u + 4, s.u);
        std::copy(v, v + 4, s.v);
        const float normal[4] = {float(l.xyX - 0.1), float(l.xyX + 0.1), float(l.xyY + 0.08), float(l.xyY - 0.08)};
        const float big[4] = {float(l.xyX - 0.15), float(l.xyX + 0.15), float(l.xyY + 0.11), float(l.xyY - 0.11)};
        std::copy(normal, normal + 4, s.normal);
        std::copy(big, big + 4, s.big);
        const float th_u[6] = {50, 54, 70, 78, 110, 142};
        const float th[6] = {0.1f, 0.2f, 0.2f, 0.76f, 1.0f, 4.0f};
        for (int j = 0; j < 6; ++j) {
            s.thcurve_u[j] = th_u[j] + float(i);
            s.thcure_th[j] = th[j];
            s.lineVector[j] = 0.5f * float(j + i);
        }
        s.disP1P2 = uint8_t(3 + i);
        for (int c = 0; c < 4; ++c)
            s.standardGainValue[c] = c == 0 ? 1.5f + 0.1f * float(i) : c == 3 ? 2.0f - 0.1f * float(i) : 1.0f;
    }
    const float weights[3] = {0.3f, 0.4f, 0.3f};
    std::copy(weights, weights + 3, r.pseudoLuminanceWeight);
    const float m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::copy(m, m + 9, r.rotationMat);
    r.earlierAwbActMode = 0; // derived from the lights' ranges
}

// An exclusion range in a record: domain 0 UV or 1 XY, region [x0, x1, y0, y1] in record units.
template <typename Range>
void setExcludeRange(Range &range, int domain, int mode, int x0, int x1, int y0, int y1)
{
    range.domain = decltype(range.domain)(domain);
    range.mode = decltype(range.mode)(mode);
    range.region[0] = x0;
    range.region[1] = x1;
    range.region[2] = y0;
    range.region[3] = y1;
}

inline std::vector<std::string> lightList(int count)
{
    static const char *const names[] = {"A", "TL84", "CWF", "D50", "D65", "D75", "HZ", "U30",
                                        "L9", "L10", "L11", "L12", "L13", "L14"};
    return std::vector<std::string>(names, names + count);
}

// An editor as the calibration window makes it, shown at the form's size on its chart tab.
struct Editor {
    explicit Editor(int platform, bool show = true) : widget(std::make_unique<AwbWpcWidget>(platform))
    {
        widget->initWpcCharts();
        widget->setTuningGroupHidden(true);
        widget->resize(1303, 740);
        if (show) {
            widget->show();
            widget->ui->tabWidgetAwbCalibration->setCurrentIndex(1);
            settle();
        }
    }
    static void settle()
    {
        for (int k = 0; k < 3; ++k)
            QApplication::processEvents();
    }
    AwbWpcWidget *operator->() { return widget.get(); }
    AwbWpcWidget &operator*() { return *widget; }
    Ui::AwbWpcWidget &form() { return *widget->ui; }

    // Loads a record of these lights as the IQ file would give it, and draws it.
    bool load(const std::vector<std::string> &names)
    {
        if (widget->platformIndex >= 2)
            fillV32(widget->calibV32, names);
        else
            fillV21(widget->calibV21, names);
        const bool ok = widget->initWpcFromIq();
        settle();
        return ok;
    }

    std::unique_ptr<AwbWpcWidget> widget;
};

inline QVector<QPointF> cornersOf(Chart *chart, int region)
{
    QVector<QPointF> c;
    chart->regionCorners(region, c);
    return c;
}

// The names of a chart's visible legend markers, in legend order.
inline QStringList visibleLegend(Chart *chart)
{
    QStringList names;
    for (QtCharts::QLegendMarker *m : chart->legend()->markers())
        if (m->isVisible())
            names << m->label();
    return names;
}

} // namespace wpctest

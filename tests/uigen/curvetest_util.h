/*
 * Builds the setting shared by the curve editor tests and lets them observe what an editor does. A
 * fake main window loads the fixture, a generator is set on top of it, and editors are opened
 * through the same entry functions the application uses. Tests then compare the element's values,
 * the packets written and the prompts shown. A separate event filter counts repaints of a widget.
 */
#pragma once
// The curve editor tests' document: the curves fixture loaded into the services
// double, a generator, and the editors it opens.
#include "curveeditors.h"
#include "datachart.h"
#include "uigentest_util.h"

#include "iqelement.h"
#include "iqtest_util.h"

#include <QtCharts/QScatterSeries>
#include <QtCharts/QSplineSeries>

#include <QEvent>
#include <QObject>

#include <functional>
#include <memory>

namespace curvetest {

struct Curves
{
    iqtest::WorkDir dir;
    uigentest::FakeMainWindow fake;
    std::unique_ptr<UIGenerator> generator;

    // With loaded false the path names a file that does not exist, and the load is expected to
    // fail. Prompts raised by loading are cleared so that warnings() lists only what happens
    // afterwards.
    explicit Curves(bool loaded = true)
    {
        const QString iq = loaded ? uigentest::dataPath("curves/curves_iq.json") : dir.path("missing_iq.json");
        EXPECT_EQ(fake.load(uigentest::dataPath("curves/curves_ui.json"), iq), loaded);
        fake.prompts.clear();
        generator = std::make_unique<UIGenerator>(&fake);
        generator->pageLayout = fake.pageLayout;
        fake.setAutoWrite(true);
    }
    IQElement *element(const QString &path) const { return fake.iqDocument()->GetElement(path); }
    QVector<uint> values(const QString &path) const { return element(path)->uintArray(); }
    DrcCurveEditor *drc(const QString &path, const QString &alias = QStringLiteral("Drc"))
    {
        // A refused opening returns null, and the cast passes that null on to the test.
        return qobject_cast<DrcCurveEditor *>(curveeditors::openDrcEditor(generator.get(), path, alias));
    }
    GammaCurveEditor *gamma(const QString &path, const QString &alias = QStringLiteral("Gamma"))
    {
        return qobject_cast<GammaCurveEditor *>(
            curveeditors::openGammaEditor(generator.get(), path, alias, QStringLiteral("Edit Curve")));
    }
    // Board packets written so far.
    int packets() const { return fake.tcpWrites().size(); }
    QStringList warnings() const
    {
        QStringList out;
        for (const ScriptedPrompts::Shown &shown : fake.prompts.shown())
            out << shown.kind + ":" + shown.title + ":" + shown.text;
        return out;
    }
};

// Counts the paints of a widget and notes what each showed.
struct PaintWatch : QObject
{
    int paints = 0;
    std::function<void()> onPaint;

    explicit PaintWatch(QWidget *widget) { widget->installEventFilter(this); }
    bool eventFilter(QObject *, QEvent *event) override
    {
        // The filter runs before the widget handles the event, so onPaint sees the state about to
        // be drawn. Returning false lets the paint go ahead.
        if (event->type() == QEvent::Paint) {
            ++paints;
            if (onPaint)
                onPaint();
        }
        return false;
    }
};

} // namespace curvetest

// Trial program of the page generator, for looking at its pieces by hand and for
// smoke tests. Sub-commands:
//   uigen_trial flow --columns 1|2|3 --width W [--margin M] [--gap G] H...
//       one fixed-height box per H in a flow layout, arranged in that many columns;
//       prints "item <i> <x> <y> <w> <h>" per item, then "scroll <width> <height>".
//   uigen_trial show
//       a window with boxes in the three layouts, a slider, a spin box and a chart.
//   uigen_trial page --ui U --iq I [--scene N] --module PATH
//       generates PATH's page offscreen in the services test double and prints
//       {"cells": [...]} on stdout: per cell its kind, title, tag, visibility,
//       pages, combo texts and current indexes, and the builder requests it
//       received ({"slot", "args"}, nodes and views as their full path).
//       With --board 127.0.0.1:PORT [--auto-write on|off] the services double is
//       linked to a board (the fake board) first; then, in order, --set TAG=VALUE
//       sets the element by its type and writes it as a value control does,
//       --read TAG / --write TAG press READ / WRITE of the cell tagged TAG and wait
//       for the answer and rebuild / the packet. The page JSON comes last.
//       Then the user's steps, in order: --click TAG=TEXT (the radio button or combo
//       entry of that text), --spin TAG=VALUE (typed, Return), --line TAG=TEXT
//       (typed, Return), --open TAG (the row's sub-window button; waits for the
//       window), --paste TAG@R,C=TEXT (TEXT with \t and \n pasted at cell R,C of
//       the row's table). Each request entry carries "state" (the row as shown);
//       the document gains "boxes", "undo" and "windows" (open generated windows
//       with their requests).
//       Table steps (--cell, --lock, --show, --table-button; tabletrial.h) run
//       after those, array tables included (TAG the group's path, "+" and "-");
//       with them the document also has "state" (in-place tables
//       by tag) and "tableWindows" (open table-edit windows by tag).
//       Curve editors (no board needed): --curve TAG presses the "Edit Curve"
//       button of TAG; in the newest editor then --drc-spin K|ALPHA|P=VALUE and
//       --gamma-text coeff|offset=VALUE type a value and finish editing,
//       --drag I=Y hovers control point I, presses, moves to output Y and
//       releases, --export FILE / --import FILE answer the file dialog with FILE.
//       Open editors are listed under "windows", after the sub-windows.
#include "applicationeventfilter.h"
#include "curves/curveeditors.h"
#include "datachart.h"
#include "flowlayout.h"
#include "iq_test_paths.h"
#include "qdoubleslider.h"
#include "cells/cells.h"
#include "controls/controlrow.h"
#include "windowbases.h"
#include "iqelement.h"
#include "iqobject.h"
#include "walkrules.h"
#include "tabletrial.h"
#include "uigentest_util.h"

#include <QApplication>
#include <QButtonGroup>
#include <QClipboard>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QTableWidget>
#include <QTest>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QMouseEvent>
#include <QtCharts/QScatterSeries>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStackedWidget>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QtCharts/QLineSeries>
#include <QVBoxLayout>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <optional>

// LeakSanitizer calls this function by name at start-up to get its default options, hence the C
// linkage and the fixed name. In a build without the sanitizer it is an ordinary function that
// nobody calls.
extern "C" const char *__lsan_default_options()
{
    return iqtest_paths::lsan_options;
}

namespace {

// Returns 2, the exit code for a wrong command line, so that a caller can print and leave in one
// statement. Failures after parsing, such as a missing node or a failed step, end with 1 instead.
int usage(const char *message)
{
    std::fprintf(stderr,
                 "uigen_trial: %s\n"
                 "usage: uigen_trial flow --columns 1|2|3 --width W [--margin M] [--gap G] H...\n"
                 "       uigen_trial show\n"
                 "       uigen_trial page --ui U --iq I [--scene N] --module PATH\n"
                 "                        [--board 127.0.0.1:PORT [--auto-write on|off]\n"
                 "                         [--set TAG=VALUE]... [--read TAG]... [--write TAG]...]\n"
                 "                        [--cell TAG@R,C=TEXT] [--lock TAG@R,C] [--show TAG]\n"
                 "                        [--table-button TAG=add-row|remove-row|add-column|remove-column|+|-[@R,C]]\n",
                 message);
    return 2;
}

std::optional<int> number(const char *text, int minimum)
{
    // strtol by itself accepts "" as 0 and "12px" as 12; the tests on *text and *end refuse both.
    // The upper limit also catches the saturated value strtol gives on overflow and keeps the cast
    // to int exact.
    char *end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (!*text || *end || value < minimum || value > 1000000)
        return std::nullopt;
    return int(value);
}

int runFlow(int argc, char **argv)
{
    // Optional, so that a missing option can be told from a given one after the loop; margin and
    // gap have defaults instead.
    std::optional<int> columns, width;
    int margin = 0, gap = 6;
    QVector<int> heights;
    for (int i = 2; i < argc; ++i) {
        const bool hasValue = i + 1 < argc;
        // An option with a required value sets target, one with a default sets plain. An argument
        // that sets neither is read as a box height, so a misspelt option ends as "bad height".
        std::optional<int> *target = nullptr;
        int *plain = nullptr;
        int minimum = 0;
        if (!std::strcmp(argv[i], "--columns"))
            target = &columns, minimum = 1;
        else if (!std::strcmp(argv[i], "--width"))
            target = &width;
        else if (!std::strcmp(argv[i], "--margin"))
            plain = &margin;
        else if (!std::strcmp(argv[i], "--gap"))
            plain = &gap;
        if (target || plain) {
            if (!hasValue)
                return usage("missing value");
            // The ++i consumes the value, so the loop does not take it for a height on its next
            // turn.
            const std::optional<int> value = number(argv[++i], minimum);
            if (!value)
                return usage("bad number");
            if (target)
                *target = value;
            else
                *plain = *value;
            continue;
        }
        const std::optional<int> height = number(argv[i], 0);
        if (!height)
            return usage("bad height");
        heights.append(*height);
    }
    // The lower bound of 1 was already enforced by number(); only the upper bound is left to
    // check. Box heights may be absent altogether.
    if (!columns || *columns > 3 || !width)
        return usage("--columns 1|2|3 and --width are required");

    // The page lives on the stack and is the parent of the layout and the boxes, so they go with
    // it when the function returns.
    QWidget page;
    auto *layout = new FlowLayout(&page, margin, gap, gap);
    QList<QWidget *> boxes;
    for (int h : heights) {
        auto *box = new QWidget(&page);
        box->setFixedHeight(h);
        // Clears the box's own hidden flag. The page around it is never shown, so nothing appears
        // on a screen.
        box->show();
        layout->addWidget(box);
        boxes.append(box);
    }
    // Connected before changelayout, whose signal does the printing. No event loop runs in this
    // sub-command, so the handler has to be reached directly during that call; it reads the
    // geometry of the boxes as they are placed then.
    QObject::connect(layout, &FlowLayout::signalupdateScrollAreaSize, [&](int w, int h) {
        for (int i = 0; i < boxes.size(); ++i) {
            const QRect g = boxes[i]->geometry();
            std::printf("item %d %d %d %d %d\n", i, g.x(), g.y(), g.width(), g.height());
        }
        std::printf("scroll %d %d\n", w, h);
    });
    // The layout counts its arrangements from 0, as the button ids in runShow do: --columns 3
    // passes index 2.
    layout->changelayout(QRect(0, 0, *width, 0), *columns - 1);
    return 0;
}

QWidget *box(const QString &title, int height)
{
    // Created without a parent; the caller has to put the box into a layout.
    auto *group = new QGroupBox(title);
    group->setMinimumWidth(300);
    group->setFixedHeight(height);
    auto *layout = new QVBoxLayout(group);
    layout->addWidget(new QLabel(QStringLiteral("%1 px").arg(height)));
    return group;
}

QWidget *controlsBox()
{
    auto *group = new QGroupBox(QStringLiteral("Controls"));
    group->setMinimumWidth(300);
    group->setFixedHeight(420);
    auto *layout = new QVBoxLayout(group);
    auto *slider = new QDoubleSlider(group);
    auto *spin = new CDoubleSpinBox(group);
    slider->setDecimals(2);
    slider->setRange(0.0, 4.0);
    spin->setDecimals(2);
    spin->setRange(0.0, 4.0);
    spin->setSingleStep(0.1);
    // The slider moves the spin box at once, while the spin box moves the slider only when an edit
    // is finished. Half-typed numbers therefore leave the slider alone, and setting the spin box
    // from here does not start a loop, since setValue does not finish an edit.
    QObject::connect(slider, qOverload<double>(&QDoubleSlider::valueChanged), spin, [spin](double v) {
        spin->setValue(v);
    });
    QObject::connect(spin, &CDoubleSpinBox::editingFinished, slider, [slider, spin] {
        slider->setValue(spin->value(), true);
    });
    // Set after the connections are made, so that the spin box can follow to the same starting
    // value.
    slider->setValue(1.25);
    auto *combo = new QComboBox(group);
    combo->addItems({QStringLiteral("off"), QStringLiteral("on"), QStringLiteral("auto")});

    auto *chart = new DataChart(nullptr, {});
    chart->setAxisRange(0, 100, 0, 100);
    auto *series = new QtCharts::QLineSeries;
    // A parabola in 21 points from (0, 0) to (100, 100); x = 50 gives y = 25.
    for (int x = 0; x <= 100; x += 5)
        series->append(x, 100.0 * (x / 100.0) * (x / 100.0));
    // The series has to belong to the chart before the axes can be attached to it.
    chart->addSeries(series);
    series->attachAxis(chart->axisX);
    series->attachAxis(chart->axisY);
    chart->legend()->hide();
    auto *view = new DataChartView(chart, group);
    view->setMinimumHeight(250);

    auto *hint = new QLabel(QStringLiteral("The wheel over these scrolls the page; over the chart it zooms."));
    hint->setWordWrap(true);
    layout->addWidget(hint);
    layout->addWidget(slider);
    layout->addWidget(spin);
    layout->addWidget(combo);
    layout->addWidget(view);
    return group;
}

int runShow(QApplication &app)
{
    QWidget window;
    window.setWindowTitle(QStringLiteral("uigen_trial"));
    auto *top = new QVBoxLayout(&window);
    auto *buttons = new QHBoxLayout;
    auto *group = new QButtonGroup(&window);
    for (int i = 0; i < 3; ++i) {
        // The second placeholder makes the plural: i = 0 gives "1 column", i = 1 gives "2
        // columns".
        auto *button = new QPushButton(QStringLiteral("%1 column%2").arg(i + 1).arg(i ? "s" : ""));
        buttons->addWidget(button);
        // The id is the arrangement index that idClicked hands to changelayout below.
        group->addButton(button, i);
    }
    buttons->addStretch();
    top->addLayout(buttons);

    auto *scroll = new QScrollArea;
    // With a resizable widget the scroll area stretches contents to its own size but not below the
    // minimum size. The scroll range therefore comes from the minimum that the layout's signal
    // sets on contents.
    scroll->setWidgetResizable(true);
    auto *contents = new QWidget;
    auto *grid = new QGridLayout(contents);
    // The flow layout sits on this inner widget, and contents has a plain grid around it, so the
    // minimum size can be set on contents from outside the flow layout.
    auto *area = new QWidget(contents);
    grid->addWidget(area, 0, 0);
    scroll->setWidget(contents);
    top->addWidget(scroll);

    auto *layout = new FlowLayout(area, -1, -1, -1);
    layout->addWidget(controlsBox());
    const int heights[] = {120, 260, 90, 180, 150, 300, 80, 200};
    // The count comes from the array's size, so heights can be added or removed without touching
    // the loop.
    for (int i = 0; i < int(sizeof heights / sizeof *heights); ++i)
        layout->addWidget(box(QStringLiteral("Cell %1").arg(i + 1), heights[i]));
    QObject::connect(layout, &FlowLayout::signalupdateScrollAreaSize, contents,
                     [contents](int w, int h) { contents->setMinimumSize(w, h); });
    // The geometry is read at the time of the click, so a window resized in between is arranged at
    // its current size.
    QObject::connect(group, &QButtonGroup::idClicked, layout,
                     [layout, area](int index) { layout->changelayout(area->geometry(), index); });

    window.resize(1000, 700);
    window.show();
    return app.exec();
}

// The slot a builder signal reaches (the connection table's names).
QString slotOf(const QString &signal)
{
    // These five signals begin with a lower-case "signal" and their slots end in "Widget", so the
    // prefix rule below does not fit them. For the rest a leading "Signal" is cut:
    // "SignalAppendDataPushButtonForUIGamma" gives "AppendDataPushButtonForUIGamma". A name
    // without that prefix passes unchanged.
    static const QMap<QString, QString> tables = {
        {"signalAppendDataTable", "AppendDataTableWidget"},
        {"signalAppendCCMatrixTable", "AppendCCMatrixTableWidget"},
        {"signalAppendDataTableOneCombo", "AppendDataTableOneComboWidget"},
        {"signalAppendCCMatrixTableOneCombo", "AppendCCMatrixTableOneComboWidget"},
        {"signalAppendDataTableTwoCombo", "AppendDataTableTwoComboWidget"},
    };
    if (tables.contains(signal))
        return tables.value(signal);
    return signal.startsWith(QLatin1String("Signal")) ? signal.mid(6) : signal;
}

QJsonValue jsonArgument(const QByteArray &type, const QVariant &value)
{
    // Pointers are recorded as void *, so only the recorded type name tells what they point to. A
    // name beginning with "IQ" is read as an IQObject and shown by its path. Another pointer
    // becomes a fixed word, because its address would differ from run to run and make outputs hard
    // to compare.
    if (type.endsWith('*')) {
        void *p = value.value<void *>();
        if (!p)
            return QJsonValue::Null;
        if (type.startsWith("IQ"))
            return static_cast<IQObject *>(p)->fullPath;
        return QStringLiteral("pointer");
    }
    // Integers go out as double, which is how JSON numbers are held. A type without a case of its
    // own is written as its string conversion, which is empty if it has none.
    switch (value.userType()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Double:
        return value.toDouble();
    case QMetaType::QStringList:
        return QJsonArray::fromStringList(value.toStringList());
    default:
        return value.toString();
    }
}

QJsonArray comboTexts(const QComboBox *combo)
{
    QJsonArray texts;
    for (int i = 0; i < combo->count(); ++i)
        texts.append(combo->itemText(i));
    return texts;
}

// The row a value-control or button request built in target: the label field
// named by the request's label, on the request's item page for paged targets.
QWidget *rowOf(QWidget *target, const uigentest::SignalRecorder::Emission &e)
{
    // Value controls and buttons carry a label fourth; the cell tables do not.
    if (e.args.size() < 5 || e.types.value(3) != "QString")
        return nullptr;
    // In a request, argument 0 is the target, 1 the item page and 3 the label, which is also the
    // object name of the label field. The search is narrowed to one page first, because the same
    // label may occur on several pages.
    QWidget *root = controlrow::groupBoxOf(target);
    QStackedWidget *stack = root ? root->findChild<QStackedWidget *>(QStringLiteral("stackedWidget")) : nullptr;
    const int page = e.args[1].toInt();
    // A target without a stack, or a page number outside it, leaves the search on the whole group
    // box.
    if (stack && page >= 0 && page < stack->count())
        root = stack->widget(page);
    QLineEdit *label = root ? root->findChild<QLineEdit *>(e.args[3].toString()) : nullptr;
    // The label field's direct parent is the row, so the other widgets of the row can be found
    // from there.
    return label ? label->parentWidget() : nullptr;
}

// The row as a user sees it.
QJsonObject rowState(QWidget *row)
{
    // Keys are added only for widgets the row has, so a missing key says that the row has no such
    // part, or no checked radio button. "enabled" is the one key written in every case.
    QJsonObject state;
    const QList<QRadioButton *> radios = row->findChildren<QRadioButton *>();
    for (QRadioButton *radio : radios)
        if (radio->isChecked())
            state["checked"] = radio->text();
    if (auto *combo = row->findChild<QComboBox *>()) {
        state["entries"] = comboTexts(combo);
        state["current"] = combo->currentText();
    }
    if (auto *spin = row->findChild<QDoubleSpinBox *>()) {
        state["value"] = spin->value();
        state["minimum"] = spin->minimum();
        state["maximum"] = spin->maximum();
        state["decimals"] = spin->decimals();
    }
    // Asked for by name, because the row's label is a line edit too and an unnamed search could
    // return that one.
    if (auto *line = row->findChild<QLineEdit *>(QStringLiteral("dataLineEdit")))
        state["text"] = line->text();
    if (auto *button = row->findChild<QPushButton *>(QStringLiteral("pushButton")))
        state["button"] = button->text();
    if (auto *table = row->findChild<QTableWidget *>()) {
        QJsonArray rows;
        for (int r = 0; r < table->rowCount(); ++r) {
            QJsonArray cells;
            for (int c = 0; c < table->columnCount(); ++c)
                cells.append(table->item(r, c) ? table->item(r, c)->text() : QString());
            rows.append(cells);
        }
        state["cells"] = rows;
    }
    // Editing widgets enabled ("ro" 1 disables them); the label field is first.
    const QList<QWidget *> parts = row->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
    // A row with nothing beside its label counts as enabled. One disabled part is enough to turn
    // the whole row to false.
    bool enabled = true;
    for (int i = 1; i < parts.size(); ++i)
        enabled = enabled && parts.at(i)->isEnabled();
    state["enabled"] = enabled;
    return state;
}

QJsonObject describeCell(GeneratedCell *cell, const uigentest::SignalRecorder &recorder)
{
    QJsonObject out;
    out["title"] = cell->groupBox->title();
    out["tag"] = cell->widgetTag;
    // isHidden is the box's own flag; isVisible would also depend on the widgets around it.
    out["visible"] = !cell->groupBox->isHidden();
    // The two combo types are tried first; a cell that is neither is reported as a plain one,
    // without pages or combos.
    if (auto *one = qobject_cast<DataCellOneCombo *>(cell)) {
        out["kind"] = "CellOneCombo";
        out["pages"] = one->stackedWidget->count();
        out["combo1"] = comboTexts(one->comboBox);
        out["current1"] = one->comboBox->currentIndex();
    } else if (auto *two = qobject_cast<DataCellTwoCombo *>(cell)) {
        out["kind"] = "CellTwoCombo";
        out["pages"] = two->stackedWidget->count();
        out["combo1"] = comboTexts(two->comboBox_1);
        out["combo2"] = comboTexts(two->comboBox_2);
        out["current1"] = two->comboBox_1->currentIndex();
        out["current2"] = two->comboBox_2->currentIndex();
    } else {
        out["kind"] = "Cell";
    }
    QJsonArray requests;
    // The recorder holds the requests of the whole run, so those of this cell are picked by the
    // address in their first argument. The type is tested before the address is compared, and
    // value(0) copes with a request that has no arguments.
    for (const uigentest::SignalRecorder::Emission &e : recorder.emissions()) {
        if (e.types.value(0) != "QWidget*" || e.args.value(0).value<void *>() != cell)
            continue;
        // Starts at 1: argument 0 is the cell itself, which the entry already belongs to.
        QJsonArray args;
        for (int j = 1; j < e.args.size(); ++j)
            args.append(jsonArgument(e.types.value(j), e.args[j]));
        QJsonObject request{{"slot", slotOf(e.signal)}, {"args", args}};
        // The arguments date from the time of the request, while the state is read now, after the
        // steps have run. The two can differ when a step changed the row.
        if (QWidget *row = rowOf(cell, e))
            request["state"] = rowState(row);
        requests.append(request);
    }
    out["requests"] = requests;
    return out;
}

// One board step of the page sub-command, in command-line order.
struct BoardStep
{
    // The kind decides what the two strings hold. For Set, Read, Write and Curve tag is an element
    // or cell tag; for DrcSpin and GammaText it is the name of a field, for Drag the index of a
    // control point, and for Export and Import the file name.
    enum Kind { Set, Read, Write, Curve, DrcSpin, GammaText, Drag, Export, Import } kind;
    QString tag;
    QString value;
};

// Sets the element at tag from text by its type, as its value control would.
bool setByType(IQGroupFilter *document, const QString &tag, const QString &text)
{
    // An unknown tag and an array value are refused together, since the setters below take one
    // value each.
    IQElement *element = document->GetElement(tag);
    if (!element || walkrules::isArrayValue(element->jsonAttr)) {
        std::fprintf(stderr, "uigen_trial: %s is no single value\n", qPrintable(tag));
        return false;
    }
    const QString type = element->jsonAttr.type();
    bool ok = true;
    // Numbers are sorted out first; bool, string and enum are looked at only when the type is no
    // number.
    switch (walkrules::numberKind(type)) {
    case walkrules::NumberKind::Unsigned:
        // Qt's conversions return 0 and clear ok on text they cannot read, such as "-1" for
        // toUInt. The test after the switch turns that into a failed step, and runPage stops
        // there.
        element->setUIntValue(text.toUInt(&ok));
        break;
    case walkrules::NumberKind::Signed:
        element->setIntValue(text.toInt(&ok));
        break;
    case walkrules::NumberKind::Float:
        element->setDoubleValue(text.toDouble(&ok));
        break;
    case walkrules::NumberKind::None:
        if (type == QLatin1String("bool")) {
            // Just these four spellings count, in lower case; "True" or "yes" is a bad value
            // rather than false.
            ok = text == "0" || text == "1" || text == "true" || text == "false";
            element->setBoolValue(text == "1" || text == "true");
        } else if (type == QLatin1String("string") || type == QLatin1String("enum")) {
            element->setStringValue(text);
        } else {
            // A type that is none of the above has no setter here, so the step fails instead of
            // guessing one.
            ok = false;
        }
        break;
    }
    if (!ok)
        std::fprintf(stderr, "uigen_trial: bad value for %s: %s\n", qPrintable(tag), qPrintable(text));
    return ok;
}

GeneratedCell *cellTagged(FlowLayout *page, const QString &tag)
{
    // The loop does not stop at a match, so among cells with the same tag the last one in the
    // layout is returned. Items that are no generated cell give null and are passed over.
    GeneratedCell *found = nullptr;
    for (int i = 0; i < page->count(); ++i)
        if (GeneratedCell *cell = GeneratedCell::ofGroupBox(page->itemAt(i)->widget()))
            if (cell->groupBox->property("cellTagName").toString() == tag)
                found = cell;
    return found;
}

QPushButton *cellButton(GeneratedCell *cell, bool read)
{
    // The buttons are reached through the concrete cell type. A null cell fails all three casts,
    // as does an unlisted type, and gives null.
    if (auto *c = qobject_cast<DataCell *>(cell))
        return read ? c->pushButtonRead : c->pushButtonWrite;
    if (auto *c = qobject_cast<DataCellOneCombo *>(cell))
        return read ? c->pushButtonRead : c->pushButtonWrite;
    if (auto *c = qobject_cast<DataCellTwoCombo *>(cell))
        return read ? c->pushButtonRead : c->pushButtonWrite;
    return nullptr;
}

// The curve editor windows open now, oldest first.
QList<QWidget *> curveEditors()
{
    // Qt promises no order for its top-level widgets, so the editors are sorted by the
    // "trialOrder" number that runCurveStep puts on them. An editor without the number counts as 0
    // and sorts to the front.
    QList<QWidget *> out;
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (qobject_cast<DrcCurveEditor *>(top) || qobject_cast<GammaCurveEditor *>(top))
            out << top;
    }
    std::sort(out.begin(), out.end(), [](QWidget *a, QWidget *b) {
        return a->property("trialOrder").toInt() < b->property("trialOrder").toInt();
    });
    return out;
}

// The "Edit Curve" button of tag: the row its builder request put into its cell.
QPushButton *editCurveButton(const uigentest::SignalRecorder &recorder, const QString &tag)
{
    // The recorded requests are searched rather than the widgets, because a request names both the
    // tag (argument 2) and the label (argument 3) that leads to the row.
    for (const uigentest::SignalRecorder::Emission &e : recorder.emissions()) {
        // Compared by prefix, so a signal whose name continues after these words is accepted too.
        if (!e.signal.startsWith(QLatin1String("SignalAppendDataPushButtonForDrcCompressCurveUI")) &&
            !e.signal.startsWith(QLatin1String("SignalAppendDataPushButtonForUIGamma")))
            continue;
        if (e.args.value(2).toString() != tag)
            continue;
        auto *cell = static_cast<GeneratedCell *>(e.args.value(0).value<void *>());
        const QString label = e.args.value(3).toString();
        // More than one field in the cell can bear the label; the first one whose row also has a
        // push button is used.
        for (QLineEdit *edit : cell->groupBox->findChildren<QLineEdit *>(label)) {
            if (QWidget *row = edit->parentWidget())
                if (auto *button = row->findChild<QPushButton *>(QStringLiteral("pushButton")))
                    return button;
        }
    }
    return nullptr;
}

void sendMouse(QWidget *target, QEvent::Type type, const QPoint &pos, Qt::MouseButtons buttons)
{
    // A move has no button of its own, only those held down, which buttons carries; press and
    // release name the left button. sendEvent delivers at once, so the receiver has handled the
    // event when the call returns.
    QMouseEvent event(type, pos, target->mapToGlobal(pos), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

// Hover control point index, press on it, move to output y, release there.
bool dragControlPoint(QWidget *editor, int index, double y)
{
    QtCharts::QScatterSeries *points = nullptr;
    DataChartView *view = nullptr;
    // Series and view are found through the concrete editor type. Another widget leaves both null,
    // and the test below then returns false.
    if (auto *drc = qobject_cast<DrcCurveEditor *>(editor)) {
        points = drc->m_drcPointSeries;
        view = drc->chartView;
    } else if (auto *gamma = qobject_cast<GammaCurveEditor *>(editor)) {
        points = gamma->m_gammaPointSeries;
        view = gamma->chartView;
    }
    if (!points || index < 0 || index >= points->count())
        return false;
    // A copy, because the drag may change the point in the series while its old x is still needed.
    const QPointF point = points->at(index);
    // The hover is signalled by hand before the press, in the order in which a user's pointer
    // would cause it.
    emit points->hovered(point, true);
    QWidget *viewport = view->viewport();
    // Two conversions: from series values to a position in the chart, then to a pixel of the
    // viewport. The target keeps the point's x, so the drag is vertical. Pixels are whole numbers,
    // so the point may end slightly beside the y that was asked for.
    const QPoint from = view->mapFromScene(view->chart()->mapToPosition(point, points));
    const QPoint to = view->mapFromScene(view->chart()->mapToPosition(QPointF(point.x(), y), points));
    sendMouse(viewport, QEvent::MouseButtonPress, from, Qt::LeftButton);
    sendMouse(viewport, QEvent::MouseMove, to, Qt::LeftButton);
    // On release the state of the buttons is the one after the event, hence no button held.
    sendMouse(viewport, QEvent::MouseButtonRelease, to, Qt::NoButton);
    // The point is read from the series again, so the end of the hover reports where it is now.
    emit points->hovered(points->at(index), false);
    return true;
}

bool runCurveStep(uigentest::FakeMainWindow &fake, const uigentest::SignalRecorder &recorder, const BoardStep &step)
{
    // Static, so the count goes on over all --curve steps of the run and later editors get higher
    // numbers.
    static int order = 0;
    if (step.kind == BoardStep::Curve) {
        QPushButton *button = editCurveButton(recorder, step.tag);
        if (!button) {
            std::fprintf(stderr, "uigen_trial: no Edit Curve button for %s\n", qPrintable(step.tag));
            return false;
        }
        // Comparing with the list from before the click shows which editor is new. If the click
        // opens none, nothing is numbered and the newest editor remains the one it was.
        const QList<QWidget *> before = curveEditors();
        button->click();
        for (QWidget *editor : curveEditors()) {
            if (!before.contains(editor))
                editor->setProperty("trialOrder", ++order);
        }
        // Gives the new window time to handle its pending events before the next step uses it.
        uigentest::pumpFor(50);
        return true;
    }
    const QList<QWidget *> editors = curveEditors();
    // Null when no editor is open. Both casts then give null too, so the cases below break and end
    // at the common message.
    QWidget *editor = editors.isEmpty() ? nullptr : editors.last();
    auto *drc = qobject_cast<DrcCurveEditor *>(editor);
    auto *gamma = qobject_cast<GammaCurveEditor *>(editor);
    bool ok = true;
    switch (step.kind) {
    case BoardStep::DrcSpin: {
        // The letters are compared in upper case, so "alpha" works as well as "ALPHA"; the gamma
        // field names further down have to match exactly.
        const QString which = step.tag.toUpper();
        QDoubleSpinBox *spin = !drc ? nullptr
                               : which == "K"     ? drc->form.compressCoeffKSpin
                               : which == "ALPHA" ? drc->form.compressCoeffAlphaSpin
                               : which == "P"     ? drc->form.compressCoeffPSpin
                                                  : nullptr;
        const double value = step.value.toDouble(&ok);
        if (!spin || !ok)
            break;
        // setValue does not emit editingFinished, so the signal a user's Return would cause is
        // emitted by hand. A value outside the spin box's range is clamped by the box, not
        // refused.
        spin->setValue(value);
        emit spin->editingFinished();
        return true;
    }
    case BoardStep::GammaText: {
        QLineEdit *edit = !gamma ? nullptr
                          : step.tag == "coeff"  ? gamma->form.gammaCoeffLineEdit
                          : step.tag == "offset" ? gamma->form.offsetLineEdit
                                                 : nullptr;
        if (!edit)
            break;
        // As with the spin box, setText alone does not finish an edit. It also goes past a
        // validator, so the text arrives just as it was given.
        edit->setText(step.value);
        emit edit->editingFinished();
        return true;
    }
    case BoardStep::Drag: {
        // ok and yOk are kept apart so that a bad y does not hide a bad index. The range of the
        // index is left to dragControlPoint, which knows the number of points.
        const int index = step.tag.toInt(&ok);
        bool yOk = false;
        const double y = step.value.toDouble(&yOk);
        if (ok && yOk && editor && dragControlPoint(editor, index, y))
            return true;
        break;
    }
    case BoardStep::Export:
    case BoardStep::Import:
        if (!gamma)
            break;
        // The name has to be queued before the click, because the click opens the file dialog and
        // the test double answers it from the queue.
        fake.prompts.queueFileName(step.tag);
        (step.kind == BoardStep::Export ? gamma->form.exportToFileBtn : gamma->form.importToFileBtn)->click();
        return true;
    default:
        break;
    }
    // Each case that breaks ends here: wrong kind of editor, unknown field, unreadable number or
    // no editor at all.
    std::fprintf(stderr, "uigen_trial: cannot apply %s to the newest editor\n", qPrintable(step.tag));
    return false;
}

QJsonObject describeEditor(QWidget *editor, IQGroupFilter *document)
{
    QJsonObject out;
    out["title"] = editor->windowTitle();
    QString path;
    if (auto *drc = qobject_cast<DrcCurveEditor *>(editor)) {
        out["kind"] = "drc";
        out["status"] = drc->form.labelCurveState->text();
        out["K"] = drc->form.compressCoeffKSpin->value();
        out["Alpha"] = drc->form.compressCoeffAlphaSpin->value();
        out["P"] = drc->form.compressCoeffPSpin->value();
        path = drc->elementPath;
    } else if (auto *gamma = qobject_cast<GammaCurveEditor *>(editor)) {
        out["kind"] = "gamma";
        out["mode"] = gamma->form.combocurveControlPointNumber->currentText();
        path = gamma->elementPath;
    }
    QJsonObject edits;
    // Fields without a name are left out, and so are those Qt creates itself with a "qt_" name,
    // like the one inside a spin box.
    for (QLineEdit *edit : editor->findChildren<QLineEdit *>())
        if (!edit->objectName().isEmpty() && !edit->objectName().startsWith(QLatin1String("qt_")))
            edits[edit->objectName()] = edit->text();
    out["lineEdits"] = edits;
    out["path"] = path;
    QJsonArray values;
    // The values come from the document, not from the window, so they show whether an edit has got
    // that far. A path without an element leaves the list empty.
    if (IQElement *element = document->GetElement(path))
        for (uint v : element->uintArray())
            values.append(double(v));
    out["values"] = values;
    return out;
}

bool runBoardStep(uigentest::FakeMainWindow &fake, UIGenerator &generator, const BoardStep &step)
{
    if (step.kind == BoardStep::Set) {
        // Counted before the write, so that a packet sent immediately is noticed too.
        const int before = fake.tcpWrites().size();
        if (!setByType(fake.iqDocument(), step.tag, step.value))
            return false;
        // Called once the value is in the document, since it is handed the tag alone.
        generator.AutoWriteParam(step.tag);
        // The outcome of the wait is ignored on purpose: without auto-write no packet has to
        // follow, and the step then ends after 200 ms as a success.
        uigentest::pumpUntil([&] { return fake.tcpWrites().size() > before; }, 200);
        return true;
    }
    GeneratedCell *cell = cellTagged(fake.pageLayout, step.tag);
    QPushButton *button = cell ? cellButton(cell, step.kind == BoardStep::Read) : nullptr;
    if (!button) {
        std::fprintf(stderr, "uigen_trial: no cell tagged %s\n", qPrintable(step.tag));
        return false;
    }
    const int before = fake.tcpWrites().size();
    // A QPointer turns null when its object is deleted, and that is how the replacement of the
    // cell is noticed.
    QPointer<GeneratedCell> old = cell;
    button->click();
    // A read is over when the old cell is gone and the generator is idle; the first condition
    // alone would hold while the new cell is still being built. A write is over when there are
    // more packets than before. Each waits up to ten seconds and fails after that.
    const bool done = step.kind == BoardStep::Read
                          ? uigentest::pumpUntil([&] { return old.isNull() && !generator.isGenerating(); }, 10000)
                          : uigentest::pumpUntil([&] { return fake.tcpWrites().size() > before; }, 10000);
    if (!done)
        std::fprintf(stderr, "uigen_trial: %s %s got no %s\n", step.kind == BoardStep::Read ? "--read" : "--write",
                     qPrintable(step.tag), step.kind == BoardStep::Read ? "answer and rebuild" : "packet");
    return done;
}

// One user step of the page sub-command, after the board steps.
struct UserStep
{
    // Only Paste uses row and column, counted from 0; the other kinds leave them at 0. For Open
    // the value is empty.
    enum Kind { Click, Spin, Line, Open, Paste } kind;
    QString tag;
    QString value;
    int row = 0, column = 0;
};

// The row of the latest request for tag whose target is still open.
QWidget *rowForTag(UIGenerator &generator, const uigentest::SignalRecorder &recorder, const QString &tag)
{
    const QList<uigentest::SignalRecorder::Emission> all = recorder.emissions();
    // Goes backwards, because a tag can have been requested several times, for instance before and
    // after a rebuild, and the latest row is the one in use.
    for (int i = all.size() - 1; i >= 0; --i) {
        const auto &e = all.at(i);
        if (e.types.value(0) != "QWidget*" || e.args.value(2).toString() != tag)
            continue;
        auto *target = static_cast<QWidget *>(e.args[0].value<void *>());
        // A recorded target may have been closed or replaced since. The generator is asked about
        // the address before rowOf looks into the widget, so this order has to stay.
        if (!generator.isLiveTarget(target))
            continue;
        if (QWidget *row = rowOf(target, e))
            return row;
    }
    return nullptr;
}

QList<SubWindowBase *> openWindows()
{
    // The visible window is the subWindow member, not the object itself, so all widgets are
    // searched rather than the top-level ones. Qt promises no order for that list, so the order of
    // the result is not fixed.
    QList<SubWindowBase *> out;
    for (QWidget *w : QApplication::allWidgets())
        if (auto *win = qobject_cast<SubWindowBase *>(w))
            if (win->subWindow && win->subWindow->isVisible())
                out.append(win);
    return out;
}

QString unescaped(QString text)
{
    // A shell passes backslash and t as two characters; here they become a real tab, and backslash
    // and n a line break. The text a\tb\nc thus becomes two lines, the first with two cells.
    return text.replace(QLatin1String("\\t"), QLatin1String("\t")).replace(QLatin1String("\\n"), QLatin1String("\n"));
}

bool runUserStep(UIGenerator &generator, const uigentest::SignalRecorder &recorder, const UserStep &step)
{
    QWidget *row = rowForTag(generator, recorder, step.tag);
    if (!row) {
        std::fprintf(stderr, "uigen_trial: no row for %s\n", qPrintable(step.tag));
        return false;
    }
    // Prints and returns false, so that a case can give up in one statement.
    auto fail = [&](const char *what) {
        std::fprintf(stderr, "uigen_trial: %s %s\n", what, qPrintable(step.tag));
        return false;
    };
    switch (step.kind) {
    case UserStep::Click: {
        // Radio buttons are tried first, by their exact text; the combo box is asked only when
        // none of them matches.
        for (QRadioButton *radio : row->findChildren<QRadioButton *>())
            if (radio->text() == step.value) {
                // click() also emits clicked, which setChecked would not, so handlers of that
                // signal run as for a user.
                radio->click();
                return true;
            }
        auto *combo = row->findChild<QComboBox *>();
        // -1 stands both for a row without a combo box and for a text that is none of its entries.
        const int index = combo ? combo->findText(step.value) : -1;
        if (index < 0)
            return fail("no such choice on");
        // Choosing the entry that is already current is a success, though the box then emits no
        // change signal.
        combo->setCurrentIndex(index);
        return true;
    }
    case UserStep::Spin:
    case UserStep::Line: {
        // The cast gives both branches one pointer type. The line edit is asked for by name, since
        // the row's label is a line edit as well.
        QWidget *field = step.kind == UserStep::Spin
                             ? static_cast<QWidget *>(row->findChild<QDoubleSpinBox *>())
                             : row->findChild<QLineEdit *>(QStringLiteral("dataLineEdit"));
        if (!field)
            return fail("no field on");
        // Selecting the old content makes the typed text replace it; otherwise "5" typed into "10"
        // would be added to the digits there.
        if (auto *spin = qobject_cast<QDoubleSpinBox *>(field))
            spin->selectAll();
        else
            static_cast<QLineEdit *>(field)->selectAll();
        // Sent as key events, so the field's own input checks apply as they do for a user, and
        // Return finishes the edit.
        QTest::keyClicks(field, step.value);
        QTest::keyClick(field, Qt::Key_Return);
        uigentest::pumpFor(50);
        return true;
    }
    case UserStep::Open: {
        auto *button = row->findChild<QPushButton *>(QStringLiteral("pushButton"));
        if (!button)
            return fail("no button on");
        button->click();
        // A new window, with all its rows; or the open one, raised at once.
        uigentest::settleSubWindows(5000);
        return true;
    }
    case UserStep::Paste: {
        auto *table = row->findChild<QTableWidget *>();
        if (!table)
            return fail("no table on");
        // The clipboard is filled first, because the key press below is what makes the table read
        // it.
        QApplication::clipboard()->setText(unescaped(step.value));
        table->setFocus();
        // Moves the current cell without touching the selection, so the paste starts at this cell
        // while a selection already there stays.
        table->setCurrentCell(step.row, step.column, QItemSelectionModel::NoUpdate);
        QTest::keyClick(table, Qt::Key_V, Qt::ControlModifier);
        uigentest::pumpFor(50);
        return true;
    }
    }
    return false;
}

QJsonObject describeWindow(SubWindowBase *window, const uigentest::SignalRecorder &recorder,
                           MainWindowServices &services)
{
    QJsonObject out;
    const QString title = window->subWindow->windowTitle();
    out["title"] = title;
    // The title serves as the tag until the services are found to have recorded this window under
    // another key.
    QString tag = title;
    // The map is searched by window handle. Null entries are skipped, since a window that has no
    // native handle yet would otherwise match them.
    for (auto it = services.openedWindows().cbegin(); it != services.openedWindows().cend(); ++it)
        if (it.value() && it.value() == window->subWindow->windowHandle())
            tag = it.key();
    out["tag"] = tag;
    // True when the handle led to a key other than the title, or when the title itself is a key.
    out["recorded"] = tag != title || services.openedWindows().contains(title);
    QJsonArray requests;
    for (const uigentest::SignalRecorder::Emission &e : recorder.emissions()) {
        // Only requests whose target is this window object belong to it, as with the cells of the
        // page.
        if (e.types.value(0) != "QWidget*" || e.args.value(0).value<void *>() != window)
            continue;
        QJsonArray args;
        for (int j = 1; j < e.args.size(); ++j)
            args.append(jsonArgument(e.types.value(j), e.args[j]));
        QJsonObject request{{"slot", slotOf(e.signal)}, {"args", args}};
        if (QWidget *row = rowOf(window, e))
            request["state"] = rowState(row);
        requests.append(request);
    }
    out["requests"] = requests;
    return out;
}

// "127.0.0.1:PORT": the board is only ever looked for on this machine.
std::optional<quint16> boardPort(const QString &address)
{
    const QString prefix = QStringLiteral("127.0.0.1:");
    if (!address.startsWith(prefix))
        return std::nullopt;
    bool ok = false;
    const uint port = address.mid(prefix.size()).toUInt(&ok);
    if (!ok || port == 0 || port > 65535)
        return std::nullopt;
    return quint16(port);
}

int runPage(int argc, char **argv)
{
    // The options go into three lists that run one after the other: board and curve steps, user
    // steps, table steps. Order on the command line counts only within a list, so a --click
    // written before a --set still runs after it.
    QString ui, iq, module, board;
    int scene = 0;
    bool autoWrite = true;
    QList<BoardStep> steps;
    QList<tabletrial::Step> tableSteps;
    QList<UserStep> userSteps;
    for (int i = 2; i < argc; ++i) {
        // Each option of this sub-command takes exactly one value, so it is fetched up front, and
        // the ++i at the end of the loop steps over it.
        if (i + 1 >= argc)
            return usage("missing value");
        const QString value = QString::fromLocal8Bit(argv[i + 1]);
        if (!std::strcmp(argv[i], "--ui"))
            ui = value;
        else if (!std::strcmp(argv[i], "--iq"))
            iq = value;
        else if (!std::strcmp(argv[i], "--module"))
            module = value;
        else if (!std::strcmp(argv[i], "--scene")) {
            const std::optional<int> n = number(argv[i + 1], 0);
            if (!n)
                return usage("bad scene index");
            scene = *n;
        } else if (!std::strcmp(argv[i], "--board"))
            board = value;
        else if (!std::strcmp(argv[i], "--auto-write")) {
            if (value != "on" && value != "off")
                return usage("--auto-write takes on or off");
            autoWrite = value == "on";
        } else if (!std::strcmp(argv[i], "--set")) {
            const int eq = value.indexOf('=');
            // Refuses both a missing '=' and an empty tag. The value may be empty and may hold
            // further '=' characters, as only the first one splits.
            if (eq <= 0)
                return usage("--set takes TAG=VALUE");
            steps.append({BoardStep::Set, value.left(eq), value.mid(eq + 1)});
        } else if (!std::strcmp(argv[i], "--read"))
            steps.append({BoardStep::Read, value, QString()});
        else if (!std::strcmp(argv[i], "--write"))
            steps.append({BoardStep::Write, value, QString()});
        else if (!std::strcmp(argv[i], "--curve"))
            steps.append({BoardStep::Curve, value, QString()});
        else if (!std::strcmp(argv[i], "--export"))
            steps.append({BoardStep::Export, value, QString()});
        else if (!std::strcmp(argv[i], "--import"))
            steps.append({BoardStep::Import, value, QString()});
        else if (!std::strcmp(argv[i], "--drc-spin") || !std::strcmp(argv[i], "--gamma-text") ||
                 !std::strcmp(argv[i], "--drag")) {
            const int eq = value.indexOf('=');
            if (eq <= 0)
                return usage("--drc-spin, --gamma-text and --drag take NAME=VALUE");
            const BoardStep::Kind kind = !std::strcmp(argv[i], "--drc-spin")     ? BoardStep::DrcSpin
                                         : !std::strcmp(argv[i], "--gamma-text") ? BoardStep::GammaText
                                                                                 : BoardStep::Drag;
            steps.append({kind, value.left(eq), value.mid(eq + 1)});
        }
        else if (!std::strcmp(argv[i], "--click") || !std::strcmp(argv[i], "--spin") ||
                 !std::strcmp(argv[i], "--line")) {
            const int eq = value.indexOf('=');
            if (eq <= 0)
                return usage("--click, --spin and --line take TAG=VALUE");
            const UserStep::Kind kind = !std::strcmp(argv[i], "--click")  ? UserStep::Click
                                        : !std::strcmp(argv[i], "--spin") ? UserStep::Spin
                                                                          : UserStep::Line;
            userSteps.append({kind, value.left(eq), value.mid(eq + 1)});
        } else if (!std::strcmp(argv[i], "--open"))
            userSteps.append({UserStep::Open, value, QString()});
        else if (!std::strcmp(argv[i], "--paste")) {
            const int at = value.indexOf('@');
            // The '=' is looked for from the '@' onwards, so one inside the tag does no harm. In
            // "T@1,2=a" the '@' is at 1 and the '=' at 5, which leaves "1,2" to be split into row
            // 1 and column 2.
            const int eq = value.indexOf('=', at);
            const QStringList cell = at > 0 && eq > at ? value.mid(at + 1, eq - at - 1).split(',') : QStringList();
            bool rowOk = false, columnOk = false;
            // value() gives an empty string for a missing part, so a short list fails in the test
            // below instead of being read past its end.
            const int r = cell.value(0).toInt(&rowOk);
            const int c = cell.value(1).toInt(&columnOk);
            if (cell.size() != 2 || !rowOk || !columnOk || r < 0 || c < 0)
                return usage("--paste takes TAG@R,C=TEXT");
            userSteps.append({UserStep::Paste, value.left(at), value.mid(eq + 1), r, c});
        } else {
            QString error;
            // What is not known here may still be a table step. False means an unknown option;
            // true with an error text means a known one with a malformed value.
            if (!tabletrial::parseStep(argv[i], value, tableSteps, error))
                return usage("unknown option");
            if (!error.isEmpty())
                return usage(qPrintable(error));
        }
        ++i;
    }
    if (ui.isEmpty() || iq.isEmpty() || module.isEmpty())
        return usage("--ui, --iq and --module are required");
    // Curve steps are left out of this test, since they work on the page alone and need no board.
    const bool boardSteps = std::any_of(steps.begin(), steps.end(), [](const BoardStep &step) {
        return step.kind == BoardStep::Set || step.kind == BoardStep::Read || step.kind == BoardStep::Write;
    });
    if (boardSteps && board.isEmpty())
        return usage("--set, --read and --write need --board");
    std::optional<quint16> port;
    // The assignment is meant: port is filled when an address was given and stays empty otherwise,
    // which later skips the connection.
    if (!board.isEmpty() && !(port = boardPort(board)))
        return usage("--board takes 127.0.0.1:PORT");

    // Locals are destroyed in reverse order, so the services double outlives the generator that
    // uses it, and the generator outlives its recorder.
    uigentest::FakeMainWindow fake;
    if (!fake.load(ui, iq, scene)) {
        std::fprintf(stderr, "uigen_trial: could not load %s with %s\n", qPrintable(ui), qPrintable(iq));
        return 1;
    }
    IQObject *group = fake.iqDocument()->FindObject(module);
    if (!group) {
        std::fprintf(stderr, "uigen_trial: no node %s\n", qPrintable(module));
        return 1;
    }
    // The board is linked before the page is generated. Without --board the && stops at the empty
    // port and no connection is tried.
    if (port && !fake.connectBoard(*port)) {
        std::fprintf(stderr, "uigen_trial: no board at %s\n", qPrintable(board));
        return 1;
    }
    fake.setAutoWrite(autoWrite);
    UIGenerator generator(&fake);
    // The generator fills the layout of the services double, the same one that the steps and the
    // final report go through.
    generator.pageLayout = fake.pageLayout;
    fake.setReplyGenerator(&generator);
    // Attached before generation starts, because requests sent earlier would be missing from the
    // report and from the look-up of rows.
    uigentest::SignalRecorder recorder(&generator);
    bool finished = false;
    // Connected before the start as well, so a page that finishes immediately is not missed.
    QObject::connect(&generator, &UIGenerator::generationFinished, [&] { finished = true; });
    generator.GenerateGroupUI(group);
    // Events have to be pumped while waiting, since app.exec() is never called for this
    // sub-command. The limit is one minute.
    if (!uigentest::pumpUntil([&] { return finished; }, 60000)) {
        std::fprintf(stderr, "uigen_trial: the page did not finish\n");
        return 1;
    }
    // The first failing step ends the run with 1 and no JSON is printed, so a caller never gets a
    // document of a half-finished sequence.
    for (const BoardStep &step : steps) {
        const bool curveStep = step.kind != BoardStep::Set && step.kind != BoardStep::Read &&
                               step.kind != BoardStep::Write;
        if (!(curveStep ? runCurveStep(fake, recorder, step) : runBoardStep(fake, generator, step)))
            return 1;
    }
    for (const UserStep &step : userSteps)
        if (!runUserStep(generator, recorder, step))
            return 1;
    for (const tabletrial::Step &step : tableSteps)
        if (!tabletrial::runStep(fake, generator, step))
            return 1;
    // Lets the events left by the last step be handled before the widgets are read.
    uigentest::pumpFor(50);
    QJsonArray cells;
    // Read from the layout only now, so cells that a --read has replaced are described in their
    // new form.
    for (int i = 0; i < fake.pageLayout->count(); ++i)
        if (GeneratedCell *cell = GeneratedCell::ofGroupBox(fake.pageLayout->itemAt(i)->widget()))
            cells.append(describeCell(cell, recorder));
    QJsonArray boxes;
    // The message boxes the double recorded during the run, in place of dialogs that would wait
    // for a user.
    for (const ScriptedPrompts::Shown &shown : fake.prompts.shown())
        boxes.append(QJsonObject{{"kind", shown.kind}, {"title", shown.title}, {"text", shown.text}});
    QJsonArray windows;
    for (SubWindowBase *window : openWindows())
        windows.append(describeWindow(window, recorder, fake));
    for (QWidget *editor : curveEditors())
        windows.append(describeEditor(editor, fake.iqDocument()));
    QJsonObject document{{"cells", cells},
                         {"boxes", boxes},
                         {"undo", fake.iqDocument()->undoPatches.size()},
                         {"windows", windows}};
    // Added only when table steps were given, so that other runs print the document without these
    // two keys.
    if (!tableSteps.isEmpty()) {
        document["state"] = tabletrial::tableStates(fake);
        document["tableWindows"] = tabletrial::openWindows(fake, generator);
    }
    const QByteArray json = QJsonDocument(document).toJson(QJsonDocument::Indented);
    // The failure messages above go to stderr and do not mix with the JSON on stdout.
    std::fwrite(json.constData(), 1, size_t(json.size()), stdout);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2)
        return usage("no sub-command");
    // Worked out before the QApplication exists, because its constructor picks the platform plugin
    // and a later change of the variable would have no effect. A value already set by the caller
    // is kept.
    const bool flow = !std::strcmp(argv[1], "flow");
    const bool page = !std::strcmp(argv[1], "page");
    // The layout and page sub-commands are console commands: no display needed.
    if ((flow || page) && !std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // The constructor takes the options Qt itself knows, such as -style, out of argc and argv, so
    // the sub-commands parse what is left.
    QApplication app(argc, argv);
    ApplicationEventFilter filter;
    // A filter on the application object sees events before their receivers do, in all three
    // sub-commands. It is declared after app and so destroyed before it.
    app.installEventFilter(&filter);
    if (flow)
        return runFlow(argc, argv);
    if (page)
        return runPage(argc, argv);
    // Of the three sub-commands only this one enters the event loop, so it alone is handed the
    // application object.
    if (!std::strcmp(argv[1], "show"))
        return runShow(app);
    return usage("unknown sub-command");
}

// The value controls: True/False radio buttons, enum combo boxes, spin box with a
// following slider, and line edits, each for plain, one-combo and two-combo targets.
#include "uigenerator.h"

#include "bounds.h"
#include "controlrow.h"
#include "generatortrace.h"
#include "iqelement.h"
#include "iqgroupfilter.h"
#include "mainwindowservices.h"
#include "qdoubleslider.h"

#include <QComboBox>
#include <QDebug>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QRadioButton>

#include <memory>

namespace {

// The same number sets a row's height in makeRow and the amount the group box grows by in
// placeAndGrow, so changing it here keeps the two in step.
constexpr int kRowHeight = 33;
// The spin box's widest: QDoubleSpinBox sizes itself by its range's text, which
// for ±DBL_MAX is thousands of pixels.
constexpr int kSpinMaximumWidth = 200;

QFont rowFont()
{
    return QFont(QStringLiteral("Arial"), 10);
}

// Looks the element up by its tag on every call, so the handlers below keep a tag and no pointer
// into the document. The result is null when there is no main window, no document or no element,
// and callers must test for it.
IQElement *elementOf(UIGenerator *g, const QString &widgetTag)
{
    IQGroupFilter *document = g->mainWindow ? g->mainWindow->iqDocument() : nullptr;
    return document ? document->GetElement(widgetTag) : nullptr;
}

using controlrow::OneCombo;
using controlrow::Plain;
using controlrow::TwoCombo;

// Where a slot's row goes: a target of the kind the slot accepts, its item page
// (with the item entry indexStr on one-combo targets), and whether the group
// box grows by the row (not on two-combo cells).
struct Place
{
    // The slot's pDataCell, unchanged. Nothing here checks it; nodeToBuild hands it to rowNode
    // before it is used for building.
    QWidget *target;
    int stackWidgetIdx;
    controlrow::TargetKind kind;
    // Set by oneComboPlace alone; the other two builders leave it as a null QString, and
    // placeAndGrow passes it on to placeRow in either case.
    QString indexStr;
    bool grows;
};

Place plainPlace(QWidget *target, int stackWidgetIdx) { return {target, stackWidgetIdx, Plain, QString(), true}; }
Place oneComboPlace(QWidget *target, int stackWidgetIdx, const QString &indexStr)
{
    return {target, stackWidgetIdx, OneCombo, indexStr, true};
}
Place twoComboPlace(QWidget *target, int stackWidgetIdx)
{
    return {target, stackWidgetIdx, TwoCombo, QString(), false};
}

// The slot's checks (controlrow::rowNode): the element to build a row for, or null.
const IQObject *nodeToBuild(UIGenerator *g, const char *slot, const Place &place, const QString &widgetTag)
{
    // Each row builder calls this before it creates a widget, so returning on null leaves nothing
    // half built.
    return controlrow::rowNode(g, place.target, slot, place.kind, widgetTag, false);
}

// The row is placed and the group box grown; false when there was no place.
bool placeAndGrow(const Place &place, QWidget *row, bool grows)
{
    // Placing comes first: if it fails, the group box keeps its height and the caller stops before
    // it connects handlers.
    if (!controlrow::placeRow(place.target, row, place.stackWidgetIdx, place.indexStr))
        return false;
    // The flag is a separate argument, not read from place, because the spin row passes true where
    // place.grows may be false.
    if (grows)
        controlrow::growGroupBox(place.target, kRowHeight);
    return true;
}

// A control's commit: the debug line "<tag>:<shown>", then set writes the
// value into the element, and the auto write follows.
template <typename Set>
void commit(UIGenerator *g, const QString &widgetTag, const QString &shown, Set set)
{
    // Printed before the lookup, so the line appears even when the element is not found and
    // nothing is written.
    qDebug().noquote() << widgetTag + ":" + shown;
    // A missing element ends the commit quietly: neither set nor the auto write runs.
    IQElement *element = elementOf(g, widgetTag);
    if (!element)
        return;
    set(element);
    // Must stay after set, so that the element already holds the new value when the auto write is
    // called.
    g->AutoWriteParam(widgetTag);
}

// Builds a label and two radio buttons, True at index 0 and False at index 1. Both buttons have
// the row as parent, and Qt makes radio buttons with the same parent exclude one another, so no
// button group is needed.
void appendBoolRow(UIGenerator *g, const char *slot, const Place &place, const QString &widgetTag,
                   const QString &labelStr, bool isEnabled)
{
    const IQObject *node = nodeToBuild(g, slot, place, widgetTag);
    if (!node)
        return;
    QWidget *row = controlrow::makeRow(place.target, "layoutWidget_3", 30, 50, 433, kRowHeight);
    QHBoxLayout *layout = controlrow::rowLayout(row);
    layout->addWidget(controlrow::makeLabelField(row, labelStr));
    QRadioButton *buttons[2];
    const char *names[2] = {"radioButton_1", "radioButton_2"};
    const char *texts[2] = {"True", "False"};
    for (int i = 0; i < 2; ++i) {
        buttons[i] = new QRadioButton(row);
        buttons[i]->setObjectName(QString::fromLatin1(names[i]));
        buttons[i]->setText(QString::fromLatin1(texts[i]));
        buttons[i]->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        buttons[i]->setFont(rowFont());
        layout->addWidget(buttons[i]);
    }
    // The label takes two shares of the width and each button one. The indexes follow the order of
    // the addWidget calls, so a widget inserted earlier would shift them.
    layout->setStretch(0, 2);
    layout->setStretch(1, 1);
    layout->setStretch(2, 1);
    (isEnabled ? buttons[0] : buttons[1])->setChecked(true);
    // A row without a place gets no handlers, so this return must stay ahead of the connect calls.
    if (!placeAndGrow(place, row, place.grows))
        return;
    if (node->jsonAttr.readOnly) {
        buttons[0]->setEnabled(false);
        buttons[1]->setEnabled(false);
    }
    // clicked comes from the user's action and not from setChecked, so the initial state set above
    // is not committed. It also keeps one choice to one commit: toggled would fire for the button
    // switched off as well as for the one switched on.
    for (int i = 0; i < 2; ++i) {
        // Button 0 commits true and logs 1; button 1 commits false and logs 0.
        const bool value = i == 0;
        // The value and the tag are captured by copy because the loop variable and the parameters
        // are gone when the click arrives. With g as context object, Qt drops the connection when
        // the generator is destroyed.
        QObject::connect(buttons[i], &QRadioButton::clicked, g, [g, widgetTag, value] {
            commit(g, widgetTag, QString::number(value ? 1 : 0), [value](IQElement *e) { e->setBoolValue(value); });
        });
    }
}

// Builds a label and a combo box filled from texts. What is committed is the text of the chosen
// entry, not its index, so the entries must be spelled as the element is to store them.
void appendComboRow(UIGenerator *g, const char *slot, const Place &place, const QString &widgetTag,
                    const QString &labelStr, const QStringList &texts, int currentIdx)
{
    const IQObject *node = nodeToBuild(g, slot, place, widgetTag);
    if (!node)
        return;
    QWidget *row = controlrow::makeRow(place.target, "layoutWidget_2", 40, 50, 431, kRowHeight);
    QHBoxLayout *layout = controlrow::rowLayout(row);
    layout->addWidget(controlrow::makeLabelField(row, labelStr));
    auto *combo = new QComboBox(row);
    combo->setObjectName(QStringLiteral("comboBox"));
    combo->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    combo->setFont(rowFont());
    // The box takes no keyboard focus, neither by Tab nor by a click.
    combo->setFocusPolicy(Qt::NoFocus);
    // The box takes its width from its contents when first shown, which is why the entries are
    // added while the row is being built.
    combo->setSizeAdjustPolicy(QComboBox::AdjustToContentsOnFirstShow);
    layout->addWidget(combo);
    layout->setStretch(0, 1);
    layout->setStretch(1, 1);
    combo->clear();
    combo->addItems(texts);
    // Done before the connect below, because currentIndexChanged also fires for changes made by
    // code, and the initial selection would otherwise be written back. An index of -1 leaves no
    // entry selected and the tooltip empty.
    combo->setCurrentIndex(currentIdx);
    combo->setToolTip(combo->currentText());
    // Gives each entry in the open list its own text as tooltip, so one too long for the list can
    // still be read. The tooltip set above belongs to the closed box and is renewed by the
    // handler.
    for (int i = 0; i < combo->count(); ++i)
        combo->setItemData(i, combo->itemText(i), Qt::ToolTipRole);
    if (!placeAndGrow(place, row, place.grows))
        return;
    if (node->jsonAttr.readOnly)
        combo->setEnabled(false);
    // The overload is named because Qt 5 has this signal for both int and QString. The index
    // itself goes unused, as the handler reads the current text. The raw combo pointer is valid
    // there because the combo is the sender.
    QObject::connect(combo, qOverload<int>(&QComboBox::currentIndexChanged), g, [g, widgetTag, combo](int) {
        const QString text = combo->currentText();
        combo->setToolTip(text);
        commit(g, widgetTag, text, [text](IQElement *e) { e->setStringValue(text); });
    });
}

// Writes v into the element as dataType says, through 64-bit and within range.
void writeNumber(IQElement *element, const QString &dataType, const bounds::Range &range, double v)
{
    // The result is held in 64 bits until it has been bounded, since converting a negative or too
    // large number straight to uint would change it. A held value of -5 is stored as 0, and
    // 5000000000 as 4294967295.
    if (dataType == QLatin1String("uint")) {
        const qint64 x = bounds::holdInteger(range, v);
        element->setUIntValue(uint(qBound<qint64>(0, x, UINT32_MAX)));
    } else if (dataType == QLatin1String("int")) {
        const qint64 x = bounds::holdInteger(range, v);
        // Bounds to the 32-bit range before the cast: 3000000000 is stored as 2147483647.
        element->setIntValue(int(qBound<qint64>(INT32_MIN, x, INT32_MAX)));
    } else if (dataType == QLatin1String("double")) {
        // range is not applied here; v comes from the spin box, which setRange already confines. A
        // dataType other than these three leaves the element unchanged.
        element->setDoubleValue(v);
    }
}

// Builds a label, a spin box and a slider. The slider feeds the spin box, and both commit paths
// read the value from the spin box, so what is written has been rounded and clamped by it. The two
// paths share one record of the last shown value.
void appendSpinRow(UIGenerator *g, const char *slot, const Place &place, const QString &widgetTag,
                   const QString &labelStr, double spinValue, double slideValue, double minValue, double maxValue,
                   int digit, const QString &dataType)
{
    const IQObject *node = nodeToBuild(g, slot, place, widgetTag);
    if (!node)
        return;
    QWidget *row = controlrow::makeRow(place.target, "layoutWidget", 40, 50, 491, kRowHeight);
    QHBoxLayout *layout = controlrow::rowLayout(row);
    layout->addWidget(controlrow::makeLabelField(row, labelStr));
    auto *spin = new CDoubleSpinBox(row);
    spin->setObjectName(QStringLiteral("doubleSpinBox"));
    spin->setFont(rowFont());
    spin->setFocusPolicy(Qt::StrongFocus);
    spin->setMaximumWidth(kSpinMaximumWidth);
    layout->addWidget(spin);
    auto *slider = new QDoubleSlider(row);
    slider->setObjectName(QStringLiteral("horizontalSlider"));
    slider->setFont(rowFont());
    slider->setFocusPolicy(Qt::StrongFocus);
    slider->setOrientation(Qt::Horizontal);
    layout->addWidget(slider);
    layout->setStretch(0, 2);
    layout->setStretch(1, 1);
    layout->setStretch(2, 1);

    // A "double" without digit still shows what it holds.
    int decimals = digit;
    // A negative digit means none was given: -1 gives six decimals for "double" and none for the
    // other types. A digit of 0 or more is used as it is.
    if (decimals < 0)
        decimals = dataType == QLatin1String("double") ? 6 : 0;
    // Decimals come before range and value because QDoubleSpinBox rounds both to the decimals it
    // has at that moment. Under its default of two, 0.12345 would become 0.12 and stay so after a
    // later setDecimals.
    spin->setDecimals(decimals);
    // The slider is given the raw digit, negative values included, not the adjusted count used for
    // the spin box.
    slider->setDecimals(digit);
    // One range serves the spin box, the slider and writeNumber, so the limits shown and the
    // limits applied to integers on writing are the same.
    const bounds::Range range =
        bounds::effectiveRange(bounds::valueType(node->jsonAttr.type(), dataType), minValue, maxValue);
    // The range must precede setValue, which clamps to the range in force. With the default
    // maximum of 99.99, a value of 500 would be cut down before the real limits arrived.
    spin->setRange(range.minimum, range.maximum);
    slider->setRange(range.minimum, range.maximum);
    spin->setValue(spinValue);
    slider->setValue(slideValue, false);
    if (digit != 0)
        spin->setSingleStep(0.1);
    // From here on the slider's events pass through the generator's eventFilter before they reach
    // the slider.
    slider->installEventFilter(g);

    // The spin row grows the box on every kind of target.
    if (!placeAndGrow(place, row, true))
        return;
    if (node->jsonAttr.readOnly) {
        spin->setEnabled(false);
        slider->setEnabled(false);
    }

    // What the control last showed: after its build or its last write. A commit
    // of the same value (a focus change, a key release without a step) writes
    // nothing, so a value clamped or rounded on display, or one from before an
    // undo, never goes back to the model or the board.
    auto shown = std::make_shared<double>(spin->value());
    // Example: a model value of 1.26 at one decimal is shown as 1.3, and shown starts at 1.3.
    // Leaving the field compares 1.3 with 1.3 and writes nothing, so the model keeps 1.26. The
    // handlers copy this lambda, but the copies share one record through the shared_ptr.
    const auto write = [g, widgetTag, dataType, range, shown](double v) {
        IQElement *element = elementOf(g, widgetTag);
        if (!element)
            return;
        // Reached only with an element at hand. When the lookup fails, shown keeps its old value,
        // so a later commit of the same number is tried again instead of being taken for
        // unchanged.
        writeNumber(element, dataType, range, v);
        *shown = v;
        g->AutoWriteParam(widgetTag);
    };
    // editingFinished fires on Enter and also when the field loses focus, with or without an edit,
    // hence the comparison with shown.
    QObject::connect(spin, &QDoubleSpinBox::editingFinished, g, [spin, slider, shown, write] {
        const double v = spin->value();
        // The slider is brought to the spin box's value before the test, so the two agree even
        // when nothing is written.
        slider->setValue(v, false);
        // Exact comparison of doubles works here because both numbers came from spin->value() and
        // went through the same rounding.
        if (slider->isPressed() || v == *shown)
            return;
        write(v);
    });
    // Only updates the display: setValue does not emit editingFinished, so a moving slider does
    // not write through this connection.
    QObject::connect(slider, qOverload<double>(&QDoubleSlider::valueChanged), g,
                     [spin](double v) { spin->setValue(v); });
    QObject::connect(slider, &QAbstractSlider::actionTriggered, g,
                     [spin, slider, widgetTag, digit, shown, write](int) {
                         // Nothing is written from here while the slider is held down.
                         if (slider->isPressed())
                             return;
                         const double v = spin->value();
                         if (v == *shown)
                             return;
                         // Fixed notation with digit decimals, or six when digit is negative: 2.5
                         // prints as 2.50 for digit 2 and as 2.500000 for digit -1.
                         qDebug().noquote() << widgetTag + ":" + QString::number(v, 'f', digit < 0 ? 6 : digit);
                         write(v);
                     });
}

// Builds a label and a text field. The text goes to the element as typed, with no validator and no
// trimming.
void appendLineEditRow(UIGenerator *g, const char *slot, const Place &place, const QString &widgetTag,
                       const QString &labelStr, const QString &lineEditValue)
{
    const IQObject *node = nodeToBuild(g, slot, place, widgetTag);
    if (!node)
        return;
    QWidget *row = controlrow::makeRow(place.target, "layoutWidget_5", 40, 60, 431, kRowHeight);
    QHBoxLayout *layout = controlrow::rowLayout(row);
    layout->addWidget(controlrow::makeLabelField(row, labelStr));
    auto *field = new QLineEdit(row);
    field->setObjectName(QStringLiteral("dataLineEdit"));
    field->setFont(rowFont());
    field->setText(lineEditValue);
    layout->addWidget(field);
    layout->setStretch(0, 1);
    layout->setStretch(1, 1);
    if (!placeAndGrow(place, row, place.grows))
        return;
    if (node->jsonAttr.readOnly)
        field->setEnabled(false);
    // Only the Return or Enter key commits; leaving the field keeps the typed text on display but
    // does not write it. There is no comparison with the old text, so pressing Return again writes
    // again.
    QObject::connect(field, &QLineEdit::returnPressed, g, [g, widgetTag, field] {
        const QString text = field->text();
        commit(g, widgetTag, text, [text](IQElement *e) { e->setStringValue(text); });
    });
}

} // namespace

// Like the slots below, it records its arguments first, then names itself and its kind of place to
// the shared builder. The trace therefore also covers calls that end up building no row.
void UIGenerator::AppendDataBoolButton(QWidget *pDataCell, int stackWidgetIdx, QString widgetTag, QString labelStr,
                                       bool isEnabled)
{
    generatortrace::trace("AppendDataBoolButton", pDataCell, stackWidgetIdx, widgetTag, labelStr, isEnabled);
    appendBoolRow(this, "AppendDataBoolButton", plainPlace(pDataCell, stackWidgetIdx), widgetTag, labelStr, isEnabled);
}

// indexStr travels inside the Place and is used only when the row is placed; the controls and
// their handlers do not depend on it.
void UIGenerator::AppendDataBoolButtonOneCombo(QWidget *pDataCell, int stackWidgetIdx, QString widgetTag,
                                               QString labelStr, bool isEnabled, QString indexStr)
{
    generatortrace::trace("AppendDataBoolButtonOneCombo", pDataCell, stackWidgetIdx, widgetTag, labelStr, isEnabled,
                          indexStr);
    appendBoolRow(this, "AppendDataBoolButtonOneCombo", oneComboPlace(pDataCell, stackWidgetIdx, indexStr), widgetTag,
                  labelStr, isEnabled);
}

// twoComboPlace turns growing off, so the row is placed but the group box keeps its height.
void UIGenerator::AppendDataBoolButtonTwoCombo(QWidget *pDataCell, int stackWidgetIdx, QString widgetTag,
                                               QString labelStr, bool isEnabled)
{
    generatortrace::trace("AppendDataBoolButtonTwoCombo", pDataCell, stackWidgetIdx, widgetTag, labelStr, isEnabled);
    appendBoolRow(this, "AppendDataBoolButtonTwoCombo", twoComboPlace(pDataCell, stackWidgetIdx), widgetTag, labelStr,
                  isEnabled);
}

// currentIdx counts within comboBoxStrList, whose order is kept in the box.
void UIGenerator::AppendDataComboBox(QWidget *pDataCell, int stackWidgetIdx, QString widgetTag, QString labelStr,
                                     QStringList comboBoxStrList, int currentIdx)
{
    generatortrace::trace("AppendDataComboBox", pDataCell, stackWidgetIdx, widgetTag, labelStr, comboBoxStrList,
                          currentIdx);
    appendComboRow(this, "AppendDataComboBox", plainPlace(pDataCell, stackWidgetIdx), widgetTag, labelStr,
                   comboBoxStrList, currentIdx);
}

void UIGenerator::AppendDataComboBoxOneCombo(QWidget *pDataCell, int stackWidgetIdx, QString widgetTag,
                                             QString labelStr, QStringList comboBoxStrList, int currentIdx,
                                             QString indexStr)
{
    generatortrace::trace("AppendDataComboBoxOneCombo", pDataCell, stackWidgetIdx, widgetTag, labelStr, comboBoxStrList,
                          currentIdx, indexStr);
    appendComboRow(this, "AppendDataComboBoxOneCombo", oneComboPlace(pDataCell, stackWidgetIdx, indexStr), widgetTag,
                   labelStr, comboBoxStrList, currentIdx);
}

void UIGenerator::AppendDataComboBoxTwoCombo(QWidget *pDataCell, int stackWidgetIdx, QString widgetTag,
                                             QString labelStr, QStringList comboBoxStrList, int currentIdx)
{
    generatortrace::trace("AppendDataComboBoxTwoCombo", pDataCell, stackWidgetIdx, widgetTag, labelStr, comboBoxStrList,
                          currentIdx);
    appendComboRow(this, "AppendDataComboBoxTwoCombo", twoComboPlace(pDataCell, stackWidgetIdx), widgetTag, labelStr,
                   comboBoxStrList, currentIdx);
}

// spinValue and slideValue arrive separately and are set on their own controls; the spin box's
// value is the one later commits are compared with.
void UIGenerator::AppendDataSpinAndSlide(QWidget *pDataCell, int stackWidgetIdx, QString widgetTag, QString labelStr,
                                         double spinValue, double slideValue, double minValue, double maxValue,
                                         int digit, QString dataType)
{
    generatortrace::trace("AppendDataSpinAndSlide", pDataCell, stackWidgetIdx, widgetTag, labelStr, spinValue,
                          slideValue, minValue, maxValue, digit, dataType);
    appendSpinRow(this, "AppendDataSpinAndSlide", plainPlace(pDataCell, stackWidgetIdx), widgetTag, labelStr, spinValue,
                  slideValue, minValue, maxValue, digit, dataType);
}

void UIGenerator::AppendDataSpinAndSlideOneCombo(QWidget *pDataCell, int stackWidgetIdx, QString widgetTag,
                                                 QString labelStr, double spinValue, double slideValue, double minValue,
                                                 double maxValue, int digit, QString dataType, QString indexStr)
{
    generatortrace::trace("AppendDataSpinAndSlideOneCombo", pDataCell, stackWidgetIdx, widgetTag, labelStr, spinValue,
                          slideValue, minValue, maxValue, digit, dataType, indexStr);
    appendSpinRow(this, "AppendDataSpinAndSlideOneCombo", oneComboPlace(pDataCell, stackWidgetIdx, indexStr), widgetTag,
                  labelStr, spinValue, slideValue, minValue, maxValue, digit, dataType);
}

// Unlike the other two-combo slots, this one does grow the group box, because appendSpinRow passes
// true instead of place.grows.
void UIGenerator::AppendDataSpinAndSlideTwoCombo(QWidget *pDataCell, int stackWidgetIdx, QString widgetTag,
                                                 QString labelStr, double spinValue, double slideValue, double minValue,
                                                 double maxValue, int digit, QString dataType)
{
    generatortrace::trace("AppendDataSpinAndSlideTwoCombo", pDataCell, stackWidgetIdx, widgetTag, labelStr, spinValue,
                          slideValue, minValue, maxValue, digit, dataType);
    appendSpinRow(this, "AppendDataSpinAndSlideTwoCombo", twoComboPlace(pDataCell, stackWidgetIdx), widgetTag, labelStr,
                  spinValue, slideValue, minValue, maxValue, digit, dataType);
}

void UIGenerator::AppendDataLineEdit(QWidget *pDataCell, int stackWidgetIdx, QString widgetTag, QString labelStr,
                                     QString lineEditValue)
{
    generatortrace::trace("AppendDataLineEdit", pDataCell, stackWidgetIdx, widgetTag, labelStr, lineEditValue);
    appendLineEditRow(this, "AppendDataLineEdit", plainPlace(pDataCell, stackWidgetIdx), widgetTag, labelStr,
                      lineEditValue);
}

void UIGenerator::AppendDataLineEditOneCombo(QWidget *pDataCell, int stackWidgetIdx, QString widgetTag,
                                             QString labelStr, QString lineEditValue, QString indexStr)
{
    generatortrace::trace("AppendDataLineEditOneCombo", pDataCell, stackWidgetIdx, widgetTag, labelStr, lineEditValue,
                          indexStr);
    appendLineEditRow(this, "AppendDataLineEditOneCombo", oneComboPlace(pDataCell, stackWidgetIdx, indexStr), widgetTag,
                      labelStr, lineEditValue);
}

// Differs from the plain slot only in its place: the target kind that is checked, and a group box
// that does not grow.
void UIGenerator::AppendDataLineEditTwoCombo(QWidget *pDataCell, int stackWidgetIdx, QString widgetTag,
                                             QString labelStr, QString lineEditValue)
{
    generatortrace::trace("AppendDataLineEditTwoCombo", pDataCell, stackWidgetIdx, widgetTag, labelStr, lineEditValue);
    appendLineEditRow(this, "AppendDataLineEditTwoCombo", twoComboPlace(pDataCell, stackWidgetIdx), widgetTag, labelStr,
                      lineEditValue);
}

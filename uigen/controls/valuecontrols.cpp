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

constexpr int kRowHeight = 33;
// The spin box's widest: QDoubleSpinBox sizes itself by its range's text, which
// for ±DBL_MAX is thousands of pixels.
constexpr int kSpinMaximumWidth = 200;

QFont rowFont()
{
    return QFont(QStringLiteral("Arial"), 10);
}

IQElement *elementOf(UIGenerator *g, const QString &widgetTag)
{
    IQGroupFilter *document = g->mainWindow ? g->mainWindow->iqDocument() : nullptr;
    return document ? document->GetElement(widgetTag) : nullptr;
}

// The row is placed and the group box grown; false when there was no place.
bool placeAndGrow(QWidget *target, QWidget *row, int stackWidgetIdx, const QString &indexStr, bool grows)
{
    if (!controlrow::placeRow(target, row, stackWidgetIdx, indexStr))
        return false;
    if (grows)
        controlrow::growGroupBox(target, kRowHeight);
    return true;
}

void appendBoolRow(UIGenerator *g, QWidget *target, int stackWidgetIdx, const QString &widgetTag,
                   const QString &labelStr, bool isEnabled, const QString &indexStr, bool grows,
                   const IQObject *node)
{
    QWidget *row = controlrow::makeRow(target, "layoutWidget_3", 30, 50, 433, kRowHeight);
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
    layout->setStretch(0, 2);
    layout->setStretch(1, 1);
    layout->setStretch(2, 1);
    (isEnabled ? buttons[0] : buttons[1])->setChecked(true);
    if (!placeAndGrow(target, row, stackWidgetIdx, indexStr, grows))
        return;
    if (node->jsonAttr.readOnly) {
        buttons[0]->setEnabled(false);
        buttons[1]->setEnabled(false);
    }
    for (int i = 0; i < 2; ++i) {
        const bool value = i == 0;
        QObject::connect(buttons[i], &QRadioButton::clicked, g, [g, widgetTag, value] {
            qDebug().noquote() << widgetTag + ":" + QString::number(value ? 1 : 0);
            IQElement *element = elementOf(g, widgetTag);
            if (!element)
                return;
            element->setBoolValue(value);
            g->AutoWriteParam(widgetTag);
        });
    }
}

void appendComboRow(UIGenerator *g, QWidget *target, int stackWidgetIdx, const QString &widgetTag,
                    const QString &labelStr, const QStringList &texts, int currentIdx, const QString &indexStr,
                    bool grows, const IQObject *node)
{
    QWidget *row = controlrow::makeRow(target, "layoutWidget_2", 40, 50, 431, kRowHeight);
    QHBoxLayout *layout = controlrow::rowLayout(row);
    layout->addWidget(controlrow::makeLabelField(row, labelStr));
    auto *combo = new QComboBox(row);
    combo->setObjectName(QStringLiteral("comboBox"));
    combo->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    combo->setFont(rowFont());
    combo->setFocusPolicy(Qt::NoFocus);
    combo->setSizeAdjustPolicy(QComboBox::AdjustToContentsOnFirstShow);
    layout->addWidget(combo);
    layout->setStretch(0, 1);
    layout->setStretch(1, 1);
    combo->clear();
    combo->addItems(texts);
    combo->setCurrentIndex(currentIdx);
    combo->setToolTip(combo->currentText());
    for (int i = 0; i < combo->count(); ++i)
        combo->setItemData(i, combo->itemText(i), Qt::ToolTipRole);
    if (!placeAndGrow(target, row, stackWidgetIdx, indexStr, grows))
        return;
    if (node->jsonAttr.readOnly)
        combo->setEnabled(false);
    QObject::connect(combo, qOverload<int>(&QComboBox::currentIndexChanged), g, [g, widgetTag, combo](int) {
        const QString text = combo->currentText();
        combo->setToolTip(text);
        qDebug().noquote() << widgetTag + ":" + text;
        IQElement *element = elementOf(g, widgetTag);
        if (!element)
            return;
        element->setStringValue(text);
        g->AutoWriteParam(widgetTag);
    });
}

// Writes v into the element as dataType says, through 64-bit and within range.
void writeNumber(IQElement *element, const QString &dataType, const bounds::Range &range, double v)
{
    if (dataType == QLatin1String("uint")) {
        const qint64 x = bounds::holdInteger(range, v);
        element->setUIntValue(uint(qBound<qint64>(0, x, UINT32_MAX)));
    } else if (dataType == QLatin1String("int")) {
        const qint64 x = bounds::holdInteger(range, v);
        element->setIntValue(int(qBound<qint64>(INT32_MIN, x, INT32_MAX)));
    } else if (dataType == QLatin1String("double")) {
        element->setDoubleValue(v);
    }
}

void appendSpinRow(UIGenerator *g, QWidget *target, int stackWidgetIdx, const QString &widgetTag,
                   const QString &labelStr, double spinValue, double slideValue, double minValue, double maxValue,
                   int digit, const QString &dataType, const QString &indexStr, const IQObject *node)
{
    QWidget *row = controlrow::makeRow(target, "layoutWidget", 40, 50, 491, kRowHeight);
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
    if (decimals < 0)
        decimals = dataType == QLatin1String("double") ? 6 : 0;
    spin->setDecimals(decimals);
    slider->setDecimals(digit);
    const bounds::Range range =
        bounds::effectiveRange(bounds::valueType(node->jsonAttr.type(), dataType), minValue, maxValue);
    spin->setRange(range.minimum, range.maximum);
    slider->setRange(range.minimum, range.maximum);
    spin->setValue(spinValue);
    slider->setValue(slideValue, false);
    if (digit != 0)
        spin->setSingleStep(0.1);
    slider->installEventFilter(g);

    if (!placeAndGrow(target, row, stackWidgetIdx, indexStr, true))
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
    QObject::connect(spin, &QDoubleSpinBox::editingFinished, g,
                     [g, spin, slider, widgetTag, dataType, range, shown] {
                         const double v = spin->value();
                         slider->setValue(v, false);
                         if (slider->isPressed() || v == *shown)
                             return;
                         IQElement *element = elementOf(g, widgetTag);
                         if (!element)
                             return;
                         writeNumber(element, dataType, range, v);
                         *shown = v;
                         g->AutoWriteParam(widgetTag);
                     });
    QObject::connect(slider, qOverload<double>(&QDoubleSlider::valueChanged), g,
                     [spin](double v) { spin->setValue(v); });
    QObject::connect(slider, &QAbstractSlider::actionTriggered, g,
                     [g, spin, slider, widgetTag, digit, dataType, range, shown](int) {
                         if (slider->isPressed())
                             return;
                         const double v = spin->value();
                         if (v == *shown)
                             return;
                         qDebug().noquote() << widgetTag + ":" + QString::number(v, 'f', digit < 0 ? 6 : digit);
                         IQElement *element = elementOf(g, widgetTag);
                         if (!element)
                             return;
                         writeNumber(element, dataType, range, v);
                         *shown = v;
                         g->AutoWriteParam(widgetTag);
                     });
}

void appendLineEditRow(UIGenerator *g, QWidget *target, int stackWidgetIdx, const QString &widgetTag,
                       const QString &labelStr, const QString &lineEditValue, const QString &indexStr, bool grows,
                       const IQObject *node)
{
    QWidget *row = controlrow::makeRow(target, "layoutWidget_5", 40, 60, 431, kRowHeight);
    QHBoxLayout *layout = controlrow::rowLayout(row);
    layout->addWidget(controlrow::makeLabelField(row, labelStr));
    auto *field = new QLineEdit(row);
    field->setObjectName(QStringLiteral("dataLineEdit"));
    field->setFont(rowFont());
    field->setText(lineEditValue);
    layout->addWidget(field);
    layout->setStretch(0, 1);
    layout->setStretch(1, 1);
    if (!placeAndGrow(target, row, stackWidgetIdx, indexStr, grows))
        return;
    if (node->jsonAttr.readOnly)
        field->setEnabled(false);
    QObject::connect(field, &QLineEdit::returnPressed, g, [g, widgetTag, field] {
        const QString text = field->text();
        qDebug().noquote() << widgetTag + ":" + text;
        IQElement *element = elementOf(g, widgetTag);
        if (!element)
            return;
        element->setStringValue(text);
        g->AutoWriteParam(widgetTag);
    });
}

using controlrow::OneCombo;
using controlrow::Plain;
using controlrow::TwoCombo;

} // namespace

void UIGenerator::AppendDataBoolButton(QWidget *pDataCell, int stackWidgetIdx, QString widgetTag, QString labelStr,
                                       bool isEnabled)
{
    generatortrace::trace("AppendDataBoolButton", pDataCell, stackWidgetIdx, widgetTag, labelStr, isEnabled);
    if (IQObject *node = controlrow::rowNode(this, pDataCell, "AppendDataBoolButton", Plain, widgetTag, false))
        appendBoolRow(this, pDataCell, stackWidgetIdx, widgetTag, labelStr, isEnabled, QString(), true, node);
}

void UIGenerator::AppendDataBoolButtonOneCombo(QWidget *pDataCell, int stackWidgetIdx, QString widgetTag,
                                               QString labelStr, bool isEnabled, QString indexStr)
{
    generatortrace::trace("AppendDataBoolButtonOneCombo", pDataCell, stackWidgetIdx, widgetTag, labelStr, isEnabled,
                          indexStr);
    if (IQObject *node =
            controlrow::rowNode(this, pDataCell, "AppendDataBoolButtonOneCombo", OneCombo, widgetTag, false))
        appendBoolRow(this, pDataCell, stackWidgetIdx, widgetTag, labelStr, isEnabled, indexStr, true, node);
}

void UIGenerator::AppendDataBoolButtonTwoCombo(QWidget *pDataCell, int stackWidgetIdx, QString widgetTag,
                                               QString labelStr, bool isEnabled)
{
    generatortrace::trace("AppendDataBoolButtonTwoCombo", pDataCell, stackWidgetIdx, widgetTag, labelStr, isEnabled);
    if (IQObject *node =
            controlrow::rowNode(this, pDataCell, "AppendDataBoolButtonTwoCombo", TwoCombo, widgetTag, false))
        appendBoolRow(this, pDataCell, stackWidgetIdx, widgetTag, labelStr, isEnabled, QString(), false, node);
}

void UIGenerator::AppendDataComboBox(QWidget *pDataCell, int stackWidgetIdx, QString widgetTag, QString labelStr,
                                     QStringList comboBoxStrList, int currentIdx)
{
    generatortrace::trace("AppendDataComboBox", pDataCell, stackWidgetIdx, widgetTag, labelStr, comboBoxStrList,
                          currentIdx);
    if (IQObject *node = controlrow::rowNode(this, pDataCell, "AppendDataComboBox", Plain, widgetTag, false))
        appendComboRow(this, pDataCell, stackWidgetIdx, widgetTag, labelStr, comboBoxStrList, currentIdx, QString(),
                       true, node);
}

void UIGenerator::AppendDataComboBoxOneCombo(QWidget *pDataCell, int stackWidgetIdx, QString widgetTag,
                                             QString labelStr, QStringList comboBoxStrList, int currentIdx,
                                             QString indexStr)
{
    generatortrace::trace("AppendDataComboBoxOneCombo", pDataCell, stackWidgetIdx, widgetTag, labelStr, comboBoxStrList,
                          currentIdx, indexStr);
    if (IQObject *node =
            controlrow::rowNode(this, pDataCell, "AppendDataComboBoxOneCombo", OneCombo, widgetTag, false))
        appendComboRow(this, pDataCell, stackWidgetIdx, widgetTag, labelStr, comboBoxStrList, currentIdx, indexStr,
                       true, node);
}

void UIGenerator::AppendDataComboBoxTwoCombo(QWidget *pDataCell, int stackWidgetIdx, QString widgetTag,
                                             QString labelStr, QStringList comboBoxStrList, int currentIdx)
{
    generatortrace::trace("AppendDataComboBoxTwoCombo", pDataCell, stackWidgetIdx, widgetTag, labelStr, comboBoxStrList,
                          currentIdx);
    if (IQObject *node =
            controlrow::rowNode(this, pDataCell, "AppendDataComboBoxTwoCombo", TwoCombo, widgetTag, false))
        appendComboRow(this, pDataCell, stackWidgetIdx, widgetTag, labelStr, comboBoxStrList, currentIdx, QString(),
                       false, node);
}

void UIGenerator::AppendDataSpinAndSlide(QWidget *pDataCell, int stackWidgetIdx, QString widgetTag, QString labelStr,
                                         double spinValue, double slideValue, double minValue, double maxValue,
                                         int digit, QString dataType)
{
    generatortrace::trace("AppendDataSpinAndSlide", pDataCell, stackWidgetIdx, widgetTag, labelStr, spinValue,
                          slideValue, minValue, maxValue, digit, dataType);
    if (IQObject *node = controlrow::rowNode(this, pDataCell, "AppendDataSpinAndSlide", Plain, widgetTag, false))
        appendSpinRow(this, pDataCell, stackWidgetIdx, widgetTag, labelStr, spinValue, slideValue, minValue,
                      maxValue, digit, dataType, QString(), node);
}

void UIGenerator::AppendDataSpinAndSlideOneCombo(QWidget *pDataCell, int stackWidgetIdx, QString widgetTag,
                                                 QString labelStr, double spinValue, double slideValue, double minValue,
                                                 double maxValue, int digit, QString dataType, QString indexStr)
{
    generatortrace::trace("AppendDataSpinAndSlideOneCombo", pDataCell, stackWidgetIdx, widgetTag, labelStr, spinValue,
                          slideValue, minValue, maxValue, digit, dataType, indexStr);
    if (IQObject *node =
            controlrow::rowNode(this, pDataCell, "AppendDataSpinAndSlideOneCombo", OneCombo, widgetTag, false))
        appendSpinRow(this, pDataCell, stackWidgetIdx, widgetTag, labelStr, spinValue, slideValue, minValue,
                      maxValue, digit, dataType, indexStr, node);
}

void UIGenerator::AppendDataSpinAndSlideTwoCombo(QWidget *pDataCell, int stackWidgetIdx, QString widgetTag,
                                                 QString labelStr, double spinValue, double slideValue, double minValue,
                                                 double maxValue, int digit, QString dataType)
{
    generatortrace::trace("AppendDataSpinAndSlideTwoCombo", pDataCell, stackWidgetIdx, widgetTag, labelStr, spinValue,
                          slideValue, minValue, maxValue, digit, dataType);
    if (IQObject *node =
            controlrow::rowNode(this, pDataCell, "AppendDataSpinAndSlideTwoCombo", TwoCombo, widgetTag, false))
        appendSpinRow(this, pDataCell, stackWidgetIdx, widgetTag, labelStr, spinValue, slideValue, minValue,
                      maxValue, digit, dataType, QString(), node);
}

void UIGenerator::AppendDataLineEdit(QWidget *pDataCell, int stackWidgetIdx, QString widgetTag, QString labelStr,
                                     QString lineEditValue)
{
    generatortrace::trace("AppendDataLineEdit", pDataCell, stackWidgetIdx, widgetTag, labelStr, lineEditValue);
    if (IQObject *node = controlrow::rowNode(this, pDataCell, "AppendDataLineEdit", Plain, widgetTag, false))
        appendLineEditRow(this, pDataCell, stackWidgetIdx, widgetTag, labelStr, lineEditValue, QString(), true, node);
}

void UIGenerator::AppendDataLineEditOneCombo(QWidget *pDataCell, int stackWidgetIdx, QString widgetTag,
                                             QString labelStr, QString lineEditValue, QString indexStr)
{
    generatortrace::trace("AppendDataLineEditOneCombo", pDataCell, stackWidgetIdx, widgetTag, labelStr, lineEditValue,
                          indexStr);
    if (IQObject *node =
            controlrow::rowNode(this, pDataCell, "AppendDataLineEditOneCombo", OneCombo, widgetTag, false))
        appendLineEditRow(this, pDataCell, stackWidgetIdx, widgetTag, labelStr, lineEditValue, indexStr, true, node);
}

void UIGenerator::AppendDataLineEditTwoCombo(QWidget *pDataCell, int stackWidgetIdx, QString widgetTag,
                                             QString labelStr, QString lineEditValue)
{
    generatortrace::trace("AppendDataLineEditTwoCombo", pDataCell, stackWidgetIdx, widgetTag, labelStr, lineEditValue);
    if (IQObject *node =
            controlrow::rowNode(this, pDataCell, "AppendDataLineEditTwoCombo", TwoCombo, widgetTag, false))
        appendLineEditRow(this, pDataCell, stackWidgetIdx, widgetTag, labelStr, lineEditValue, QString(), false,
                          node);
}

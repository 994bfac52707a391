/*
 * Builds the widgets and layouts of the DRC curve window, the gamma curve window and the custom
 * point dialog. Each setupUi creates the widgets, stores them in the form's pointer members and
 * hands them to Qt parents below the window, so the form only points at what the window owns. The
 * members are usable only after setupUi has run. Starting texts and values are set here, but no
 * signal is connected explicitly: sliders, fields and buttons do nothing together until the code
 * using the form connects them. The last step of each setupUi looks up slots by object name, so it
 * needs the finished, named widget tree.
 */
#include "curveforms.h"

#include "qdoubleslider.h"

#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace {

// Returns the pointer it was given with its own type, so a widget can be created, named and stored
// in a member in one expression. Names are read as Latin-1.
template <typename T>
T *named(T *object, const char *name)
{
    object->setObjectName(QString::fromLatin1(name));
    return object;
}

// Sets no range and no value, so the code that uses the form has to give the slider both.
QDoubleSlider *formSlider(QWidget *parent, const char *name)
{
    auto *slider = named(new QDoubleSlider(parent), name);
    slider->setOrientation(Qt::Horizontal);
    slider->setPageStep(0);
    return slider;
}

// A free function has no class to take a translation context from, so each form passes its own.
// Without a matching translation the source text comes back unchanged.
QString tr(const char *context, const char *text)
{
    return QApplication::translate(context, text);
}

} // namespace

void DrcCompressCurveForm::setupUi(QWidget *window)
{
    const char *context = "DrcCompressCurveUI";
    // A name the caller has already given the window is kept.
    if (window->objectName().isEmpty())
        window->setObjectName(QStringLiteral("DrcCompressCurveUI"));
    window->resize(1069, 758);
    horizontalLayout_2 = named(new QHBoxLayout(window), "horizontalLayout_2");
    curveWidget = named(new QWidget(window), "curveWidget");
    // With tracking on, move events arrive even while no mouse button is held.
    curveWidget->setMouseTracking(true);
    horizontalLayout_2->addWidget(curveWidget);
    // Created without a parent because the window already has its top-level layout; addLayout
    // below hands this one over.
    verticalLayout = named(new QVBoxLayout(), "verticalLayout");

    groupBox = named(new QGroupBox(window), "groupBox");
    groupBox->setTitle(tr(context, "Curve Coefficient Control"));
    gridLayout_2 = named(new QGridLayout(groupBox), "gridLayout_2");
    // The references bind to the form's own pointer members, so assigning through a row fills the
    // member itself. A further coefficient needs its members in the form and one more entry here.
    struct Row
    {
        QLabel *&label;
        const char *labelName;
        const char *text;
        QDoubleSpinBox *&spin;
        const char *spinName;
        double value;
        QDoubleSlider *&slider;
        const char *sliderName;
    } rows[] = {
        {label, "label", "K:", compressCoeffKSpin, "compressCoeffKSpin", 0.4, compressCoeffKSlider,
         "compressCoeffKSlider"},
        {label_2, "label_2", "Alpha:", compressCoeffAlphaSpin, "compressCoeffAlphaSpin", 2.0,
         compressCoeffAlphaSlider, "compressCoeffAlphaSlider"},
        {label_3, "label_3", "P:", compressCoeffPSpin, "compressCoeffPSpin", 0.3, compressCoeffPSlider,
         "compressCoeffPSlider"},
    };
    int row = 0;
    for (Row &r : rows) {
        r.label = named(new QLabel(groupBox), r.labelName);
        r.label->setText(tr(context, r.text));
        r.label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        gridLayout_2->addWidget(r.label, row, 0);
        r.spin = named(new QDoubleSpinBox(groupBox), r.spinName);
        // A new QDoubleSpinBox ranges from 0 to 99.99 with two decimals, so 0.4, 2.0 and 0.3 are
        // held as given, while a value outside that range would be clamped. The slider beside it
        // is not given the same value here.
        r.spin->setValue(r.value);
        gridLayout_2->addWidget(r.spin, row, 1);
        r.slider = formSlider(groupBox, r.sliderName);
        gridLayout_2->addWidget(r.slider, row, 2);
        ++row;
    }
    verticalLayout->addWidget(groupBox);

    groupBox_2 = named(new QGroupBox(window), "groupBox_2");
    groupBox_2->setTitle(tr(context, "Curve Status"));
    verticalLayout_2 = named(new QVBoxLayout(groupBox_2), "verticalLayout_2");
    labelCurveState = named(new QLabel(groupBox_2), "labelCurveState");
    QFont stateFont;
    stateFont.setPointSize(13);
    stateFont.setBold(true);
    labelCurveState->setFont(stateFont);
    labelCurveState->setAlignment(Qt::AlignCenter);
    labelCurveState->setText(tr(context, "Correct Curve"));
    verticalLayout_2->addWidget(labelCurveState);
    curvePointLabelX = named(new QLabel(groupBox_2), "curvePointLabelX");
    curvePointLabelX->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    curvePointLabelX->setText(tr(context, "X:"));
    verticalLayout_2->addWidget(curvePointLabelX);
    curvePointLabelY = named(new QLabel(groupBox_2), "curvePointLabelY");
    curvePointLabelY->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    curvePointLabelY->setText(tr(context, "Y:"));
    verticalLayout_2->addWidget(curvePointLabelY);
    verticalLayout->addWidget(groupBox_2);
    // The expanding spacer takes the spare height and keeps the two boxes at the top of the
    // column.
    verticalLayout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));

    horizontalLayout_2->addLayout(verticalLayout);
    // Stretch indexes follow the order of insertion, so these calls must come after both items are
    // added. Index 0 is the curve area and 1 the control column, which share the width at 3 to 1.
    horizontalLayout_2->setStretch(0, 3);
    horizontalLayout_2->setStretch(1, 1);
    // Matches slots of the window named on_object_signal against its named children, so a child
    // added or named after this call would be missed.
    QMetaObject::connectSlotsByName(window);
}

void GammaForm::setupUi(QWidget *window)
{
    const char *context = "GammaUI";
    if (window->objectName().isEmpty())
        window->setObjectName(QStringLiteral("GammaUI"));
    window->resize(1171, 758);
    QFont song;
    song.setFamily(QStringLiteral("宋体"));
    gridLayout_2 = named(new QGridLayout(window), "gridLayout_2");
    gammaCurveWidget = named(new QWidget(window), "gammaCurveWidget");
    gammaCurveWidget->setMouseTracking(true);
    gridLayout_2->addWidget(gammaCurveWidget, 0, 0);
    verticalLayout = named(new QVBoxLayout(), "verticalLayout");

    groupBox = named(new QGroupBox(window), "groupBox");
    groupBox->setTitle(tr(context, "Curve Coeff"));
    gridLayout_4 = named(new QGridLayout(groupBox), "gridLayout_4");
    label = named(new QLabel(groupBox), "label");
    label->setText(tr(context, "Gamma Coeff"));
    gridLayout_4->addWidget(label, 0, 0);
    gammaCoeffLineEdit = named(new QLineEdit(groupBox), "gammaCoeffLineEdit");
    // Click focus takes the field out of the Tab order; it is entered with the mouse only.
    gammaCoeffLineEdit->setFocusPolicy(Qt::ClickFocus);
    gammaCoeffLineEdit->setText(QStringLiteral("2.20"));
    gridLayout_4->addWidget(gammaCoeffLineEdit, 0, 1);
    gammaCoeffSlider = formSlider(groupBox, "gammaCoeffSlider");
    // The slider spans both columns in the row below its caption and field. The offset slider
    // repeats this one pair of rows further down.
    gridLayout_4->addWidget(gammaCoeffSlider, 1, 0, 1, 2);
    label_2 = named(new QLabel(groupBox), "label_2");
    label_2->setFont(song);
    label_2->setText(tr(context, "Offset"));
    gridLayout_4->addWidget(label_2, 2, 0);
    offsetLineEdit = named(new QLineEdit(groupBox), "offsetLineEdit");
    offsetLineEdit->setFocusPolicy(Qt::ClickFocus);
    offsetLineEdit->setText(QStringLiteral("0.00"));
    gridLayout_4->addWidget(offsetLineEdit, 2, 1);
    offsetSlider = formSlider(groupBox, "offsetSlider");
    gridLayout_4->addWidget(offsetSlider, 3, 0, 1, 2);
    verticalLayout->addWidget(groupBox);

    groupBox_3 = named(new QGroupBox(window), "groupBox_3");
    // A copy, so the point size applies to this box alone and song keeps its default size for the
    // widgets that follow.
    QFont song9 = song;
    song9.setPointSize(9);
    groupBox_3->setFont(song9);
    groupBox_3->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    groupBox_3->setTitle(tr(context, "Position Control"));
    gridLayout = named(new QGridLayout(groupBox_3), "gridLayout");
    label_6 = named(new QLabel(groupBox_3), "label_6");
    label_6->setFont(song);
    label_6->setText(tr(context, "X"));
    gridLayout->addWidget(label_6, 0, 0);
    QFont arial;
    arial.setFamily(QStringLiteral("Arial"));
    curvePointXLineEdit = named(new QLineEdit(groupBox_3), "curvePointXLineEdit");
    curvePointXLineEdit->setFont(arial);
    gridLayout->addWidget(curvePointXLineEdit, 0, 1);
    label_8 = named(new QLabel(groupBox_3), "label_8");
    label_8->setFont(song);
    label_8->setText(tr(context, "Y"));
    gridLayout->addWidget(label_8, 1, 0);
    curvePointYLineEdit = named(new QLineEdit(groupBox_3), "curvePointYLineEdit");
    curvePointYLineEdit->setFont(arial);
    gridLayout->addWidget(curvePointYLineEdit, 1, 1);
    setCurvePointBtn = named(new QPushButton(groupBox_3), "setCurvePointBtn");
    setCurvePointBtn->setFont(song);
    setCurvePointBtn->setText(tr(context, "Set"));
    gridLayout->addWidget(setCurvePointBtn, 1, 2);
    // Columns 1 and 2 share the spare width equally, while the caption column keeps the width it
    // needs.
    gridLayout->setColumnStretch(1, 1);
    gridLayout->setColumnStretch(2, 1);
    verticalLayout->addWidget(groupBox_3);

    groupBox_2 = named(new QGroupBox(window), "groupBox_2");
    groupBox_2->setTitle(tr(context, "Control Point Number"));
    horizontalLayout_3 = named(new QHBoxLayout(groupBox_2), "horizontalLayout_3");
    combocurveControlPointNumber = named(new QComboBox(groupBox_2), "combocurveControlPointNumber");
    // The buttons' layout is added below with stretch 0, so the combo box takes the spare width.
    // It starts without entries.
    horizontalLayout_3->addWidget(combocurveControlPointNumber, 8);
    horizontalLayout = named(new QHBoxLayout(), "horizontalLayout");
    btnAddCustomPoints = named(new QPushButton(groupBox_2), "btnAddCustomPoints");
    btnAddCustomPoints->setText(tr(context, "+"));
    btnDeleteCustomPoints = named(new QPushButton(groupBox_2), "btnDeleteCustomPoints");
    btnDeleteCustomPoints->setText(tr(context, "-"));
    btnEditCustomPoints = named(new QPushButton(groupBox_2), "btnEditCustomPoints");
    btnEditCustomPoints->setText(tr(context, "Edit"));
    for (QPushButton *button : {btnAddCustomPoints, btnDeleteCustomPoints, btnEditCustomPoints}) {
        button->setMaximumWidth(36);
        horizontalLayout->addWidget(button);
    }
    horizontalLayout_3->addLayout(horizontalLayout);
    verticalLayout->addWidget(groupBox_2);

    groupBox_6 = named(new QGroupBox(window), "groupBox_6");
    groupBox_6->setTitle(tr(context, "Axis Range"));
    gridLayout_5 = named(new QGridLayout(groupBox_6), "gridLayout_5");
    // Works like the row table of the DRC form: the references let the loop below fill the form's
    // members.
    struct AxisRow
    {
        QLabel *&caption;
        const char *captionName;
        const char *captionText;
        QLabel *&value;
        const char *valueName;
        QSlider *&slider;
        const char *sliderName;
    } axes[] = {
        {curveControlMaxRangeLabel_2, "curveControlMaxRangeLabel_2", "Max X:", curveControlMaxRangeLabelX,
         "curveControlMaxRangeLabelX", curveControlMaxRangeSliderX, "curveControlMaxRangeSliderX"},
        {curveControlMaxRangeLabel_4, "curveControlMaxRangeLabel_4", "Max Y:", curveControlMaxRangeLabelY,
         "curveControlMaxRangeLabelY", curveControlMaxRangeSliderY, "curveControlMaxRangeSliderY"},
    };
    int row = 0;
    for (AxisRow &axis : axes) {
        axis.caption = named(new QLabel(groupBox_6), axis.captionName);
        axis.caption->setAlignment(Qt::AlignCenter);
        axis.caption->setText(tr(context, axis.captionText));
        gridLayout_5->addWidget(axis.caption, row, 0);
        axis.value = named(new QLabel(groupBox_6), axis.valueName);
        axis.value->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        // Written by hand to agree with the slider's starting value below. Nothing here links the
        // two, so a change to one needs the same change to the other.
        axis.value->setText(QStringLiteral("4096"));
        gridLayout_5->addWidget(axis.value, row, 1);
        axis.slider = named(new QSlider(groupBox_6), axis.sliderName);
        axis.slider->setOrientation(Qt::Horizontal);
        // The range has to be set before the value: a new slider ends at 99, and setValue(4096)
        // would be clamped to that.
        axis.slider->setRange(32, 4096);
        // Arrow keys move by 32, so from 4096 they pass through 4064 and 4032. Dragging is not
        // bound to these steps and can stop at a value such as 1000.
        axis.slider->setSingleStep(32);
        // With a page step of 0, Page Up and Page Down leave the value where it is.
        axis.slider->setPageStep(0);
        axis.slider->setValue(4096);
        gridLayout_5->addWidget(axis.slider, row, 2);
        ++row;
    }
    gridLayout_5->setColumnStretch(0, 1);
    gridLayout_5->setColumnStretch(1, 1);
    gridLayout_5->setColumnStretch(2, 4);
    verticalLayout->addWidget(groupBox_6);

    groupBox_5 = named(new QGroupBox(window), "groupBox_5");
    groupBox_5->setFont(song);
    groupBox_5->setMinimumSize(380, 100);
    // A single ampersand in a group box title marks a shortcut key, so it is doubled to show one.
    groupBox_5->setTitle(tr(context, "Import && Export"));
    horizontalLayout_2 = named(new QHBoxLayout(groupBox_5), "horizontalLayout_2");
    importToFileBtn = named(new QPushButton(groupBox_5), "importToFileBtn");
    importToFileBtn->setFont(song);
    importToFileBtn->setText(tr(context, "Import"));
    horizontalLayout_2->addWidget(importToFileBtn);
    exportToFileBtn = named(new QPushButton(groupBox_5), "exportToFileBtn");
    exportToFileBtn->setFont(song);
    exportToFileBtn->setText(tr(context, "Export"));
    horizontalLayout_2->addWidget(exportToFileBtn);
    verticalLayout->addWidget(groupBox_5);
    verticalLayout->addItem(new QSpacerItem(388, 238, QSizePolicy::Minimum, QSizePolicy::Expanding));
    // Items 0 to 4 are the five group boxes and item 5 is the spacer, which gets 6 of the 11
    // stretch parts. A box inserted among them shifts these indexes, so the loop bound and the
    // spacer's index must follow.
    for (int i = 0; i < 5; ++i)
        verticalLayout->setStretch(i, 1);
    verticalLayout->setStretch(5, 6);

    gridLayout_2->addLayout(verticalLayout, 0, 1);
    // Column 1 keeps stretch 0, so extra width goes to the curve area and the control column stays
    // as wide as its contents ask. This differs from the DRC window, where both sides grow.
    gridLayout_2->setColumnStretch(0, 8);
    QMetaObject::connectSlotsByName(window);
}

void AddCustomPointForm::setupUi(QWidget *window)
{
    const char *context = "AddCustomPoint";
    if (window->objectName().isEmpty())
        window->setObjectName(QStringLiteral("AddCustomPoint"));
    window->resize(685, 505);
    // Unlike the object name, the title is set unconditionally and replaces one given earlier.
    window->setWindowTitle(tr(context, "Add custom point"));
    gridLayout = named(new QGridLayout(window), "gridLayout");
    widget = named(new QWidget(window), "widget");
    // Spans both columns, which leaves one column for each of the two buttons in the row below.
    gridLayout->addWidget(widget, 0, 0, 1, 2);
    btnOk = named(new QPushButton(window), "btnOk");
    btnOk->setText(tr(context, "OK"));
    gridLayout->addWidget(btnOk, 1, 0);
    btnCancel = named(new QPushButton(window), "btnCancel");
    btnCancel->setText(tr(context, "Cancel"));
    gridLayout->addWidget(btnCancel, 1, 1);
    QMetaObject::connectSlotsByName(window);
}

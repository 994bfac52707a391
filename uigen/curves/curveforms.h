/*
 * Declares three plain structs of widget pointers, one for each window layout. Every pointer
 * starts null, so an owner calls setupUi with its window before it reads one; DrcCurveEditor does
 * that first in its constructor body and then limits, fills and connects the widgets itself. The
 * structs have no destructor and delete nothing, so a widget's life depends on its Qt parent, and
 * a copied struct points at the same widgets.
 */
#pragma once
// The forms of the curve editors, built into a given widget as a designer form
// would be: the DRC editor, the gamma editor and the custom point dialog.

#include <QString>

class QComboBox;
class QDoubleSpinBox;
class QGridLayout;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QVBoxLayout;
class QWidget;
// Not a Qt class, unlike those above: code that calls it includes qdoubleslider.h.
class QDoubleSlider;

struct DrcCompressCurveForm
{
    QHBoxLayout *horizontalLayout_2 = nullptr;
    // Host for the chart: the editor sets a layout with the chart view on it. setupUi must leave
    // it without one, because QWidget::setLayout does not replace an existing layout.
    QWidget *curveWidget = nullptr;
    QVBoxLayout *verticalLayout = nullptr;
    QGroupBox *groupBox = nullptr;
    QGridLayout *gridLayout_2 = nullptr;
    QLabel *label = nullptr;
    QDoubleSpinBox *compressCoeffKSpin = nullptr;
    QDoubleSlider *compressCoeffKSlider = nullptr;
    QLabel *label_2 = nullptr;
    QDoubleSpinBox *compressCoeffAlphaSpin = nullptr;
    QDoubleSlider *compressCoeffAlphaSlider = nullptr;
    QLabel *label_3 = nullptr;
    QDoubleSpinBox *compressCoeffPSpin = nullptr;
    QDoubleSlider *compressCoeffPSlider = nullptr;
    QGroupBox *groupBox_2 = nullptr;
    QVBoxLayout *verticalLayout_2 = nullptr;
    // Carries the result of the order check on the control points, in black when they never fall
    // and in red when they do.
    QLabel *labelCurveState = nullptr;
    QLabel *curvePointLabelX = nullptr;
    QLabel *curvePointLabelY = nullptr;

    void setupUi(QWidget *window);
};

// Coefficient and offset are typed into QLineEdits, which hold text, so reading them takes a
// conversion that the DRC form's spin boxes spare.
struct GammaForm
{
    QGridLayout *gridLayout_2 = nullptr;
    QWidget *gammaCurveWidget = nullptr;
    QVBoxLayout *verticalLayout = nullptr;
    QGroupBox *groupBox = nullptr;
    QGridLayout *gridLayout_4 = nullptr;
    QLabel *label = nullptr;
    QLineEdit *gammaCoeffLineEdit = nullptr;
    QDoubleSlider *gammaCoeffSlider = nullptr;
    QLabel *label_2 = nullptr;
    QLineEdit *offsetLineEdit = nullptr;
    QDoubleSlider *offsetSlider = nullptr;
    QGroupBox *groupBox_3 = nullptr;
    QGridLayout *gridLayout = nullptr;
    QLabel *label_6 = nullptr;
    QLineEdit *curvePointXLineEdit = nullptr;
    QLabel *label_8 = nullptr;
    QLineEdit *curvePointYLineEdit = nullptr;
    QPushButton *setCurvePointBtn = nullptr;
    QGroupBox *groupBox_2 = nullptr;
    QHBoxLayout *horizontalLayout_3 = nullptr;
    QComboBox *combocurveControlPointNumber = nullptr;
    QHBoxLayout *horizontalLayout = nullptr;
    QPushButton *btnAddCustomPoints = nullptr;
    QPushButton *btnDeleteCustomPoints = nullptr;
    QPushButton *btnEditCustomPoints = nullptr;
    QGroupBox *groupBox_6 = nullptr;
    QGridLayout *gridLayout_5 = nullptr;
    QLabel *curveControlMaxRangeLabel_2 = nullptr;
    QLabel *curveControlMaxRangeLabelX = nullptr;
    QSlider *curveControlMaxRangeSliderX = nullptr;
    QLabel *curveControlMaxRangeLabel_4 = nullptr;
    QLabel *curveControlMaxRangeLabelY = nullptr;
    QSlider *curveControlMaxRangeSliderY = nullptr;
    QGroupBox *groupBox_5 = nullptr;
    QHBoxLayout *horizontalLayout_2 = nullptr;
    QPushButton *importToFileBtn = nullptr;
    QPushButton *exportToFileBtn = nullptr;

    void setupUi(QWidget *window);
};

struct AddCustomPointForm
{
    QGridLayout *gridLayout = nullptr;
    QWidget *widget = nullptr;
    QPushButton *btnOk = nullptr;
    QPushButton *btnCancel = nullptr;

    void setupUi(QWidget *window);
};

// Builder slots of the table editors: in-place data and colour-matrix tables, and
// the rows that open table-edit windows.
#include "uigenerator.h"

#include "generatortrace.h"
#include "iqelement.h"
#include "tableblock.h"
#include "tableeditwindow.h"

#include <QCoreApplication>
#include <QFont>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>

using controlrow::TargetKind;
using tablerules::ValueKind;

namespace {

// Backs the five in-place slots, which differ in target kind, index text and the colourMatrix
// flag. slot is the calling slot's own name, handed on to elementToBuild.
void appendInPlaceTable(UIGenerator *generator, const char *slot, QWidget *target, TargetKind kind, int index,
                        const QString &widgetTag, const QString &indexStr, bool colourMatrix)
{
    IQElement *element = tableblocks::elementToBuild(generator, slot, target, kind, widgetTag);
    // A null element ends the call before a block is built or placed.
    if (!element)
        return;
    // The block is complete before placeRow receives it, so the placing step needs no knowledge of
    // which table it holds.
    QWidget *block = tableblocks::buildInPlaceTable(generator, target, element, widgetTag, colourMatrix);
    tableblocks::placeRow(target, index, indexStr, block);
}

// The row of a table-edit window: label field and the button that opens the window.
void appendTableEditRow(UIGenerator *generator, const char *slot, QWidget *target, TargetKind kind, int index,
                        const QString &indexStr, TableEditWindow::Request request)
{
    // The element is tested for null but not kept. The request carries its widgetTag instead, so
    // the click handler stores no element pointer that could go stale between building the row and
    // opening the window.
    if (!tableblocks::elementToBuild(generator, slot, target, kind, request.widgetTag))
        return;
    // The container is the parent of the label and the button, so deleting it deletes the whole
    // row. Constructing the layout with it also installs the layout on it.
    QWidget *container = tableblocks::makeRowContainer(target);
    auto *layout = new QHBoxLayout(container);
    layout->setObjectName(QStringLiteral("horizontalLayout"));
    // Removes the style's default margins, which would otherwise indent the row inside its cell.
    layout->setContentsMargins(0, 0, 0, 0);
    QLineEdit *label = controlrow::makeLabelField(container, request.labelStr, request.labelStr);
    auto *button = new QPushButton(container);
    button->setObjectName(QStringLiteral("pushButton"));
    // Stored as a dynamic property, so the tag can be read back from the button itself.
    button->setProperty("widgetTag", request.widgetTag);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    QFont font;
    font.setFamily(QStringLiteral("Arial"));
    font.setPointSize(10);
    button->setFont(font);
    // The text is looked up in the "Form" context, and without a matching translation btnStr
    // itself is shown. The UTF-8 bytes are a temporary that lives until the end of this statement,
    // so their pointer must not be kept.
    button->setText(QCoreApplication::translate("Form", request.btnStr.toUtf8().constData()));
    // Equal stretch factors divide the row's spare width evenly between label and button.
    layout->addWidget(label, 1);
    layout->addWidget(button, 1);
    // These two fields depend on the target, which editRequest does not see. They must be set
    // before the connect below, because the lambda copies the request and later changes would not
    // reach the window.
    request.sizeFrom = controlrow::groupBoxOf(target);
    request.oneCombo = kind == TargetKind::OneCombo;
    // The pointer becomes null if the generator is destroyed. The generator is also the context of
    // the connection, so Qt removes the connection together with it and a later click opens
    // nothing.
    QPointer<UIGenerator> owner(generator);
    QObject::connect(button, &QPushButton::clicked, generator,
                     [owner, request] { TableEditWindow::open(owner, request); });
    // Placed last, when the label, the button and the click handler are all in position.
    tableblocks::placeRow(target, index, indexStr, container);
}

// Collects what a slot knows from its own arguments. sizeFrom and oneCombo keep their defaults
// until appendTableEditRow fills them in, so a request from here is not yet ready for
// TableEditWindow::open.
TableEditWindow::Request editRequest(const QString &widgetTag, const QString &labelStr, const QString &btnStr,
                                     ValueKind kind, int digit)
{
    TableEditWindow::Request request;
    request.widgetTag = widgetTag;
    request.labelStr = labelStr;
    request.btnStr = btnStr;
    request.kind = kind;
    request.digit = digit;
    return request;
}

} // namespace

void UIGenerator::AppendDataTableWidget(QWidget *pDataCell, int stackWidgetIdx, QString widgetTag)
{
    // Traced before anything is looked up, so the call is on record even when no element is found
    // and no table appears.
    generatortrace::trace("AppendDataTableWidget", pDataCell, stackWidgetIdx, widgetTag);
    // A plain target has no index entry to name, hence the empty index text; stackWidgetIdx is
    // still passed on to placeRow.
    appendInPlaceTable(this, "AppendDataTableWidget", pDataCell, TargetKind::Plain, stackWidgetIdx, widgetTag,
                       QString(), false);
}

void UIGenerator::AppendCCMatrixTableWidget(QWidget *pDataCell, int stackWidgetIdx, QString widgetTag)
{
    generatortrace::trace("AppendCCMatrixTableWidget", pDataCell, stackWidgetIdx, widgetTag);
    // Differs from the data table slot by the final true, which makes buildInPlaceTable produce
    // the colour-matrix form.
    appendInPlaceTable(this, "AppendCCMatrixTableWidget", pDataCell, TargetKind::Plain, stackWidgetIdx, widgetTag,
                       QString(), true);
}

void UIGenerator::AppendDataTableOneComboWidget(QWidget *pDataCell, int stackWidgetIdx, QString widgetTag,
                                                QString indexStr)
{
    generatortrace::trace("AppendDataTableOneComboWidget", pDataCell, stackWidgetIdx, widgetTag, indexStr);
    // The kind and indexStr belong together: elementToBuild receives the kind, and placeRow
    // receives the text for the row's index.
    appendInPlaceTable(this, "AppendDataTableOneComboWidget", pDataCell, TargetKind::OneCombo, stackWidgetIdx,
                       widgetTag, indexStr, false);
}

void UIGenerator::AppendCCMatrixTableOneComboWidget(QWidget *pDataCell, int stackWidgetIdx, QString widgetTag,
                                                    QString indexStr)
{
    generatortrace::trace("AppendCCMatrixTableOneComboWidget", pDataCell, stackWidgetIdx, widgetTag, indexStr);
    appendInPlaceTable(this, "AppendCCMatrixTableOneComboWidget", pDataCell, TargetKind::OneCombo, stackWidgetIdx,
                       widgetTag, indexStr, true);
}

void UIGenerator::AppendDataTableTwoComboWidget(QWidget *pDataCell, int stackWidgetIdx, QString widgetTag,
                                                QString indexStr)
{
    generatortrace::trace("AppendDataTableTwoComboWidget", pDataCell, stackWidgetIdx, widgetTag, indexStr);
    // indexStr is traced but not handed on, so placeRow gets an empty text here, unlike in the
    // one-index slots. TargetKind::TwoCombo is what marks the target as a two-index one.
    appendInPlaceTable(this, "AppendDataTableTwoComboWidget", pDataCell, TargetKind::TwoCombo, stackWidgetIdx,
                       widgetTag, QString(), false);
}

// The eight table-edit slots: the request's extendMode, counts, data list and bounds
// are not used; the window reads the element when it opens.
void UIGenerator::AppendDataTableEditString(QWidget *pDataCell, int stackWidgetIdx, QString widgetTag, QString labelStr,
                                            QString btnStr, uint extendMode, int rowCount, int columnCount,
                                            QStringList dataList)
{
    generatortrace::trace("AppendDataTableEditString", pDataCell, stackWidgetIdx, widgetTag, labelStr, btnStr,
                          extendMode, rowCount, columnCount, dataList);
    // Strings have no decimals, so -1 stands in for digit. TableValues::text returns a string
    // before it looks at digit.
    appendTableEditRow(this, "AppendDataTableEditString", pDataCell, TargetKind::Plain, stackWidgetIdx, QString(),
                       editRequest(widgetTag, labelStr, btnStr, ValueKind::String, -1));
}

void UIGenerator::AppendDataTableEditU32(QWidget *pDataCell, int stackWidgetIdx, QString widgetTag, QString labelStr,
                                         QString btnStr, uint extendMode, int rowCount, int columnCount,
                                         QVector<uint> dataList, uint minValue, uint maxValue, int digit)
{
    generatortrace::trace("AppendDataTableEditU32", pDataCell, stackWidgetIdx, widgetTag, labelStr, btnStr, extendMode,
                          rowCount, columnCount, dataList, minValue, maxValue, digit);
    // The kind is fixed by the slot and not read from the element's type. digit is passed along,
    // although tablerules::valueText ignores it for whole numbers.
    appendTableEditRow(this, "AppendDataTableEditU32", pDataCell, TargetKind::Plain, stackWidgetIdx, QString(),
                       editRequest(widgetTag, labelStr, btnStr, ValueKind::Unsigned, digit));
}

void UIGenerator::AppendDataTableEditS32(QWidget *pDataCell, int stackWidgetIdx, QString widgetTag, QString labelStr,
                                         QString btnStr, uint extendMode, int rowCount, int columnCount,
                                         QVector<int> dataList, int minValue, int maxValue, int digit)
{
    generatortrace::trace("AppendDataTableEditS32", pDataCell, stackWidgetIdx, widgetTag, labelStr, btnStr, extendMode,
                          rowCount, columnCount, dataList, minValue, maxValue, digit);
    // Apart from the slot name, ValueKind::Signed is all that sets this call apart from the U32
    // one, so mixing them up would compile without an error.
    appendTableEditRow(this, "AppendDataTableEditS32", pDataCell, TargetKind::Plain, stackWidgetIdx, QString(),
                       editRequest(widgetTag, labelStr, btnStr, ValueKind::Signed, digit));
}

void UIGenerator::AppendDataTableEditDouble(QWidget *pDataCell, int stackWidgetIdx, QString widgetTag, QString labelStr,
                                            QString btnStr, uint extendMode, int rowCount, int columnCount,
                                            QVector<double> dataList, double minValue, double maxValue, int digit)
{
    generatortrace::trace("AppendDataTableEditDouble", pDataCell, stackWidgetIdx, widgetTag, labelStr, btnStr,
                          extendMode, rowCount, columnCount, dataList, minValue, maxValue, digit);
    // For floats digit matters to tablerules::valueText: 2 turns 0.5 into "0.50", and a negative
    // digit gives six decimals.
    appendTableEditRow(this, "AppendDataTableEditDouble", pDataCell, TargetKind::Plain, stackWidgetIdx, QString(),
                       editRequest(widgetTag, labelStr, btnStr, ValueKind::Float, digit));
}

void UIGenerator::AppendDataTableEditOneComboString(QWidget *pDataCell, int stackWidgetIdx, QString widgetTag,
                                                    QString labelStr, QString btnStr, uint extendMode, int rowCount,
                                                    int columnCount, QStringList dataList, QString indexStr)
{
    generatortrace::trace("AppendDataTableEditOneComboString", pDataCell, stackWidgetIdx, widgetTag, labelStr, btnStr,
                          extendMode, rowCount, columnCount, dataList, indexStr);
    // TargetKind::OneCombo does double duty: it goes to elementToBuild and makes
    // appendTableEditRow set oneCombo in the request.
    appendTableEditRow(this, "AppendDataTableEditOneComboString", pDataCell, TargetKind::OneCombo, stackWidgetIdx,
                       indexStr, editRequest(widgetTag, labelStr, btnStr, ValueKind::String, -1));
}

void UIGenerator::AppendDataTableEditOneComboU32(QWidget *pDataCell, int stackWidgetIdx, QString widgetTag,
                                                 QString labelStr, QString btnStr, uint extendMode, int rowCount,
                                                 int columnCount, QVector<uint> dataList, uint minValue, uint maxValue,
                                                 int digit, QString indexStr)
{
    generatortrace::trace("AppendDataTableEditOneComboU32", pDataCell, stackWidgetIdx, widgetTag, labelStr, btnStr,
                          extendMode, rowCount, columnCount, dataList, minValue, maxValue, digit, indexStr);
    // stackWidgetIdx and indexStr serve to place the row and are not copied into the request,
    // which learns about the index through the oneCombo flag alone.
    appendTableEditRow(this, "AppendDataTableEditOneComboU32", pDataCell, TargetKind::OneCombo, stackWidgetIdx,
                       indexStr, editRequest(widgetTag, labelStr, btnStr, ValueKind::Unsigned, digit));
}

void UIGenerator::AppendDataTableEditOneComboS32(QWidget *pDataCell, int stackWidgetIdx, QString widgetTag,
                                                 QString labelStr, QString btnStr, uint extendMode, int rowCount,
                                                 int columnCount, QVector<int> dataList, int minValue, int maxValue,
                                                 int digit, QString indexStr)
{
    generatortrace::trace("AppendDataTableEditOneComboS32", pDataCell, stackWidgetIdx, widgetTag, labelStr, btnStr,
                          extendMode, rowCount, columnCount, dataList, minValue, maxValue, digit, indexStr);
    // Each call makes its own button with its own copy of the request, so rows for different
    // indexes of one cell share no request data.
    appendTableEditRow(this, "AppendDataTableEditOneComboS32", pDataCell, TargetKind::OneCombo, stackWidgetIdx,
                       indexStr, editRequest(widgetTag, labelStr, btnStr, ValueKind::Signed, digit));
}

void UIGenerator::AppendDataTableEditOneComboDouble(QWidget *pDataCell, int stackWidgetIdx, QString widgetTag,
                                                    QString labelStr, QString btnStr, uint extendMode, int rowCount,
                                                    int columnCount, QVector<double> dataList, double minValue,
                                                    double maxValue, int digit, QString indexStr)
{
    generatortrace::trace("AppendDataTableEditOneComboDouble", pDataCell, stackWidgetIdx, widgetTag, labelStr, btnStr,
                          extendMode, rowCount, columnCount, dataList, minValue, maxValue, digit, indexStr);
    // The kind and the index text are separate arguments, and nothing checks that they agree.
    // Passing Plain here would leave oneCombo false while placeRow still received an index text.
    appendTableEditRow(this, "AppendDataTableEditOneComboDouble", pDataCell, TargetKind::OneCombo, stackWidgetIdx,
                       indexStr, editRequest(widgetTag, labelStr, btnStr, ValueKind::Float, digit));
}

/*
 * Builds the boxes that show document data on a generator's page: a plain cell, and a cell whose
 * combo box switches between stacked item pages. The base class ties a cell to its group box, so
 * that destroying one destroys the other, and keeps the cell in the generator's set of live
 * targets until it goes. A constructor makes the box, binds it, fills the frame, places it and
 * connects the buttons. Clicks are passed to cellrequests; adding or removing an item also asks
 * the generator for a rebuild. itemPageLayout finds or creates the layout that takes one item's
 * widgets.
 */
#include "cells.h"

#include "cellframe.h"
#include "cellrequests.h"
#include "flowlayout.h"
#include "iqgroupfilter.h"
#include "mainwindowservices.h"
#include "uigenerator.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QCursor>
#include <QDebug>
#include <QGraphicsOpacityEffect>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QSpacerItem>
#include <QStackedWidget>
#include <QThread>
#include <QToolTip>
#include <QVBoxLayout>

namespace {

// Dynamic property on the group box that points back to its cell; bindGroupBox writes it and
// ofGroupBox reads it.
const char kCellProperty[] = "generatedCell";

using cellframe::translated;

} // namespace

// ---------------------------------------------------------------------------
// Shared frame.

GeneratedTarget::GeneratedTarget(const QWidget *target, UIGenerator *generator) : target(target)
{
    if (generator) {
        liveTargets = generator->liveTargetSet();
        liveTargets->insert(target);
    }
}

GeneratedTarget::~GeneratedTarget() { leaveLiveSet(); }

// Runs twice for a cell: its destructor calls this early, and the destructor of the member calls
// it again. The reset makes the second call do nothing.
void GeneratedTarget::leaveLiveSet()
{
    if (liveTargets)
        liveTargets->erase(target);
    liveTargets.reset();
}

void GeneratedTarget::adoptView(IQObject *view, QThread *ownerThread)
{
    if (!view)
        return;
    // moveToThread works only from the thread an object currently lives in. A view that belongs to
    // the calling thread is handed to the owner's thread; one that lives elsewhere is left there.
    if (view->thread() == QThread::currentThread())
        view->moveToThread(ownerThread);
    QMutexLocker lock(&viewMutex);
    views.emplace_back(view);
}

int GeneratedTarget::viewCount() const
{
    QMutexLocker lock(&viewMutex);
    return int(views.size());
}

GeneratedCell::GeneratedCell(UIGenerator *cellParent, const QString &widgetTag, const QString &dataCellName)
    : QWidget(nullptr, {}), cellParent(cellParent), widgetTag(widgetTag), dataCellName(dataCellName),
      life(this, cellParent)
{
}

// The cell leaves the live set before anything is torn down. The destroyed signal must be
// disconnected before the delete, or its handler would delete this cell a second time. If the box
// went first, groupBox is already null and the delete does nothing.
GeneratedCell::~GeneratedCell()
{
    life.leaveLiveSet();
    QObject::disconnect(boxGone);
    // Deleting the cell takes its frame with it (never the other way round twice).
    delete groupBox;
}

// Prefers the widget that carries the page layout and falls back to the generator, which may
// itself be null.
QWidget *GeneratedCell::boxParent() const
{
    FlowLayout *page = cellParent ? cellParent->pageLayout : nullptr;
    QWidget *pageWidget = page ? page->parentWidget() : nullptr;
    return pageWidget ? pageWidget : cellParent;
}

// Needs groupBox to be set. When the box is destroyed from outside, for instance along with its
// parent, the handler clears the pointer first so that the destructor does not delete the box
// again.
void GeneratedCell::bindGroupBox()
{
    groupBox->setProperty(kCellProperty, QVariant::fromValue<QObject *>(this));
    boxGone = QObject::connect(groupBox, &QObject::destroyed, [this] {
        groupBox = nullptr;
        delete this;
    });
}

// Gives null for a null box and for a box without the property, because an empty variant converts
// to a null pointer.
GeneratedCell *GeneratedCell::ofGroupBox(const QWidget *box)
{
    return box ? qobject_cast<GeneratedCell *>(box->property(kCellProperty).value<QObject *>()) : nullptr;
}

void GeneratedCell::adoptView(IQObject *view) { life.adoptView(view, thread()); }

int GeneratedCell::viewCount() const { return life.viewCount(); }

void GeneratedCell::setFrameTexts(QPushButton *read, QPushButton *write)
{
    groupBox->setTitle(QCoreApplication::translate("Form", dataCellName.toUtf8().constData()));
    read->setText(translated("READ"));
    write->setText(translated("WRITE"));
    groupBox->setProperty("cellTagName", widgetTag);
}

// A negative index, or one at or past the end, appends; another index replaces the item there.
// With three items on the page, 3 appends, while 1 takes out the second item and puts the new box
// in its place.
void GeneratedCell::placeOnPage(int targetCellIndex)
{
    FlowLayout *page = cellParent ? cellParent->pageLayout : nullptr;
    if (!page)
        return;
    if (targetCellIndex < 0 || targetCellIndex >= page->count()) {
        page->addWidget(groupBox);
        return;
    }
    // takeAt hands over the layout item but not the widget in it, so both are disposed of here.
    // The widget goes later, from the event loop; if it is another cell's box, its destroyed
    // signal then deletes that cell as well.
    if (QLayoutItem *old = page->takeAt(targetCellIndex)) {
        if (QWidget *widget = old->widget()) {
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        delete old;
    }
    page->insertWidget(targetCellIndex, groupBox);
}

void GeneratedCell::startFadeIn()
{
    auto *effect = new QGraphicsOpacityEffect(this);
    groupBox->setGraphicsEffect(effect);
    // As a child of the effect, the animation cannot outlive the object whose opacity it changes.
    auto *animation = new QPropertyAnimation(effect, "opacity", effect);
    animation->setDuration(150);
    animation->setStartValue(0);
    animation->setEndValue(1);
    animation->setEasingCurve(QEasingCurve::InBack);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

// ---------------------------------------------------------------------------
// DataCell.

DataCell::DataCell(UIGenerator *cellParent, QString widgetTag, QString dataCellName, int targetCellIndex,
                   int noRWBtnFlag)
    : GeneratedCell(cellParent, widgetTag, dataCellName)
{
    // Order matters here: binding and placing need the box, and setFrameTexts needs the buttons of
    // the finished frame.
    groupBox = cellframe::makeGroupBox(boxParent(), QRect(30, 30, 300, 171));
    bindGroupBox();
    buildFrame(groupBox);

    placeOnPage(targetCellIndex);
    setFrameTexts(pushButtonRead, pushButtonWrite);
    if (noRWBtnFlag == 1) {
        pushButtonRead->hide();
        pushButtonWrite->hide();
    }
    startFadeIn();

    if (cellParent) {
        // Cells of one generator all ask for these same two connections. Without the unique flag,
        // three cells would make one signal run its slot three times.
        const auto unique = Qt::ConnectionType(Qt::AutoConnection | Qt::UniqueConnection);
        connect(cellParent, &UIGenerator::signalReadCellData, cellParent, &UIGenerator::slotReadCellData, unique);
        connect(cellParent, &UIGenerator::signalWriteCellData, cellParent, &UIGenerator::slotWriteCellData, unique);
    }
    connect(pushButtonRead, &QPushButton::clicked, this, &DataCell::readClicked);
    connect(pushButtonWrite, &QPushButton::clicked, this, &DataCell::writeClicked);
}

void DataCell::readClicked()
{
    cellrequests::startRead(cellParent, widgetTag, dataCellName, QStringLiteral("Cell"), true);
}

void DataCell::writeClicked()
{
    cellrequests::startWrite(cellParent, widgetTag, dataCellName, false, true);
}

// ---------------------------------------------------------------------------
// DataCellOneCombo.

DataCellOneCombo::DataCellOneCombo(UIGenerator *cellParent, QString widgetTag, QString dataCellName,
                                   int targetCellIndex, int noRWBtnFlag)
    : GeneratedCell(cellParent, widgetTag, dataCellName)
{
    groupBox = cellframe::makeGroupBox(boxParent(), QRect(20, 30, 300, 331));
    bindGroupBox();
    buildFrame(groupBox);

    placeOnPage(targetCellIndex);
    setFrameTexts(pushButtonRead, pushButtonWrite);
    pushButton_add->setText(translated("+"));
    pushButton_remove->setText(translated("-"));
    if (noRWBtnFlag == 1) {
        pushButtonRead->hide();
        pushButtonWrite->hide();
    }
    IQGroupFilter *document = cellParent && cellParent->mainWindow ? cellParent->mainWindow->iqDocument() : nullptr;
    IQGroupArray *array = document ? document->GetGroupArray(widgetTag) : nullptr;
    // Items can be added or removed only in an array marked dynamic; an array that cannot be found
    // counts as fixed.
    if (!array || !array->jsonAttr.isDynamic()) {
        pushButton_add->hide();
        pushButton_remove->hide();
    }

    connect(comboBox, qOverload<int>(&QComboBox::highlighted), comboBox, [this](int index) { indexHighlighted(index); },
            Qt::DirectConnection);
    // This signal also fires when code changes the index, so the page follows the combo without a
    // user's click.
    connect(comboBox, qOverload<int>(&QComboBox::currentIndexChanged), this, &DataCellOneCombo::indexChanged);
    connect(pushButton_add, &QPushButton::clicked, this, &DataCellOneCombo::addClicked);
    connect(pushButton_remove, &QPushButton::clicked, this, &DataCellOneCombo::removeClicked);
    connect(pushButtonRead, &QPushButton::clicked, this, &DataCellOneCombo::readClicked);
    connect(pushButtonWrite, &QPushButton::clicked, this, &DataCellOneCombo::writeClicked);
    if (cellParent) {
        const auto unique = Qt::ConnectionType(Qt::AutoConnection | Qt::UniqueConnection);
        connect(cellParent, &UIGenerator::signalReadCellData, cellParent, &UIGenerator::slotReadCellData, unique);
        connect(cellParent, &UIGenerator::signalWriteCellDataOneCombo, cellParent,
                &UIGenerator::slotWriteCellDataOneCombo, unique);
    }
}

void DataCellOneCombo::indexHighlighted(int index)
{
    // The tip shows the position counted from one: index 0 reads "1".
    QToolTip::showText(QCursor::pos() - QPoint(50, 30), QString::number(index + 1));
}

void DataCellOneCombo::indexChanged(int index)
{
    // Kept in the generator rather than here, so the choice outlasts this cell.
    if (cellParent)
        cellParent->rememberedItemIndex = index;
    comboBox->setToolTip(comboBox->currentText());
    stackedWidget->setCurrentIndex(index);
}

void DataCellOneCombo::readClicked()
{
    // The answer must come back to this cell's generator, as for a DataCell.
    cellrequests::startRead(cellParent, widgetTag, dataCellName, QStringLiteral("CellOneCombo"), false);
}

void DataCellOneCombo::writeClicked()
{
    cellrequests::startWrite(cellParent, widgetTag, dataCellName, true, false);
}

void DataCellOneCombo::addClicked()
{
    if (cellrequests::addItem(cellParent, widgetTag, comboBox->count()))
        requestRebuild();
}

void DataCellOneCombo::removeClicked()
{
    if (cellrequests::removeItem(cellParent, widgetTag, comboBox->currentIndex()))
        requestRebuild();
}

// Called after the model has changed. It uses cellParent without a null check, so it must be
// reached only after a successful add or remove. The baseline is brought up to date before the
// rebuild is requested, under the same type name that a read uses.
void DataCellOneCombo::requestRebuild()
{
    cellrequests::syncBaseline(cellParent->mainWindow, widgetTag);
    cellrequests::searchPage(cellParent, widgetTag, dataCellName);
    emit cellParent->signalReceiveFromToolServer(QString(), 1, widgetTag, QStringLiteral("CellOneCombo"));
}

// ---------------------------------------------------------------------------
// Item pages.

namespace cellpages {

// Returns the layout for an item, creating at most one page per call. New pages go to the end
// whatever the index: with two pages, index 5 creates the third page, not the sixth, so items must
// be asked for in ascending order. The text is used only for a new page.
QVBoxLayout *itemPageLayout(QStackedWidget *stack, QComboBox *combo, int index, const QString &indexStr)
{
    if (!stack)
        return nullptr;
    if (index < 0) {
        qDebug() << "No item page for index" << index;
        return nullptr;
    }
    if (index >= stack->count()) {
        auto *page = new QWidget();
        page->setObjectName(QStringLiteral("widgetPage"));
        auto *layout = new QVBoxLayout(page);
        layout->setObjectName(QStringLiteral("verticalLayout_8"));
        layout->setContentsMargins(2, 2, 2, 2);
        stack->addWidget(page);
        // The page is added before the combo entry, because the first entry becomes current at
        // once and the combo's signal then selects page 0. Counting after the insertion also makes
        // the default label start at "1".
        if (combo)
            combo->addItem(indexStr.isEmpty() ? QString::number(stack->count()) : indexStr);
        return layout;
    }
    QWidget *page = stack->widget(index);
    return page ? page->findChild<QVBoxLayout *>(QStringLiteral("verticalLayout_8")) : nullptr;
}

// Picks the stack by the cell's class. The two-combo cell passes no combo, since its pages run
// across all outer items and do not match the entries of either combo. Other widgets have no item
// pages and give null.
QVBoxLayout *itemPageLayout(QWidget *cell, int index, const QString &indexStr)
{
    if (auto *one = qobject_cast<DataCellOneCombo *>(cell))
        return itemPageLayout(one->stackedWidget, one->comboBox, index, indexStr);
    if (auto *two = qobject_cast<DataCellTwoCombo *>(cell))
        return itemPageLayout(two->stackedWidget, nullptr, index, indexStr);
    if (auto *win = qobject_cast<DataWinOneCombo *>(cell))
        return itemPageLayout(win->stackedWidget, win->comboBox, index, indexStr);
    return nullptr;
}

} // namespace cellpages

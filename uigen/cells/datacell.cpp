#include "cells.h"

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

const char kCellProperty[] = "generatedCell";

QFont arialFont(int pointSize, bool bold = false)
{
    QFont font;
    font.setFamily(QStringLiteral("Arial"));
    if (pointSize > 0)
        font.setPointSize(pointSize);
    if (bold) {
        font.setBold(true);
        font.setWeight(75);
    }
    return font;
}

// The group box settings every cell shares; geometry differs per kind.
QGroupBox *makeGroupBox(QWidget *parent, const QRect &geometry)
{
    auto *box = new QGroupBox(parent);
    box->setObjectName(QStringLiteral("groupBox"));
    box->setGeometry(geometry);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHorizontalStretch(0);
    policy.setVerticalStretch(0);
    policy.setHeightForWidth(box->sizePolicy().hasHeightForWidth());
    box->setSizePolicy(policy);
    box->setMinimumSize(QSize(300, 0));
    box->setMaximumSize(QSize(16777215, 16777215));
    box->setFont(arialFont(14, true));
    box->setAutoFillBackground(false);
    box->setStyleSheet(QStringLiteral("QGroupBox#groupBox{border: 2px solid gray;}"));
    box->setFlat(false);
    return box;
}

QPushButton *makeButton(QWidget *parent, const char *name, const QFont &font)
{
    auto *button = new QPushButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setFont(font);
    return button;
}

QPushButton *makeSmallButton(QWidget *parent, const char *name, QSizePolicy::Policy horizontal)
{
    auto *button = makeButton(parent, name, arialFont(0));
    QSizePolicy policy(horizontal, QSizePolicy::Fixed);
    policy.setHeightForWidth(button->sizePolicy().hasHeightForWidth());
    button->setSizePolicy(policy);
    button->setMinimumSize(QSize(30, 0));
    button->setMaximumSize(QSize(30, 16777215));
    return button;
}

QString translated(const char *text)
{
    return QCoreApplication::translate("Form", text);
}

} // namespace

// ---------------------------------------------------------------------------
// Shared frame.

GeneratedCell::GeneratedCell(UIGenerator *cellParent, const QString &widgetTag, const QString &dataCellName)
    : QWidget(nullptr, {}), cellParent(cellParent), widgetTag(widgetTag), dataCellName(dataCellName)
{
    if (cellParent) {
        liveTargets = cellParent->liveTargetSet();
        liveTargets->insert(this);
    }
}

GeneratedCell::~GeneratedCell()
{
    if (liveTargets)
        liveTargets->erase(this);
    QObject::disconnect(boxGone);
    // Deleting the cell takes its frame with it (never the other way round twice).
    delete groupBox;
}

QWidget *GeneratedCell::boxParent() const
{
    FlowLayout *page = cellParent ? cellParent->pageLayout : nullptr;
    QWidget *pageWidget = page ? page->parentWidget() : nullptr;
    return pageWidget ? pageWidget : cellParent;
}

void GeneratedCell::bindGroupBox()
{
    groupBox->setProperty(kCellProperty, QVariant::fromValue<QObject *>(this));
    boxGone = QObject::connect(groupBox, &QObject::destroyed, [this] {
        groupBox = nullptr;
        delete this;
    });
}

GeneratedCell *GeneratedCell::ofGroupBox(const QWidget *box)
{
    return box ? qobject_cast<GeneratedCell *>(box->property(kCellProperty).value<QObject *>()) : nullptr;
}

void GeneratedCell::adoptView(IQObject *view)
{
    if (!view)
        return;
    // Views are made in the walk's worker; the cell dies in the GUI thread.
    if (view->thread() == QThread::currentThread())
        view->moveToThread(thread());
    QMutexLocker lock(&viewMutex);
    views.emplace_back(view);
}

int GeneratedCell::viewCount() const
{
    QMutexLocker lock(&viewMutex);
    return int(views.size());
}

void GeneratedCell::setFrameTexts(QPushButton *read, QPushButton *write)
{
    groupBox->setTitle(QCoreApplication::translate("Form", dataCellName.toUtf8().constData()));
    read->setText(translated("READ"));
    write->setText(translated("WRITE"));
    groupBox->setProperty("cellTagName", widgetTag);
}

void GeneratedCell::placeOnPage(int targetCellIndex)
{
    FlowLayout *page = cellParent ? cellParent->pageLayout : nullptr;
    if (!page)
        return;
    if (targetCellIndex < 0 || targetCellIndex >= page->count()) {
        page->addWidget(groupBox);
        return;
    }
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
    groupBox = makeGroupBox(boxParent(), QRect(30, 30, 300, 171));
    bindGroupBox();

    verticalLayout = new QVBoxLayout(groupBox);
    verticalLayout->setSpacing(9);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setSizeConstraint(QLayout::SetDefaultConstraint);
    verticalLayout->setContentsMargins(-1, 40, -1, -1);
    horizontalLayout = new QHBoxLayout();
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    pushButtonRead = makeButton(groupBox, "pushButtonRead", arialFont(10));
    horizontalLayout->addWidget(pushButtonRead);
    pushButtonWrite = makeButton(groupBox, "pushButtonWrite", arialFont(10));
    horizontalLayout->addWidget(pushButtonWrite);
    horizontalSpacer = new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
    horizontalLayout->addItem(horizontalSpacer);
    verticalLayout->addLayout(horizontalLayout);
    verticalLayout_2 = new QVBoxLayout();
    verticalLayout_2->setObjectName(QStringLiteral("verticalLayout_2"));
    verticalLayout->addLayout(verticalLayout_2);

    placeOnPage(targetCellIndex);
    setFrameTexts(pushButtonRead, pushButtonWrite);
    if (noRWBtnFlag == 1) {
        pushButtonRead->hide();
        pushButtonWrite->hide();
    }
    startFadeIn();

    if (cellParent) {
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
    groupBox = makeGroupBox(boxParent(), QRect(20, 30, 300, 331));
    bindGroupBox();

    verticalLayout_5 = new QVBoxLayout(groupBox);
    verticalLayout_5->setObjectName(QStringLiteral("verticalLayout_5"));
    verticalLayout_5->setSizeConstraint(QLayout::SetDefaultConstraint);
    verticalLayout_5->setContentsMargins(-1, 40, -1, -1);
    horizontalLayout = new QHBoxLayout();
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    pushButtonRead = makeButton(groupBox, "pushButtonRead", arialFont(10));
    horizontalLayout->addWidget(pushButtonRead);
    pushButtonWrite = makeButton(groupBox, "pushButtonWrite", arialFont(10));
    horizontalLayout->addWidget(pushButtonWrite);
    horizontalSpacer = new QSpacerItem(40, 20, QSizePolicy::MinimumExpanding, QSizePolicy::Minimum);
    horizontalLayout->addItem(horizontalSpacer);
    comboBox = new QComboBox(groupBox);
    comboBox->setObjectName(QStringLiteral("comboBox"));
    QSizePolicy comboPolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    comboPolicy.setHeightForWidth(comboBox->sizePolicy().hasHeightForWidth());
    comboBox->setSizePolicy(comboPolicy);
    comboBox->setMinimumSize(QSize(60, 30));
    comboBox->setMaximumSize(QSize(400, 30));
    comboBox->setFont(arialFont(10));
    comboBox->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    comboBox->setMinimumContentsLength(1);
    horizontalLayout->addWidget(comboBox);
    pushButton_add = makeSmallButton(groupBox, "pushButton_add", QSizePolicy::Fixed);
    horizontalLayout->addWidget(pushButton_add);
    pushButton_remove = makeSmallButton(groupBox, "pushButton_remove", QSizePolicy::Fixed);
    horizontalLayout->addWidget(pushButton_remove);
    verticalLayout_5->addLayout(horizontalLayout);
    stackedWidget = new QStackedWidget(groupBox);
    stackedWidget->setObjectName(QStringLiteral("stackedWidget"));
    stackedWidget->setFrameShape(QFrame::Box);
    stackedWidget->setFrameShadow(QFrame::Plain);
    verticalLayout_5->addWidget(stackedWidget);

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
    if (!array || !array->jsonAttr.isDynamic()) {
        pushButton_add->hide();
        pushButton_remove->hide();
    }

    connect(comboBox, qOverload<int>(&QComboBox::highlighted), comboBox, [this](int index) { indexHighlighted(index); },
            Qt::DirectConnection);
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
    QToolTip::showText(QCursor::pos() - QPoint(50, 30), QString::number(index + 1));
}

void DataCellOneCombo::indexChanged(int index)
{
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
    const int count = comboBox->count();
    if (count <= 0 || !cellParent || !cellParent->mainWindow)
        return;
    // A rebuild requested during a walk would be dropped and leave stale items.
    if (cellParent->isGenerating())
        return;
    MainWindowServices *services = cellParent->mainWindow;
    IQGroupFilter *document = services->iqDocument();
    IQGroupArray *array = document ? document->GetGroupArray(widgetTag) : nullptr;
    if (!array)
        return;
    qDebug() << "cloneIdx:" << count - 1;
    array->duplicateItem(count - 1);
    cellrequests::syncBaseline(services, widgetTag);
    cellrequests::searchPage(cellParent, widgetTag, dataCellName);
    emit cellParent->signalReceiveFromToolServer(QString(), 1, widgetTag, QStringLiteral("CellOneCombo"));
}

void DataCellOneCombo::removeClicked()
{
    const int index = comboBox->currentIndex();
    if (index < 0 || !cellParent || !cellParent->mainWindow)
        return;
    if (cellParent->isGenerating())
        return;
    MainWindowServices *services = cellParent->mainWindow;
    IQGroupFilter *document = services->iqDocument();
    IQGroupArray *array = document ? document->GetGroupArray(widgetTag) : nullptr;
    if (!array)
        return;
    if (!cellrequests::canRemoveItem(array)) {
        qDebug() << "The last item stays:" << widgetTag;
        return;
    }
    qDebug() << "entityIdx:" << index;
    array->removeItem(index);
    cellrequests::syncBaseline(services, widgetTag);
    cellrequests::searchPage(cellParent, widgetTag, dataCellName);
    emit cellParent->signalReceiveFromToolServer(QString(), 1, widgetTag, QStringLiteral("CellOneCombo"));
}

// ---------------------------------------------------------------------------
// Item pages.

namespace cellpages {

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
        if (combo)
            combo->addItem(indexStr.isEmpty() ? QString::number(stack->count()) : indexStr);
        return layout;
    }
    QWidget *page = stack->widget(index);
    return page ? page->findChild<QVBoxLayout *>(QStringLiteral("verticalLayout_8")) : nullptr;
}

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

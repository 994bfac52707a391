#include "cells.h"

#include "cellrequests.h"
#include "iqgroupfilter.h"
#include "iqobject.h"
#include "mainwindowservices.h"
#include "uigenerator.h"
#include "windowbases.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDebug>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QSpacerItem>
#include <QStackedWidget>
#include <QThread>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

namespace {

const char kWindowType[] = "WindowCellOneCombo";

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

QGroupBox *makeWindowGroupBox(QWidget *parent)
{
    auto *box = new QGroupBox(parent);
    box->setObjectName(QStringLiteral("groupBox"));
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

QPushButton *makeSmallButton(QWidget *parent, const char *name)
{
    auto *button = makeButton(parent, name, arialFont(0));
    QSizePolicy policy(QSizePolicy::Fixed, QSizePolicy::Fixed);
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
// Shared window frame.

SubWindowBase::SubWindowBase(QWidget *cellParent, const QString &widgetTag, const QString &dataCellName)
    : QWidget(nullptr, {}), widgetTag(widgetTag), dataCellName(dataCellName)
{
    if (auto *generator = qobject_cast<UIGenerator *>(cellParent)) {
        liveTargets = generator->liveTargetSet();
        liveTargets->insert(this);
    }
}

SubWindowBase::~SubWindowBase()
{
    if (liveTargets)
        liveTargets->erase(this);
    delete subWindow;
}

void SubWindowBase::adoptView(IQObject *view)
{
    if (!view)
        return;
    if (view->thread() == QThread::currentThread())
        view->moveToThread(thread());
    QMutexLocker lock(&viewMutex);
    views.emplace_back(view);
}

QGridLayout *SubWindowBase::makeSubWindow()
{
    subWindow = new NewQWidget();
    subWindow->setAttribute(Qt::WA_QuitOnClose, false);
    subWindow->setWindowTitle(widgetTag);
    subWindow->setWindowFlags(subWindow->windowFlags() & ~Qt::WindowMinimizeButtonHint &
                              ~Qt::WindowMaximizeButtonHint);
    // A closed window is never shown again: it goes with its views, and requests
    // still queued for it are dropped by the builders' target check.
    connect(subWindow, &NewQWidget::windowClose, this, &QObject::deleteLater);
    auto *grid = new QGridLayout(subWindow);
    grid->setObjectName(QStringLiteral("gridLayout"));
    grid->setContentsMargins(2, 2, 2, 2);
    return grid;
}

void SubWindowBase::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape)
        close();
    else
        event->ignore();
}

// ---------------------------------------------------------------------------
// DataWin.

DataWin::DataWin(QWidget *cellParent, QString widgetTag, QString dataCellName)
    : SubWindowBase(cellParent, widgetTag, dataCellName)
{
    gridLayout = makeSubWindow();
    groupBox = makeWindowGroupBox(subWindow);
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
    gridLayout->addWidget(groupBox, 0, 0, 1, 1);

    subWindow->setWindowTitle(widgetTag);
    groupBox->setTitle(QCoreApplication::translate("Form", dataCellName.toUtf8().constData()));
    pushButtonRead->setText(translated("READ"));
    pushButtonWrite->setText(translated("WRITE"));
    subWindow->show();

    // No rebuild exists for a one-page window: a read would leave stale values shown.
    pushButtonRead->setEnabled(false);
    QPointer<UIGenerator> generator = qobject_cast<UIGenerator *>(cellParent);
    if (!generator) {
        pushButtonWrite->setEnabled(false);
        return;
    }
    const auto unique = Qt::ConnectionType(Qt::AutoConnection | Qt::UniqueConnection);
    connect(generator, &UIGenerator::signalWriteCellData, generator, &UIGenerator::slotWriteCellData, unique);
    writePath = widgetTag;
    connect(pushButtonWrite, &QPushButton::clicked, this, [this, generator, dataCellName] {
        if (!generator)
            return;
        generator->refreshCellTitle = dataCellName;
        UIGenerator *g = generator;
        const QString path = writePath;
        QtConcurrent::run([g, path] { emit g->signalWriteCellData(path); });
    });
}

// ---------------------------------------------------------------------------
// DataWinOneCombo.

DataWinOneCombo::DataWinOneCombo(UIGenerator *cellParent, QString widgetTag, QString dataCellName)
    : SubWindowBase(cellParent, widgetTag, dataCellName), generator(cellParent)
{
    gridLayout = makeSubWindow();
    groupBox = makeWindowGroupBox(subWindow);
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
    pushButton_add = makeSmallButton(groupBox, "pushButton_add");
    horizontalLayout->addWidget(pushButton_add);
    pushButton_remove = makeSmallButton(groupBox, "pushButton_remove");
    horizontalLayout->addWidget(pushButton_remove);
    verticalLayout_5->addLayout(horizontalLayout);
    stackedWidget = new QStackedWidget(groupBox);
    stackedWidget->setObjectName(QStringLiteral("stackedWidget"));
    stackedWidget->setFrameShape(QFrame::Box);
    stackedWidget->setFrameShadow(QFrame::Plain);
    verticalLayout_5->addWidget(stackedWidget);
    gridLayout->addWidget(groupBox, 0, 0, 1, 1);

    groupBox->setTitle(QCoreApplication::translate("Form", dataCellName.toUtf8().constData()));
    pushButtonRead->setText(translated("READ"));
    pushButtonWrite->setText(translated("WRITE"));
    pushButton_add->setText(translated("+"));
    pushButton_remove->setText(translated("-"));
    subWindow->show();

    connect(comboBox, qOverload<int>(&QComboBox::currentIndexChanged), stackedWidget,
            &QStackedWidget::setCurrentIndex);
    if (cellParent) {
        const auto unique = Qt::ConnectionType(Qt::AutoConnection | Qt::UniqueConnection);
        connect(cellParent, &UIGenerator::signalReadCellData, cellParent, &UIGenerator::slotReadCellData, unique);
        connect(cellParent, &UIGenerator::signalWriteCellData, cellParent, &UIGenerator::slotWriteCellData, unique);
    }
    connect(pushButtonRead, &QPushButton::clicked, this, &DataWinOneCombo::readClicked);
    connect(pushButtonWrite, &QPushButton::clicked, this, &DataWinOneCombo::writeClicked);
    connect(pushButton_add, &QPushButton::clicked, this, &DataWinOneCombo::addClicked);
    connect(pushButton_remove, &QPushButton::clicked, this, &DataWinOneCombo::removeClicked);
}

void DataWinOneCombo::readClicked()
{
    if (!generator)
        return;
    UIGenerator *g = generator;
    if (g->mainWindow)
        g->mainWindow->setReplyGenerator(g);
    // Its answer names this window, not the cell pressed last.
    g->refreshCellTitle = dataCellName;
    const QString tag = widgetTag;
    QtConcurrent::run([g, tag] { emit g->signalReadCellData(tag, QLatin1String(kWindowType)); });
    subWindow->close();
}

void DataWinOneCombo::writeClicked()
{
    if (!generator)
        return;
    UIGenerator *g = generator;
    g->refreshCellTitle = dataCellName;
    const QString tag = widgetTag;
    QtConcurrent::run([g, tag] { emit g->signalWriteCellData(tag); });
}

void DataWinOneCombo::addClicked()
{
    const int count = comboBox->count();
    if (count <= 0 || !generator || !generator->mainWindow || generator->isGenerating())
        return;
    IQGroupFilter *document = generator->mainWindow->iqDocument();
    IQGroupArray *array = document ? document->GetGroupArray(widgetTag) : nullptr;
    if (!array)
        return;
    qDebug() << "cloneIdx:" << count - 1;
    array->duplicateItem(count - 1);
    requestRebuild();
}

void DataWinOneCombo::removeClicked()
{
    const int index = comboBox->currentIndex();
    if (index < 0 || !generator || !generator->mainWindow || generator->isGenerating())
        return;
    IQGroupFilter *document = generator->mainWindow->iqDocument();
    IQGroupArray *array = document ? document->GetGroupArray(widgetTag) : nullptr;
    if (!array)
        return;
    if (!cellrequests::canRemoveItem(array)) {
        qDebug() << "The last item stays:" << widgetTag;
        return;
    }
    qDebug() << "entityIdx:" << index;
    array->removeItem(index);
    requestRebuild();
}

void DataWinOneCombo::requestRebuild()
{
    UIGenerator *g = generator;
    cellrequests::syncBaseline(g->mainWindow, widgetTag);
    cellrequests::searchPage(g, widgetTag, dataCellName);
    g->refreshCellTitle = dataCellName;
    emit g->signalReceiveFromToolServer(QString(), 1, widgetTag, QLatin1String(kWindowType));
    subWindow->close();
}

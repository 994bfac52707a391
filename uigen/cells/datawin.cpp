/*
 * Shows document data in separate windows instead of boxes on a page: one with a single page,
 * which can only be written, and one with a combo box over stacked item pages. The object behind
 * each window owns the visible subWindow and is deleted when that window is closed. Button presses
 * set the title on the generator and then emit its request signals from a worker thread, so the
 * slots run queued in the generator's own thread. In the combo window, a read and a rebuild also
 * close the window.
 */
#include "cells.h"

#include "cellframe.h"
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

// Sent with reads and with rebuilds alike, so both ask for the same kind of window.
const char kWindowType[] = "WindowCellOneCombo";

} // namespace

// ---------------------------------------------------------------------------
// Shared window frame.

SubWindowBase::SubWindowBase(QWidget *cellParent, const QString &widgetTag, const QString &dataCellName)
    : QWidget(nullptr, {}), widgetTag(widgetTag), dataCellName(dataCellName),
      life(this, qobject_cast<UIGenerator *>(cellParent))
{
}

// This object has no Qt parent and neither has subWindow, so the window must be deleted here.
// Leaving the live set comes first, while both still exist.
SubWindowBase::~SubWindowBase()
{
    life.leaveLiveSet();
    delete subWindow;
}

void SubWindowBase::adoptView(IQObject *view) { life.adoptView(view, thread()); }

// Must be called first in a derived constructor, since the group box is created inside subWindow.
// Closing the window schedules this object with deleteLater rather than deleting it at once,
// because the signal comes from the very window that the destructor deletes.
QGridLayout *SubWindowBase::makeSubWindow()
{
    subWindow = new NewQWidget();
    // Closing this window must not count as closing the application's last one.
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
    groupBox = cellframe::makeGroupBox(subWindow);
    buildFrame(groupBox);
    gridLayout->addWidget(groupBox, 0, 0, 1, 1);

    subWindow->setWindowTitle(widgetTag);
    setTexts(groupBox, dataCellName);
    subWindow->show();

    // No rebuild exists for a one-page window: a read would leave stale values shown.
    pushButtonRead->setEnabled(false);
    // The guarded pointer becomes null if the generator is destroyed while the window is open; the
    // click handler tests it for that reason.
    QPointer<UIGenerator> generator = qobject_cast<UIGenerator *>(cellParent);
    if (!generator) {
        pushButtonWrite->setEnabled(false);
        return;
    }
    const auto unique = Qt::ConnectionType(Qt::AutoConnection | Qt::UniqueConnection);
    connect(generator, &UIGenerator::signalWriteCellData, generator, &UIGenerator::slotWriteCellData, unique);
    // The handler reads writePath at the time of the click, so a later change to it takes effect.
    writePath = widgetTag;
    connect(pushButtonWrite, &QPushButton::clicked, this, [this, generator, dataCellName] {
        if (!generator)
            return;
        generator->refreshCellTitle = dataCellName;
        UIGenerator *g = generator;
        // The worker gets copies, because this window may be closed and deleted before it runs.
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
    groupBox = cellframe::makeGroupBox(subWindow);
    buildFrame(groupBox);
    gridLayout->addWidget(groupBox, 0, 0, 1, 1);

    setTexts(groupBox, dataCellName);
    subWindow->show();

    // The stack follows the combo directly, also for changes made by code.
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

// Requests fresh values and closes the window. The reply target and the title are set before the
// signal goes out. The tag is copied for the worker, as closing leads to the deletion of this
// object.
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
    if (cellrequests::addItem(generator, widgetTag, comboBox->count()))
        requestRebuild();
}

void DataWinOneCombo::removeClicked()
{
    if (cellrequests::removeItem(generator, widgetTag, comboBox->currentIndex()))
        requestRebuild();
}

// Needs a generator, which it uses unchecked, so it is called only after a successful add or
// remove. The baseline is synced before the signal, and the close comes last because it schedules
// the deletion of this object.
void DataWinOneCombo::requestRebuild()
{
    UIGenerator *g = generator;
    cellrequests::syncBaseline(g->mainWindow, widgetTag);
    cellrequests::searchPage(g, widgetTag, dataCellName);
    g->refreshCellTitle = dataCellName;
    emit g->signalReceiveFromToolServer(QString(), 1, widgetTag, QLatin1String(kWindowType));
    subWindow->close();
}

// The rows whose button opens a generated sub-window: of a nested group (a
// DataWin with one control per member) or of a group array (a DataWinOneCombo
// with one page per item). The click copies the rows in the GUI thread; a pool
// worker asks for the window and then for every row, in order.
#include "uigenerator.h"

#include "cells/cells.h"
#include "controlrow.h"
#include "generatortrace.h"
#include "iqgroupfilter.h"
#include "iqobject.h"
#include "mainwindowservices.h"
#include "windowbases.h"
#include "windowrows.h"

#include <QCoreApplication>
#include <QDebug>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QThread>
#include <QThreadPool>
#include <QWindow>

// What one click hands to its pool worker. It is held by shared_ptr because the worker and the
// posted takeSubWindow call both use it and either may finish last. After the start the worker
// only reads it; views are emptied in the GUI thread.
struct UIGenerator::SubWindowJob
{
    QString path;  // the group or group array
    QString label;
    QString btnStr;
    bool oneCombo = false;
    // A recorded job may have only one open window per path; without it each click opens another.
    bool record = false;
    QList<WindowRow> rows;
    WindowViews views; // until the window takes them
};

namespace {

// Serves as the height of the frame and as the growth of the group box, so the two stay equal.
constexpr int kButtonRowHeight = 37;

// The label and button row; false when it had no place.
QPushButton *appendButtonRow(QWidget *target, int stackWidgetIdx, const QString &labelStr, const QString &btnStr,
                             const QString &indexStr)
{
    QWidget *row = controlrow::makeRow(target, "layoutWidget_4", 50, 60, 421, kButtonRowHeight);
    QFont rowFont;
    rowFont.setFamily(QString::fromUtf8("黑体"));
    rowFont.setPointSize(12);
    row->setFont(rowFont);
    QHBoxLayout *layout = controlrow::rowLayout(row);
    layout->addWidget(controlrow::makeLabelField(row, labelStr), 1);
    auto *button = new QPushButton(row);
    button->setObjectName(QStringLiteral("pushButton"));
    button->setText(QCoreApplication::translate("Form", btnStr.toUtf8().constData()));
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    button->setFont(QFont(QStringLiteral("Arial"), 10));
    layout->addWidget(button, 1);
    // placeRow has then deleted the row and the button in it, so the pointer must not be returned.
    if (!controlrow::placeRow(target, row, stackWidgetIdx, indexStr))
        return nullptr;
    controlrow::growGroupBox(target, kButtonRowHeight);
    return button;
}

// Looks the node up again at click time, since the document may have changed after the button was
// built. The kind is compared with array, which makes the static_cast in clickGroupArrayButton
// valid. A non-null result also proves that mainWindow and its document exist, and the click
// handlers rely on that.
IQObject *groupOf(const UIGenerator *g, const QString &widgetTag, bool array)
{
    IQGroupFilter *document = g->mainWindow ? g->mainWindow->iqDocument() : nullptr;
    IQObject *node = document ? document->GetObject(widgetTag) : nullptr;
    if (!node || (array ? !node->isGroupArrayKind() : !node->isGroupKind())) {
        qDebug() << "No" << (array ? "group array" : "group") << "at" << widgetTag << "- no window";
        return nullptr;
    }
    return node;
}

using controlrow::OneCombo;
using controlrow::Plain;

} // namespace

void UIGenerator::AppendDataPushButtonForCell(QWidget *pDataCell, int stackWidgetIdx, QString widgetTag,
                                              QString labelStr, QString btnStr, IQGroup *iqGroupData)
{
    generatortrace::trace("AppendDataPushButtonForCell", pDataCell, stackWidgetIdx, widgetTag, labelStr, btnStr,
                          iqGroupData);
    IQObject *node =
        controlrow::rowNode(this, pDataCell, "AppendDataPushButtonForCell", Plain | OneCombo, widgetTag, true);
    // GetObject finds groups and group arrays alike, so the kind is tested here.
    if (!node || !node->isGroupKind())
        return;
    QPushButton *button = appendButtonRow(pDataCell, stackWidgetIdx, labelStr, btnStr, QString());
    // The lambda keeps the path and texts, not iqGroupData, so no click depends on that pointer
    // still being valid. With this as context the connection ends with the generator.
    if (button)
        connect(button, &QPushButton::clicked, this, [this, widgetTag, labelStr, btnStr] {
            clickGroupButton(widgetTag, labelStr, btnStr, -1, true);
        });
}

void UIGenerator::AppendDataPushButtonOneComboIQGroup(QWidget *pDataCell, int stackWidgetIdx, QString widgetTag,
                                                      QString labelStr, QString btnStr, IQGroup *iqGroupData,
                                                      QString indexStr)
{
    generatortrace::trace("AppendDataPushButtonOneComboIQGroup", pDataCell, stackWidgetIdx, widgetTag, labelStr, btnStr,
                          iqGroupData, indexStr);
    IQObject *node =
        controlrow::rowNode(this, pDataCell, "AppendDataPushButtonOneComboIQGroup", OneCombo, widgetTag, true);
    if (!node || !node->isGroupKind())
        return;
    QPushButton *button = appendButtonRow(pDataCell, stackWidgetIdx, labelStr, btnStr, indexStr);
    if (button)
        connect(button, &QPushButton::clicked, this, [this, widgetTag, labelStr, btnStr, stackWidgetIdx] {
            // Buttons on an item page pass its number on to the row copy and open unrecorded
            // windows; the plain variant above passes -1 and true.
            clickGroupButton(widgetTag, labelStr, btnStr, stackWidgetIdx, false);
        });
}

void UIGenerator::AppendDataPushButtonForOneCombo(QWidget *pDataCell, int stackWidgetIdx, QString widgetTag,
                                                  QString labelStr, QString btnStr, IQGroupArray *iqGroupData)
{
    generatortrace::trace("AppendDataPushButtonForOneCombo", pDataCell, stackWidgetIdx, widgetTag, labelStr, btnStr,
                          iqGroupData);
    IQObject *node =
        controlrow::rowNode(this, pDataCell, "AppendDataPushButtonForOneCombo", Plain | OneCombo, widgetTag, true);
    if (!node || !node->isGroupArrayKind())
        return;
    QPushButton *button = appendButtonRow(pDataCell, stackWidgetIdx, labelStr, btnStr, QString());
    if (button)
        connect(button, &QPushButton::clicked, this, [this, widgetTag, labelStr, btnStr] {
            clickGroupArrayButton(widgetTag, labelStr, btnStr, true);
        });
}

void UIGenerator::AppendDataPushButtonOneComboIQGroupArray(QWidget *pDataCell, int stackWidgetIdx, QString widgetTag,
                                                           QString labelStr, QString btnStr, IQGroupArray *iqGroupData,
                                                           QString indexStr)
{
    generatortrace::trace("AppendDataPushButtonOneComboIQGroupArray", pDataCell, stackWidgetIdx, widgetTag, labelStr,
                          btnStr, iqGroupData, indexStr);
    IQObject *node =
        controlrow::rowNode(this, pDataCell, "AppendDataPushButtonOneComboIQGroupArray", OneCombo, widgetTag, true);
    if (!node || !node->isGroupArrayKind())
        return;
    QPushButton *button = appendButtonRow(pDataCell, stackWidgetIdx, labelStr, btnStr, indexStr);
    if (button)
        connect(button, &QPushButton::clicked, this, [this, widgetTag, labelStr, btnStr] {
            clickGroupArrayButton(widgetTag, labelStr, btnStr, false);
        });
}

// A recorded window of the path is shown again; a recorded one on its way makes
// the click do nothing.
static bool showsOpenWindow(MainWindowServices *mainWindow, const QStringList &pending, const QString &path)
{
    // value() gives a null pointer for an unknown path, and a QPointer turns null when its window
    // is destroyed. Both cases go on to the pending list, which covers the time between a click
    // and takeSubWindow.
    const QPointer<QWindow> open = mainWindow->openedWindows().value(path);
    if (open) {
        qDebug() << "exist in opened window map, Show.";
        open->show();
        open->raise();
        return true;
    }
    return pending.contains(path);
}

void UIGenerator::clickGroupButton(const QString &widgetTag, const QString &labelStr, const QString &btnStr,
                                   int stackWidgetIdx, bool record)
{
    IQObject *group = groupOf(this, widgetTag, false);
    if (!group)
        return;
    if (record && showsOpenWindow(mainWindow, pendingSubWindows, widgetTag))
        return;
    auto job = std::make_shared<SubWindowJob>();
    job->path = widgetTag;
    job->label = labelStr;
    job->btnStr = btnStr;
    job->record = record;
    job->rows = windowrows::groupWindowRows(this, group, stackWidgetIdx, labelStr);
    startSubWindowJob(job);
}

void UIGenerator::clickGroupArrayButton(const QString &widgetTag, const QString &labelStr, const QString &btnStr,
                                        bool record)
{
    auto *array = static_cast<IQGroupArray *>(groupOf(this, widgetTag, true));
    if (!array)
        return;
    if (record && showsOpenWindow(mainWindow, pendingSubWindows, widgetTag))
        return;
    auto job = std::make_shared<SubWindowJob>();
    job->path = widgetTag;
    job->label = labelStr;
    job->btnStr = btnStr;
    job->record = record;
    job->oneCombo = true;
    IQGroupFilter *document = mainWindow->iqDocument();
    for (int i = 0; i < array->items.size(); ++i) {
        for (IQObject *m : array->items.at(i)) {
            WindowRow row;
            // i tells the row which array item it belongs to. A member for which no row is made is
            // left out, and flattened views are collected in the job until the window adopts them.
            if (windowrows::itemWindowRow(this, document, i, m, &row, &job->views))
                job->rows.append(row);
        }
    }
    startSubWindowJob(job);
}

void UIGenerator::startSubWindowJob(const std::shared_ptr<SubWindowJob> &job)
{
    // Noted before the worker starts, so a second click on the same button finds the path at once.
    if (job->record)
        pendingSubWindows.append(job->path);
    // Counted before the start, not inside the worker: stopSubWindowJobs must also wait for a job
    // that is still queued in the pool.
    ++subWindowJobs;
    QThreadPool::globalInstance()->start([this, job] {
        runSubWindowJob(job);
        // Last: the generator may be gone as soon as the count drops.
        --subWindowJobs;
    });
}

void UIGenerator::runSubWindowJob(const std::shared_ptr<SubWindowJob> &job)
{
    if (job->oneCombo)
        GenerateDataWinOneCombo(job);
    else
        GenerateDataWin(job);
}

void UIGenerator::GenerateDataWin(const std::shared_ptr<SubWindowJob> &job)
{
    qDebug().noquote() << job->path + "#" + job->label + "#" + job->btnStr;
    if (subWindowCancel.load())
        return;
    // The window's tag is path and label joined, "a/b" and "c" giving "a/b/c"; takeSubWindow later
    // sets the bare path for writing. The flag is read on both sides of the request, because
    // stopSubWindowJobs may release it without a window.
    QWidget *window = emit SignalCreateDataWin(this, job->path + "/" + job->label, job->label);
    if (subWindowCancel.load())
        return;
    // Posted even for a null window, because takeSubWindow also takes a recorded path off the
    // pending list; without that the button would stay dead. It goes out ahead of the rows so that
    // the window owns its views before they are used.
    QMetaObject::invokeMethod(
        this, [this, window, job] { takeSubWindow(window, job); }, Qt::QueuedConnection);
    for (int i = 0; window && i < job->rows.size() && !subWindowCancel.load(); ++i)
        windowrows::emitRow(this, window, job->rows.at(i));
}

// Same course as GenerateDataWin, but the tag is the path without the label.
void UIGenerator::GenerateDataWinOneCombo(const std::shared_ptr<SubWindowJob> &job)
{
    qDebug().noquote() << job->path + "#" + job->label + "#" + job->btnStr;
    if (subWindowCancel.load())
        return;
    QWidget *window = emit SignalCreateDataWinOneCombo(this, job->path, job->label);
    if (subWindowCancel.load())
        return;
    QMetaObject::invokeMethod(
        this, [this, window, job] { takeSubWindow(window, job); }, Qt::QueuedConnection);
    for (int i = 0; window && i < job->rows.size() && !subWindowCancel.load(); ++i)
        windowrows::emitRow(this, window, job->rows.at(i));
}

// GUI thread, before any row of the window: the window takes its views, a group
// window's WRITE names the group, and a recorded window enters the map unless a
// live one is there.
void UIGenerator::takeSubWindow(QWidget *window, const std::shared_ptr<SubWindowJob> &job)
{
    // Done before any early return, so a window that failed or was closed meanwhile can be asked
    // for again.
    if (job->record)
        pendingSubWindows.removeAll(job->path);
    // The window may be closed while this call waited in the queue, so it is looked up among the
    // live targets before the cast reads it. On return the views stay in the job and are freed
    // with it.
    auto *base = isLiveTarget(window) ? qobject_cast<SubWindowBase *>(window) : nullptr;
    if (!base)
        return;
    for (auto &view : job->views)
        base->adoptView(view.release());
    job->views.clear();
    if (auto *win = qobject_cast<DataWin *>(base))
        win->setWritePath(job->path);
    if (!job->record || !mainWindow || !base->subWindow)
        return;
    QMap<QString, QPointer<QWindow>> &opened = mainWindow->openedWindows();
    if (opened.value(job->path))
        return;
    QWindow *handle = base->subWindow->windowHandle();
    opened.insert(job->path, handle);
    const QPointer<QWindow> mine = handle;
    const QString path = job->path;
    // On close the entry goes only if it is null or still this window's; a newer window recorded
    // under the path keeps its entry.
    connect(base->subWindow, &NewQWidget::windowClose, this, [this, path, mine] {
        QMap<QString, QPointer<QWindow>> &map = mainWindow->openedWindows();
        auto it = map.find(path);
        if (it != map.end() && (it->isNull() || it->data() == mine.data()))
            map.erase(it);
    });
}

void UIGenerator::stopSubWindowJobs()
{
    subWindowCancel = true;
    // Dropping our posted calls releases a worker blocked on a window or array-table
    // request; it then sees the flag and ends.
    while (subWindowJobs.load() > 0) {
        QCoreApplication::removePostedEvents(this, QEvent::MetaCall);
        QThread::msleep(1);
    }
    // A worker can post between the last removal and its count drop, so the queue is emptied once
    // more. The filter takes every queued call to this generator, not only those of the jobs.
    QCoreApplication::removePostedEvents(this, QEvent::MetaCall);
    // The dropped takeSubWindow calls can no longer remove their paths.
    pendingSubWindows.clear();
    // Only now, with no worker left, may the flag fall: earlier a job could miss it and go on.
    subWindowCancel = false;
}

void UIGenerator::closeGeneratedWindows()
{
    // Their handlers had this generator as context: left open they would drop edits.
    QList<SubWindowBase *> windows;
    for (const QWidget *target : *liveTargets)
        if (auto *base = qobject_cast<SubWindowBase *>(const_cast<QWidget *>(target)))
            windows.append(base);
    // Closing starts after the list is complete, since a close may change liveTargets while it is
    // walked.
    for (SubWindowBase *base : windows)
        if (base->subWindow)
            base->subWindow->close();
}

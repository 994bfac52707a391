/*
 * Lets the user set one rectangle per capture and sends the rectangles on when they're saved. A
 * received set gets a fresh scene and equal starting corners; showCapture then draws a capture and
 * makes its corners the working set, which drags update. A background job renders a result picture
 * for one capture or for all of them from copies, and posts results and progress to the GUI
 * thread. Its last signal enables the controls again, and saving emits the collected map and
 * closes the window.
 */
#include "findroi.h"

#include "ui_findroi.h"

#include "previewlabel.h"

#include <QCloseEvent>
#include <QGraphicsPixmapItem>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QPen>
#include <QSignalBlocker>

FindROI::FindROI(QWidget *parent) : QMainWindow(parent), ui(new Ui::FindROI)
{
    ui->setupUi(this);
    // Closing deletes the object, so it must be created with new, and no pointer to it may be used
    // after that.
    setAttribute(Qt::WA_DeleteOnClose);
    connect(this, &FindROI::signalInitFindROI, this, &FindROI::slotInitFindROI);
    connect(this, &FindROI::signalSetWaitBarValue, this, &FindROI::slotSetWaitBarValue);
    connect(this, &FindROI::signalSetComboIndex, this, &FindROI::slotSetComboIndex);
    connect(this, &FindROI::signalSetSaveEnable, this, &FindROI::slotSetSaveEnable);
    connect(ui->btnSet, &QPushButton::clicked, this, &FindROI::find_roi_on_clicked);
    connect(ui->btnSave, &QPushButton::clicked, this, &FindROI::find_roi_save_on_clicked);
    connect(ui->rBtnSetCurrent, &QRadioButton::clicked, this, &FindROI::find_roi_mode_changed);
    connect(ui->rBtnSetAll, &QRadioButton::clicked, this, &FindROI::find_roi_mode_changed);
    connect(ui->checkShowResult, &QCheckBox::clicked, this, &FindROI::find_roi_show_find_result_on_clicked);
    connect(ui->comboRawList, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &FindROI::find_roi_image_list_changed);
    connect(ui->imageView, &FindROIView::mouseMovePoint, this, &FindROI::slotMouseMovePoint);
}

// The job's lambda uses this, so it has to end before ui and the members go.
FindROI::~FindROI()
{
    job.requestCancel();
    job.wait();
    delete ui;
}

void FindROI::slotReceiveFromCalibrateTool(QMap<QString, cv::Mat> raw, int bayerOrder)
{
    if (job.running())
        return; // the job works on the captures it took; a new set waits for a new window
    rawImages = raw;
    bayer = bayerOrder;
    names = rawImages.keys();
    imageCount = names.size();
    imageWidth = imageCount > 0 ? rawImages.first().cols : 0;
    imageHeight = imageCount > 0 ? rawImages.first().rows : 0;
    resultImages.clear();
    emit signalInitFindROI();
}

void FindROI::slotInitFindROI()
{
    cornerSets.clear();
    corners.clear();
    const RoiCorners start = roi_start_corners(imageWidth, imageHeight);
    // Each capture has its own copy of the starting corners, so a drag in single mode can change
    // one without the others.
    for (int i = 0; i < imageCount; ++i)
        cornerSets.append(start);

    auto *fresh = new QGraphicsScene(0, 0, imageWidth, imageHeight, this);
    ui->imageView->setScene(fresh);
    // Deleting the old scene deletes its items too, so both item pointers are reset and the items
    // are made anew at the next drawing.
    delete scene;
    scene = fresh;
    imageItem = nullptr;
    outlineItem = nullptr;
    shown = cv::Mat();
    penWidth = roi_pen_width(imageWidth, imageHeight, ui->imageView->width(), ui->imageView->height());

    {
        const QSignalBlocker hold(ui->comboRawList);
        ui->comboRawList->clear();
        ui->comboRawList->addItems(names);
        if (imageCount > 0)
            ui->comboRawList->setCurrentIndex(0);
    }
    ui->imageView->setMeshInfo(QVector<QPointF>(), imageWidth, imageHeight);
    if (imageCount > 0)
        showCapture(0);
}

void FindROI::find_roi_image_list_changed(int idx) { showCapture(idx); }

void FindROI::showCapture(int idx)
{
    // Show Find Result can be clicked before a set has arrived; there is no scene then and nothing
    // to draw.
    if (idx < 0 || idx >= imageCount || !scene)
        return;
    currentIndex = idx;
    const QString &name = names.at(idx);
    const cv::Mat result = resultImages.value(name);
    shown = showResult && !result.empty() ? roi_result_display(result) : roi_raw_preview(rawImages.value(name), bayer);
    // The pixmap owns a copy; shown keeps the pixels for the tests' probes.
    const QPixmap pixmap = shown.empty() ? QPixmap() : QPixmap::fromImage(mat_to_qimage(shown));
    if (!imageItem)
        imageItem = scene->addPixmap(pixmap);
    else
        imageItem->setPixmap(pixmap);
    imageItem->setPos(0, 0);
    imageItem->setZValue(0);
    ui->imageView->fitInView(scene->itemsBoundingRect(), Qt::IgnoreAspectRatio);
    corners = cornerSets.value(idx);
    drawOutline();
}

// The outline is made once per scene and then only moved; a new penWidth therefore takes effect
// only after slotInitFindROI has reset the pointer.
void FindROI::drawOutline()
{
    if (!scene)
        return;
    const QRectF rect = roi_rect(corners);
    if (!outlineItem) {
        outlineItem = scene->addRect(rect, QPen(QBrush(Qt::red), penWidth));
        outlineItem->setZValue(1);
    } else {
        outlineItem->setRect(rect);
    }
    scene->update();
    ui->imageView->setMeshInfo(corners, imageWidth, imageHeight);
}

// The corners go into cornerSets at once, as showCapture and the next job read them from there. In
// mode 0 one drag overwrites the corners of every capture, singly set ones included.
void FindROI::slotMouseMovePoint(QPoint point, int position)
{
    if (job.running() || corners.size() != 4 || position < 0 || position > 3)
        return;
    corners = roi_drag_corner(corners, position, ui->imageView->mapToScene(point));
    if (mode == 1) {
        if (currentIndex >= 0 && currentIndex < cornerSets.size())
            cornerSets[currentIndex] = corners;
    } else {
        for (RoiCorners &set : cornerSets)
            set = corners;
    }
    drawOutline();
}

void FindROI::find_roi_mode_changed()
{
    if (ui->rBtnSetAll->isChecked())
        mode = 0;
    else if (ui->rBtnSetCurrent->isChecked())
        mode = 1;
}

void FindROI::find_roi_show_find_result_on_clicked()
{
    showResult = ui->checkShowResult->isChecked();
    showCapture(currentIndex);
}

// Save isn't among them: the job switches it through signalSetSaveEnable.
void FindROI::setControlsEnabled(bool enabled)
{
    ui->btnSet->setEnabled(enabled);
    ui->comboRawList->setEnabled(enabled);
    ui->rBtnSetAll->setEnabled(enabled);
    ui->rBtnSetCurrent->setEnabled(enabled);
    ui->imageView->setEnabled(enabled);
}

void FindROI::find_roi_on_clicked()
{
    if (job.running() || imageCount == 0)
        return;
    setControlsEnabled(false);
    // The job's own copies: the captures are only read, so their pixels are shared.
    const QStringList jobNames = names;
    // Filled in the order of names, so one index selects name, picture and corners in the job.
    QVector<cv::Mat> jobImages;
    for (const QString &name : jobNames)
        jobImages.append(rawImages.value(name));
    const QVector<RoiCorners> jobCorners = cornerSets;
    const int jobMode = mode;
    const int jobIndex = currentIndex;
    const int jobBayer = bayer;
    job.start([this, jobNames, jobImages, jobCorners, jobMode, jobIndex, jobBayer] {
        emit signalSetSaveEnable(false);
        emit signalSetWaitBarValue(0);
        auto process = [&](int i) {
            const cv::Mat preview = roi_result_preview(jobImages.at(i), jobBayer, jobCorners.at(i));
            const QString name = jobNames.at(i);
            const QRectF roi = roi_rect(jobCorners.at(i));
            // Queued ahead of signalSetComboIndex, so takeResult has stored the picture before
            // showCapture looks for it.
            QMetaObject::invokeMethod(this, [this, name, preview, roi] { takeResult(name, preview, roi); },
                                      Qt::QueuedConnection);
        };
        if (jobMode == 1) {
            process(jobIndex);
            emit signalSetWaitBarValue(100);
            emit signalSetComboIndex(jobIndex);
        } else {
            const int n = jobNames.size();
            // A cancel is noticed between captures. With 4 captures the bar goes 25, 50, 75, 100.
            for (int i = 0; i < n && !job.cancelRequested(); ++i) {
                process(i);
                emit signalSetWaitBarValue((i + 1) * 100 / n);
                emit signalSetComboIndex(i);
            }
        }
        // Must stay the last signal, and must be sent after a cancel too: slotSetSaveEnable(true)
        // is what enables the controls again.
        emit signalSetSaveEnable(true);
    });
}

void FindROI::takeResult(const QString &name, const cv::Mat &preview, const QRectF &roi)
{
    resultImages.insert(name, preview);
    roiMap.insert(name, roi);
}

void FindROI::slotSetWaitBarValue(int value) { ui->progressBar->setValue(value); }

// Calls showCapture itself, since selecting the current index again emits nothing and the new
// result would stay unseen.
void FindROI::slotSetComboIndex(int idx)
{
    {
        const QSignalBlocker hold(ui->comboRawList);
        ui->comboRawList->setCurrentIndex(idx);
    }
    showCapture(idx);
}

void FindROI::slotSetSaveEnable(bool status)
{
    ui->btnSave->setEnabled(status);
    // The job's last signal: the controls it held come back.
    if (status)
        setControlsEnabled(true);
}

void FindROI::find_roi_save_on_clicked()
{
    if (job.running())
        return;
    // Sent before close(), which leads to the deletion of the window and its roiMap.
    emit signalSendROIInfo(QMap<QString, QRectF>(roiMap));
    close();
}

void FindROI::closeEvent(QCloseEvent *event)
{
    // Captures not started yet are dropped; the one in hand is finished, so closing can block for
    // that long.
    job.requestCancel();
    job.wait();
    QMainWindow::closeEvent(event);
}

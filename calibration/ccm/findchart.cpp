/*
 * Runs the window in which a user lays the patch mesh over chart images, has the patches measured
 * in a background job and sends the means on. Images arrive in slotReceiveFromCalibrateTool, which
 * must come first because it fills the lists and triggers the building of the scene and meshes.
 * The job works on a snapshot of images, meshes and sizes and reports through signals, so the
 * result maps are changed in this window's slots and not by the job. While it runs, dragging,
 * flipping, saving and a second find are refused, and closing is put off until it ends.
 */
#include "findchart.h"

#include "ui_findchart.h"

#include "bayerimage.h"
#include "previewlabel.h"
#include "prompts.h"

#include <QCloseEvent>
#include <QDebug>
#include <QGraphicsEllipseItem>
#include <QGraphicsPixmapItem>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <opencv2/imgproc.hpp>

namespace {

const char *const kToolTitle = "VXISP Calibration Tool";

// Built on the same patch_rect as the measuring rectangle, so the red outline and the measured
// area differ only by the rounding of left and top and by clipping.
QRectF patch_qrect(const QPointF &c, int pw, int ph, int marker)
{
    const cv::Rect2d r = chartmesh::patch_rect({c.x(), c.y()}, pw, ph, marker);
    return QRectF(r.x, r.y, r.width, r.height);
}

} // namespace

chartmesh::Points to_mesh_points(const QVector<QPointF> &points)
{
    chartmesh::Points out;
    for (const QPointF &p : points)
        out.emplace_back(p.x(), p.y());
    return out;
}

QVector<QPointF> to_qpoints(const chartmesh::Points &points)
{
    QVector<QPointF> out;
    for (const cv::Point2d &p : points)
        out.append(QPointF(p.x, p.y));
    return out;
}

// Registering a type again is harmless, so each window can call this. The names use Qt's
// normalized spelling, without a space after the comma.
void register_ccm_metatypes()
{
    qRegisterMetaType<ColorInfo>("ColorInfo");
    qRegisterMetaType<cv::Mat>("cv::Mat");
    qRegisterMetaType<QMap<QString, ColorInfo>>("QMap<QString,ColorInfo>");
    qRegisterMetaType<QMap<QString, cv::Mat>>("QMap<QString,cv::Mat>");
    qRegisterMetaType<QMap<int, cv::Mat>>("QMap<int,cv::Mat>");
}

FindChart::FindChart(int mode, QWidget *parent) : QMainWindow(parent), ui(new Ui::FindChart), measureMode(mode)
{
    // Has to precede the connections below, whose signals carry these types from the job to the
    // window.
    register_ccm_metatypes();
    ui->setupUi(this);
    // An accepted close destroys the window, so a caller must not use its pointer afterwards.
    setAttribute(Qt::WA_DeleteOnClose);

    connect(ui->comboImageList, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &FindChart::find_chart_image_list_changed);
    connect(ui->btnFindChart, &QPushButton::clicked, this, &FindChart::find_chart_on_clicked);
    connect(ui->btnSaveResult, &QPushButton::clicked, this, &FindChart::find_chart_save_on_clicked);
    // clicked, unlike toggled, is not emitted by setChecked(), so findMode follows only the user's
    // clicks.
    connect(ui->rBtnModeOne, &QRadioButton::clicked, this, &FindChart::find_chart_mode_changed);
    connect(ui->rBtnModeUniform, &QRadioButton::clicked, this, &FindChart::find_chart_mode_changed);
    connect(ui->sliderPatchX, &QSlider::valueChanged, this, &FindChart::find_chart_method_patchx_slider_changed);
    connect(ui->sliderPatchY, &QSlider::valueChanged, this, &FindChart::find_chart_method_patchy_slider_changed);
    connect(ui->checkShowResult, &QCheckBox::clicked, this, &FindChart::find_chart_show_find_result_on_clicked);
    connect(ui->btnHorizontalFlip, &QPushButton::clicked, this, &FindChart::find_chart_HorizontalFlip_on_clicked);
    connect(ui->btnVerticalFlip, &QPushButton::clicked, this, &FindChart::find_chart_VerticalFlip_on_clicked);
    connect(ui->imageView, &FindChartView::mouseMovePoint, this, &FindChart::slotMouseMovePoint);
    // The window is both sender and receiver here: an emit from the job is queued to the window's
    // thread, where widgets may be touched, while an emit from the window itself is a direct call.
    connect(this, &FindChart::signalInitFindChart, this, &FindChart::slotInitFindChart);
    connect(this, &FindChart::signalSetWaitBarValue, this, &FindChart::slotSetWaitBarValue);
    connect(this, &FindChart::signalSetComboIndex, this, &FindChart::slotSetComboIndex);
    connect(this, &FindChart::signalSetSaveEnable, this, &FindChart::slotSetSaveEnable);
    connect(this, &FindChart::signalShowErrorInfo, this, &FindChart::slotShowErrorInfo);
    connect(this, &FindChart::signalImageMeasured, this, &FindChart::slotImageMeasured);
    connect(this, &FindChart::signalJobEnded, this, &FindChart::slotJobEnded);
}

FindChart::~FindChart()
{
    // The job's lambda holds this, so it must have ended before ui and the members go away.
    // Cancelling first limits the wait to the image in progress.
    jobThread.requestCancel();
    jobThread.wait();
    delete ui;
}

void FindChart::slotReceiveFromCalibrateTool(QMap<QString, cv::Mat> raw, int bayer)
{
    rawImages = raw;
    bayerPattern = bayer;
    imageNames.clear();
    chartImages.clear();
    // The map iterates in key order, so imageNames is sorted; the position in it is the index used
    // by the combo box, the per-image meshes and the job.
    for (auto it = rawImages.cbegin(); it != rawImages.cend(); ++it) {
        imageNames.append(it.key());
        cv::Mat bgr;
        // Demosaicing gets a copy, which leaves the pixels in rawImages untouched.
        demosaic_to_rgb(it.value().clone(), bgr, bayerPattern); // channels B, G, R
        chartImages[it.key()] = bgr;
    }
    imageCount = imageNames.size();
    // The first image sets the size for the scene, sliders and meshes, so all images are expected
    // to share it. The test guards first() on an empty map.
    imageWidth = imageCount ? rawImages.first().cols : 0;
    imageHeight = imageCount ? rawImages.first().rows : 0;
    emit signalInitFindChart();
}

void FindChart::slotInitFindChart()
{
    if (imageCount == 0)
        return; // nothing to show; Find refuses
    // Caps a patch at a tenth of the image: 400 px for a width of 4000. Lowering the maximum can
    // also lower the slider's value, which reaches patchWidth through valueChanged.
    ui->sliderPatchX->setMaximum(imageWidth / 10);
    ui->sliderPatchY->setMaximum(imageHeight / 10);
    initMesh();
    // Deleting the scene deletes its items too. The item lists and pixmapItem must be emptied with
    // it, or the next image change would delete the same items again.
    delete scene;
    patchItems.clear();
    cornerItems.clear();
    pixmapItem = nullptr;
    scene = new QGraphicsScene(0, 0, imageWidth, imageHeight, this);
    ui->imageView->setScene(scene);
    // Image pixels per view pixel on the more reduced axis, so that markers and lines keep their
    // visible size: 4000 x 3000 in an 800 x 600 view gives 5, hence marker 25 and pen 10. The
    // marker size also enters the measuring rectangles.
    const float s = std::max(float(imageWidth) / float(ui->imageView->width()),
                             float(imageHeight) / float(ui->imageView->height()));
    markerSize = int(5.0f * s);
    penWidth = int(2.0f * s);
    {
        // Refilling the combo box would emit index changes in between; they are blocked, and the
        // image is shown once by the call below.
        const QSignalBlocker block(ui->comboImageList);
        ui->comboImageList->clear();
        ui->comboImageList->addItems(imageNames);
        ui->comboImageList->setCurrentIndex(0);
    }
    find_chart_image_list_changed(0);
}

void FindChart::initMesh()
{
    const QVector<QPointF> mesh = to_qpoints(chartmesh::default_mesh(imageWidth, imageHeight));
    patchCentres = mesh;
    meshCorners = to_qpoints(chartmesh::mesh_corners(to_mesh_points(mesh)));
    // Every image starts with its own copy of the default mesh, so that single-image mode can
    // later move one without the others.
    imagePatchCentres.assign(size_t(imageCount), patchCentres);
    imageMeshCorners.assign(size_t(imageCount), meshCorners);
}

void FindChart::find_chart_image_list_changed(int idx)
{
    // An emptied combo box reports index -1, and no scene exists before the first images arrive.
    if (idx < 0 || idx >= imageCount || !scene)
        return;
    if (!patchItems.empty() || !cornerItems.empty()) {
        for (QGraphicsRectItem *item : patchItems) {
            scene->removeItem(item);
            delete item;
        }
        for (QGraphicsEllipseItem *item : cornerItems) {
            scene->removeItem(item);
            delete item;
        }
        patchItems.clear();
        cornerItems.clear();
    }
    if (pixmapItem) {
        scene->removeItem(pixmapItem);
        delete pixmapItem;
        pixmapItem = nullptr;
    }
    currentIndex = idx;
    const QString name = imageNames[idx];
    cv::Mat shown;
    // An image without a stored result falls back to the plain preview, even with the result
    // display on.
    if (showResult && !resultPreviews.value(name).empty())
        shown = resultPreviews.value(name);
    else
        shown = chartmesh::preview8(chartImages.value(name));
    cv::Mat rgb;
    // The matrices hold B, G, R, while the image for Qt is built from R, G, B.
    cv::cvtColor(shown, rgb, cv::COLOR_BGR2RGB);
    // The deep copy gives the image its own pixels, independent of the local rgb matrix.
    pixmapItem = scene->addPixmap(QPixmap::fromImage(mat_to_qimage(rgb).copy()));
    // Done before the overlay is drawn, so the bounding rectangle is that of the picture alone.
    // Ignoring the aspect ratio stretches it over the whole view.
    ui->imageView->fitInView(scene->itemsBoundingRect(), Qt::IgnoreAspectRatio);
    // The working mesh becomes that of the chosen image; slotMouseMovePoint writes changes back to
    // the per-image lists.
    patchCentres = imagePatchCentres[size_t(idx)];
    meshCorners = imageMeshCorners[size_t(idx)];
    drawMeshOverlay();
    ui->imageView->setMeshInfo(meshCorners, imageWidth, imageHeight, patchWidth, patchHeight, markerSize);
}

void FindChart::drawMeshOverlay()
{
    if (patchCentres.isEmpty() || meshCorners.isEmpty() || !scene)
        return;
    const QPen pen(QBrush(Qt::red), penWidth);
    const QBrush brush(Qt::red, Qt::SolidPattern);
    // Items are appended in patch order; updatePatchRects and slotMouseMovePoint depend on item i
    // belonging to centre i.
    for (const QPointF &c : patchCentres)
        patchItems.push_back(scene->addRect(patch_qrect(c, patchWidth, patchHeight, markerSize), pen));
    for (int k = 0; k < meshCorners.size(); ++k) {
        const QPointF &c = meshCorners[k];
        QGraphicsEllipseItem *item = scene->addEllipse(QRectF(c.x(), c.y(), markerSize, markerSize), pen, brush);
        // Corners 0 and 3, top-left and bottom-right, get the falling diagonal cursor, 1 and 2 the
        // rising one.
        item->setCursor(k == 0 || k == 3 ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor);
        cornerItems.push_back(item);
    }
}

// Moves the existing rectangles instead of recreating them, which keeps slider and drag updates
// cheap. The corner markers are not handled here, as patch size does not affect them.
void FindChart::updatePatchRects()
{
    // Items exist only after drawMeshOverlay has run with a scene, so past this test the scene
    // pointer is valid.
    if (patchItems.empty())
        return;
    for (size_t i = 0; i < patchItems.size() && int(i) < patchCentres.size(); ++i)
        patchItems[i]->setRect(patch_qrect(patchCentres[int(i)], patchWidth, patchHeight, markerSize));
    scene->update();
    ui->imageView->setMeshInfo(meshCorners, imageWidth, imageHeight, patchWidth, patchHeight, markerSize);
}

void FindChart::slotMouseMovePoint(QPoint point, int position)
{
    // The mesh is frozen during a job, so the overlay keeps matching the positions being measured.
    if (position < 0 || position > 3 || patchCentres.size() != chartmesh::kPatchCount || jobThread.running())
        return;
    // Scene units are image pixels, so the mapped point can go straight into the mesh.
    const QPointF p = ui->imageView->mapToScene(point);
    if (size_t(position) < cornerItems.size())
        cornerItems[size_t(position)]->setRect(QRectF(p.x(), p.y(), markerSize, markerSize));
    chartmesh::Points mesh = to_mesh_points(patchCentres);
    chartmesh::drag_corner(mesh, position, {p.x(), p.y()});
    patchCentres = to_qpoints(mesh);
    meshCorners = to_qpoints(chartmesh::mesh_corners(mesh));
    // In single-image mode the drag stays with the shown image. Otherwise the mesh is copied to
    // every image and replaces positions set one by one before.
    if (findMode == 1) {
        imagePatchCentres[size_t(currentIndex)] = patchCentres;
        imageMeshCorners[size_t(currentIndex)] = meshCorners;
    } else {
        imagePatchCentres.assign(size_t(imageCount), patchCentres);
        imageMeshCorners.assign(size_t(imageCount), meshCorners);
    }
    updatePatchRects();
}

// Switching alone moves no mesh; the new mode takes effect at the next drag or find.
void FindChart::find_chart_mode_changed()
{
    if (ui->rBtnModeUniform->isChecked())
        findMode = 0;
    else if (ui->rBtnModeOne->isChecked())
        findMode = 1;
}

void FindChart::find_chart_method_patchx_slider_changed(int value)
{
    // The patch size is shared by all images, unlike the mesh positions.
    patchWidth = value;
    updatePatchRects();
}

void FindChart::find_chart_method_patchy_slider_changed(int value)
{
    patchHeight = value;
    updatePatchRects();
}

void FindChart::find_chart_show_find_result_on_clicked()
{
    showResult = ui->checkShowResult->isChecked();
    find_chart_image_list_changed(currentIndex);
}

// Flips every image, not just the shown one. The mesh is not mirrored: patch 0 stays top-left
// while the chart turns beneath it, which changes the chart field each patch index reads.
void FindChart::mirror(int flipCode)
{
    if (jobThread.running())
        return;
    // New matrices rather than in place: a finished job's copies stay as they were.
    for (const QString &name : imageNames) {
        if (showResult && !resultPreviews.value(name).empty()) {
            cv::Mat flipped;
            cv::flip(resultPreviews[name], flipped, flipCode);
            resultPreviews[name] = flipped;
        }
        cv::Mat flipped;
        cv::flip(chartImages[name], flipped, flipCode);
        chartImages[name] = flipped;
    }
    find_chart_image_list_changed(ui->comboImageList->currentIndex());
}

void FindChart::find_chart_HorizontalFlip_on_clicked()
{
    // For cv::flip a positive code swaps left and right, and 0 swaps top and bottom.
    mirror(1);
}

void FindChart::find_chart_VerticalFlip_on_clicked()
{
    mirror(0);
}

void FindChart::find_chart_on_clicked()
{
    if (jobThread.running())
        return;
    if (imageCount == 0) {
        prompts::critical(this, kToolTitle, "No chart image to search.");
        return;
    }
    // Tests the displayed mesh only; measure_patches checks and clips the rectangles of each
    // image's own mesh.
    if (chartmesh::mesh_exceeds_image(to_mesh_points(patchCentres), imageWidth, imageHeight, patchWidth,
                                      patchHeight)) {
        prompts::critical(this, kToolTitle, chartmesh::kExceedsImageText);
        return;
    }
    startFindJob();
}

// Collects the work in the window's thread, then starts the job. Single-image mode takes just the
// current image and keeps the results of the others; uniform mode takes all and drops every old
// result first.
void FindChart::startFindJob()
{
    struct Item
    {
        int index;
        QString name;
        // Shares its pixels with chartImages through OpenCV's reference count, which is why
        // mirror() puts new matrices in place instead of writing into these.
        cv::Mat image;
        chartmesh::Points mesh;
    };
    std::vector<Item> items;
    const bool current = findMode == 1;
    for (int i = 0; i < imageCount; ++i)
        if (!current || i == currentIndex)
            items.push_back({i, imageNames[i], chartImages.value(imageNames[i]),
                             to_mesh_points(imagePatchCentres[size_t(i)])});
    if (!current) {
        colorInfos.clear();
        resultPreviews.clear();
    }
    // Local copies let the lambda capture plain values, so the job does not read members that the
    // window may change.
    const int pw = patchWidth, ph = patchHeight, marker = markerSize, mode = measureMode, count = imageCount;
    setJobControlsEnabled(false);
    jobThread.start([this, items, pw, ph, marker, mode, count, current]() {
        emit signalSetSaveEnable(false);
        emit signalSetWaitBarValue(0);
        for (const Item &item : items) {
            // Cancelling takes effect between images; one already begun is finished and reported.
            if (jobThread.cancelRequested())
                break;
            const chartmesh::Measurement m = chartmesh::measure_patches(item.image, item.mesh, pw, ph, marker, mode);
            // Sent before signalSetComboIndex, so the preview is already stored when the combo
            // slot redraws the image.
            emit signalImageMeasured(item.index, item.name, m.info, m.preview, m.measured);
            for (const std::string &text : m.errors)
                emit signalShowErrorInfo(QString::fromStdString(text));
            // With three images the bar goes to 33, 66 and 100; a single image jumps to 100.
            emit signalSetWaitBarValue(current ? 100 : (item.index + 1) * 100 / count);
            emit signalSetComboIndex(item.index);
        }
        // Both signals are sent after a cancel as well, so the controls come back. signalJobEnded
        // goes last, so its slot starts after those of the results.
        emit signalSetSaveEnable(true);
        emit signalJobEnded();
    });
}

void FindChart::slotImageMeasured(int, QString name, ColorInfo info, cv::Mat preview, bool measured)
{
    // Removing the entry also discards an older result for this image, so saving lists it as
    // missing.
    if (!measured) {
        colorInfos.remove(name);
        resultPreviews.remove(name);
        return;
    }
    colorInfos[name] = info;
    resultPreviews[name] = preview;
}

void FindChart::slotJobEnded()
{
    setJobControlsEnabled(true);
    // Carries out the close that closeEvent put off; close() passes through closeEvent again,
    // which accepts once the job no longer runs.
    if (closePending) {
        closePending = false;
        close();
    }
}

void FindChart::setJobControlsEnabled(bool on)
{
    // The image list and the result checkbox are left out, so images can be browsed during a job.
    // The save button has its own signal.
    for (QWidget *w : std::initializer_list<QWidget *>{ui->btnFindChart, ui->sliderPatchX, ui->sliderPatchY,
                                                       ui->btnHorizontalFlip, ui->btnVerticalFlip, ui->rBtnModeOne,
                                                       ui->rBtnModeUniform, ui->imageView})
        w->setEnabled(on);
}

void FindChart::slotSetWaitBarValue(int value)
{
    ui->waitBar->setValue(value);
}

void FindChart::slotSetComboIndex(int idx)
{
    {
        const QSignalBlocker block(ui->comboImageList);
        ui->comboImageList->setCurrentIndex(idx);
    }
    // Called directly, because the combo box emits nothing when the index stays the same, as after
    // measuring the image on display.
    find_chart_image_list_changed(idx);
}

void FindChart::slotSetSaveEnable(bool status)
{
    ui->btnSaveResult->setEnabled(status);
}

void FindChart::slotShowErrorInfo(QString text)
{
    qDebug().noquote() << text;
    prompts::critical(this, "Error", text);
}

void FindChart::find_chart_save_on_clicked()
{
    if (jobThread.running())
        return;
    // Results are keyed by image name, so a smaller count means some images have none. The user
    // may still save, and the receiver then gets a map without those names.
    if (colorInfos.size() < imageNames.size()) {
        QString missing;
        for (const QString &name : imageNames)
            if (!colorInfos.contains(name))
                missing += name + " ";
        const QString text = missing + "has not completed the patch information search," + " whether to save it?";
        if (!prompts::question(this, kToolTitle, text))
            return; // No and Cancel alike
    }
    // Sent before close(), which can destroy the window and the map with it.
    emit signalSendColorInfo(colorInfos);
    close();
}

// Delays closing while a job runs. Ignoring the event also holds back WA_DeleteOnClose, so the
// object the job points to stays alive.
void FindChart::closeEvent(QCloseEvent *event)
{
    if (!jobThread.running()) {
        event->accept();
        return;
    }
    // The job hands its results to this window: it stays, hidden, until the job has ended.
    event->ignore();
    jobThread.requestCancel();
    // Read by slotJobEnded, which then closes the hidden window.
    closePending = true;
    hide();
}

/*
 * Lets the user lay a mesh of patches over each capture and searches the captures in a background
 * job. A received set is demosaiced into previews, then slotInitFindChart builds a scene and one
 * mesh per capture, and showImage draws one of them. Corner drags and slider moves change the mesh
 * or the patch size and redraw through updatePatches. The job works on copies and sends its
 * results, progress and index back as queued calls, so the widgets and maps are touched only on
 * the GUI thread. Closing the dialog waits for the job and delivers those calls first.
 */
#include "findgicchart.h"

#include "bayerimage.h"
#include "findchartview.h"
#include "previewlabel.h"
#include "prompts.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QGraphicsEllipseItem>
#include <QGraphicsPixmapItem>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QVBoxLayout>

#include <opencv2/imgproc.hpp>

#include <algorithm>

namespace {

// Scales 16 bits to 8 with rounding and saturation: 32768 becomes 128, and 65535 gives 255.996,
// which rounds to 256 and is held at 255.
cv::Mat eightBit(const cv::Mat &wide)
{
    cv::Mat out;
    wide.convertTo(out, CV_8UC3, 1.0 / 256.0);
    return out;
}

QVector<QPointF> cornersOf(const GicMesh &mesh)
{
    QVector<QPointF> corners;
    for (const GicPoint &p : gic_mesh_corners(mesh))
        corners.append(QPointF(p.x, p.y));
    return corners;
}

// The painted preview and the block list of one capture.
struct SearchResult
{
    cv::Mat preview;
    GicBlockList list;
};

// Uses its parameters alone, so it can run on the job's thread. The patches are painted on
// eightBit's new picture, not on the preview passed in.
SearchResult search(const cv::Mat &colour, const GicMesh &mesh, int width, int height, int bayer, int pw, int ph,
                    int marker)
{
    SearchResult r;
    r.preview = eightBit(colour);
    for (const GicPoint &p : mesh) {
        const GicRect rect = gic_patch_rect(p, pw, ph, marker, width, height);
        if (rect.w > 0 && rect.h > 0)
            r.preview(cv::Rect(rect.x, rect.y, rect.w, rect.h)).setTo(cv::Scalar(0, 255, 0));
    }
    r.list = build_gic_block_list(mesh, width, height, bayer, pw, ph, marker);
    return r;
}

} // namespace

FindGicChart::FindGicChart(QWidget *parent) : QDialog(parent)
{
    // The controls must exist before they're connected. The sliders get their starting 40 in here,
    // before valueChanged has a listener; patchWidth and patchHeight start at the same 40.
    buildForm();
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    // The job emits the last three of these signals from its own thread, and the automatic
    // connection type then queues them to the dialog's thread.
    connect(this, &FindGicChart::signalInitFindChart, this, &FindGicChart::slotInitFindChart);
    connect(this, &FindGicChart::signalSetWaitBarValue, this, &FindGicChart::slotSetWaitBarValue);
    connect(this, &FindGicChart::signalSetComboIndex, this, &FindGicChart::slotSetComboIndex);
    connect(this, &FindGicChart::signalSetSaveEnable, this, &FindGicChart::slotSetSaveEnable);
    connect(imageView, &FindChartView::mouseMovePoint, this, &FindGicChart::slotMouseMovePoint);
    connect(comboImageList, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &FindGicChart::find_chart_image_list_changed);
    connect(btnFindChart, &QPushButton::clicked, this, &FindGicChart::find_chart_on_clicked);
    connect(btnSaveResult, &QPushButton::clicked, this, &FindGicChart::find_chart_save_on_clicked);
    connect(rBtnModeOne, &QRadioButton::clicked, this, &FindGicChart::find_chart_mode_changed);
    connect(rBtnModeUniform, &QRadioButton::clicked, this, &FindGicChart::find_chart_mode_changed);
    connect(sliderPatchX, &QSlider::valueChanged, this, &FindGicChart::find_chart_method_patchx_slider_changed);
    connect(sliderPatchY, &QSlider::valueChanged, this, &FindGicChart::find_chart_method_patchy_slider_changed);
    connect(checkShowResult, &QCheckBox::clicked, this, &FindGicChart::find_chart_show_find_result_on_clicked);
    connect(btnHorizontalFlip, &QPushButton::clicked, this, &FindGicChart::find_chart_HorizontalFlip_on_clicked);
    connect(btnVerticalFlip, &QPushButton::clicked, this, &FindGicChart::find_chart_VerticalFlip_on_clicked);
}

FindGicChart::~FindGicChart()
{
    // The job's lambdas hold this, so the object must outlive them. The cancel request stops a
    // search of all captures after the one in hand.
    job.requestCancel();
    job.wait();
}

void FindGicChart::buildForm()
{
    setObjectName(QStringLiteral("FindGicChart"));
    setWindowTitle(QStringLiteral("FindGicChart"));
    resize(1230, 602);
    comboImageList = new QComboBox(this);
    comboImageList->setObjectName(QStringLiteral("comboImageList"));
    comboImageList->setMinimumSize(851, 22);
    imageView = new FindChartView(this);
    imageView->setObjectName(QStringLiteral("imageView"));
    imageView->setMinimumSize(851, 531);
    imageView->setAutoFillBackground(true);
    imageView->setStyleSheet(QStringLiteral("background-color: rgb(220, 220, 220);"));

    auto *patch = new QGroupBox(this);
    patch->setObjectName(QStringLiteral("groupBox_3"));
    patch->setMinimumSize(261, 121);
    checkShowResult = new QCheckBox(QStringLiteral("Show Find Result"), patch);
    checkShowResult->setObjectName(QStringLiteral("checkShowResult"));
    checkShowResult->setChecked(true);
    auto slider = [&](const char *name) {
        auto *s = new QSlider(Qt::Horizontal, patch);
        s->setObjectName(QLatin1String(name));
        s->setRange(2, 200);
        s->setSingleStep(10);
        s->setValue(40);
        return s;
    };
    sliderPatchX = slider("sliderPatchX");
    sliderPatchY = slider("sliderPatchY");
    auto *patchLayout = new QVBoxLayout(patch);
    patchLayout->addWidget(checkShowResult);
    auto *rowX = new QHBoxLayout;
    rowX->addWidget(new QLabel(QStringLiteral("X:"), patch));
    rowX->addWidget(sliderPatchX);
    auto *rowY = new QHBoxLayout;
    rowY->addWidget(new QLabel(QStringLiteral("Y:"), patch));
    rowY->addWidget(sliderPatchY);
    patchLayout->addLayout(rowX);
    patchLayout->addLayout(rowY);

    auto *modes = new QGroupBox(QStringLiteral("Mode"), this);
    modes->setObjectName(QStringLiteral("groupBox_2"));
    modes->setFixedSize(261, 111);
    rBtnModeOne = new QRadioButton(QStringLiteral("Find current chart"), modes);
    rBtnModeOne->setObjectName(QStringLiteral("rBtnModeOne"));
    rBtnModeUniform = new QRadioButton(QStringLiteral("Find all chart"), modes);
    rBtnModeUniform->setObjectName(QStringLiteral("rBtnModeUniform"));
    rBtnModeUniform->setChecked(true);
    auto *modeLayout = new QVBoxLayout(modes);
    modeLayout->addWidget(rBtnModeOne);
    modeLayout->addWidget(rBtnModeUniform);

    auto *flips = new QGroupBox(QStringLiteral("Flip"), this);
    flips->setObjectName(QStringLiteral("groupBox_4"));
    flips->setFixedSize(261, 71);
    btnHorizontalFlip = new QPushButton(QStringLiteral("Horizontal"), flips);
    btnHorizontalFlip->setObjectName(QStringLiteral("btnHorizontalFlip"));
    btnVerticalFlip = new QPushButton(QStringLiteral("Vertical"), flips);
    btnVerticalFlip->setObjectName(QStringLiteral("btnVerticalFlip"));
    auto *flipLayout = new QHBoxLayout(flips);
    flipLayout->addWidget(btnHorizontalFlip);
    flipLayout->addWidget(btnVerticalFlip);

    waitBar = new QProgressBar(this);
    waitBar->setObjectName(QStringLiteral("waitBar"));
    waitBar->setMinimumSize(261, 23);
    waitBar->setValue(0);
    waitBar->setTextVisible(false);
    btnFindChart = new QPushButton(QStringLiteral("Find Chart"), this);
    btnFindChart->setObjectName(QStringLiteral("btnFindChart"));
    btnFindChart->setFixedSize(121, 41);
    btnSaveResult = new QPushButton(QStringLiteral("Save"), this);
    btnSaveResult->setObjectName(QStringLiteral("btnSaveResult"));
    btnSaveResult->setFixedSize(121, 41);

    auto *left = new QVBoxLayout;
    left->setSpacing(6);
    left->addWidget(comboImageList);
    left->addWidget(imageView);
    auto *right = new QVBoxLayout;
    right->setSpacing(6);
    right->addWidget(patch);
    right->addWidget(modes);
    right->addWidget(flips);
    right->addWidget(waitBar);
    right->addStretch();
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(btnFindChart);
    buttons->addWidget(btnSaveResult);
    right->addLayout(buttons);
    auto *top = new QHBoxLayout(this);
    top->setSpacing(6);
    top->setContentsMargins(11, 11, 11, 11);
    top->addLayout(left);
    top->addLayout(right);
}

void FindGicChart::slotReceiveFromCalibrateTool(QMap<QString, cv::Mat> raw, int bayerCode)
{
    if (job.running())
        return;
    rawImages = raw;
    bayer = bayerCode;
    names.clear();
    colourPreviews.clear();
    resultPreviews.clear();
    // QMap iterates in key order, so names is sorted, and an index into it also selects the mesh
    // and the combo entry.
    for (auto it = raw.constBegin(); it != raw.constEnd(); ++it) {
        names.append(it.key());
        cv::Mat colour;
        // cv::Mat copies share pixels; the clone keeps demosaic_to_rgb off the pixels of the
        // caller and of rawImages.
        demosaic_to_rgb(it.value().clone(), colour, bayer);
        colourPreviews.insert(it.key(), colour);
    }
    imageCount = names.size();
    imageWidth = imageCount > 0 ? raw.first().cols : 0;
    imageHeight = imageCount > 0 ? raw.first().rows : 0;
    emit signalInitFindChart();
}

void FindGicChart::slotInitFindChart()
{
    // A maximum below the slider's value clamps it and fires valueChanged, which updates the patch
    // size: a picture width of 300 gives a maximum of 30, so 40 drops to 30.
    sliderPatchX->setMaximum(std::max(2, imageWidth / 10));
    sliderPatchY->setMaximum(std::max(2, imageHeight / 10));
    mesh = reset_gic_mesh(imageWidth, imageHeight);
    meshes = QVector<GicMesh>(imageCount, mesh);
    auto *fresh = new QGraphicsScene(0, 0, imageWidth, imageHeight, this);
    // The view moves to the new scene before the old one goes. Deleting a scene deletes its items,
    // so the pointers kept here are dropped without deleting them again.
    imageView->setScene(fresh);
    delete scene;
    scene = fresh;
    pixmapItem = nullptr;
    patchItems.clear();
    cornerItems.clear();
    // Scene units per view pixel on the more shrunken axis, so that markers stay visible in large
    // pictures: 4000 x 3000 in a view of 851 x 531 gives 4.70 and 5.65, hence markerSize 28 and
    // penWidth 11.
    const float scale = std::max(float(imageWidth) / float(std::max(1, imageView->width())),
                                 float(imageHeight) / float(std::max(1, imageView->height())));
    markerSize = int(5 * scale);
    penWidth = int(2 * scale);
    {
        // Filling the box would change its index and call showImage by itself; with the signal
        // blocked, the first capture is drawn just once, below.
        const QSignalBlocker hold(comboImageList);
        comboImageList->clear();
        comboImageList->addItems(names);
        comboImageList->setCurrentIndex(imageCount > 0 ? 0 : -1);
    }
    if (imageCount > 0)
        showImage(0);
}

void FindGicChart::find_chart_image_list_changed(int idx) { showImage(idx); }

// Redraws the scene for one capture: picture, patches and corner dots. Its mesh becomes the
// working mesh, and currentIndex tells drags and a single search which capture they act on.
void FindGicChart::showImage(int idx)
{
    if (!scene || idx < 0 || idx >= imageCount)
        return;
    for (QGraphicsRectItem *item : patchItems)
        delete item;
    for (QGraphicsEllipseItem *item : cornerItems)
        delete item;
    patchItems.clear();
    cornerItems.clear();
    currentIndex = idx;
    const QString &name = names.at(idx);
    const cv::Mat result = resultPreviews.value(name);
    // A missing result is an empty Mat, so captures not searched yet fall back to the plain
    // preview.
    const cv::Mat source = showResult && !result.empty() ? result : eightBit(colourPreviews.value(name));
    shown = cv::Mat();
    if (!source.empty())
        cv::cvtColor(source, shown, cv::COLOR_BGR2RGB);
    const QPixmap pixmap = shown.empty() ? QPixmap() : QPixmap::fromImage(mat_to_qimage(shown));
    if (!pixmapItem)
        pixmapItem = scene->addPixmap(pixmap);
    else
        pixmapItem->setPixmap(pixmap);
    // Fitted while the picture is the only item, so the patches and dots added below can't enlarge
    // the area. The aspect ratio is ignored: the picture is stretched to fill the view.
    imageView->fitInView(scene->itemsBoundingRect(), Qt::IgnoreAspectRatio);

    mesh = meshes.value(idx, mesh);
    const QPen pen(QBrush(Qt::red), penWidth);
    for (int i = 0; i < kGicBlocks; ++i)
        patchItems.append(scene->addRect(QRectF(), pen));
    const QVector<QPointF> corners = cornersOf(mesh);
    for (int c = 0; c < 4; ++c) {
        auto *dot = scene->addEllipse(QRectF(corners.at(c), QSizeF(markerSize, markerSize)), QPen(Qt::red),
                                      QBrush(Qt::red));
        dot->setCursor(c == 0 || c == 3 ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor);
        cornerItems.append(dot);
    }
    updatePatches();
}

// Moves the existing rectangles to the working mesh and patch size. Before a capture is shown the
// list is empty and nothing happens, so the sliders may fire early.
void FindGicChart::updatePatches()
{
    if (patchItems.size() != kGicBlocks)
        return;
    for (int i = 0; i < kGicBlocks; ++i) {
        const GicPoint &p = mesh[size_t(i)];
        // Each rectangle starts half a patch before its point and is larger by markerSize: point x
        // 100, patch 40 and marker 28 span 80 to 148.
        patchItems[i]->setRect(p.x - patchWidth / 2, p.y - patchHeight / 2, patchWidth + markerSize,
                               patchHeight + markerSize);
    }
    if (scene)
        scene->update();
    imageView->setMeshInfo(cornersOf(mesh), imageWidth, imageHeight, patchWidth, patchHeight, markerSize);
}

// position is the corner's index in cornerItems and point is in view coordinates. The stored
// meshes change with the working mesh, as showImage and the search read them.
void FindGicChart::slotMouseMovePoint(QPoint point, int position)
{
    if (job.running() || position < 0 || position > 3 || cornerItems.size() != 4)
        return;
    const QPointF p = imageView->mapToScene(point);
    cornerItems[position]->setRect(QRectF(p, QSizeF(markerSize, markerSize)));
    drag_gic_corner(mesh, position, GicPoint{p.x(), p.y()});
    if (mode == 1) {
        if (currentIndex < meshes.size())
            meshes[currentIndex] = mesh;
    } else {
        // In this mode a drag copies the mesh to all captures, replacing meshes placed singly
        // before.
        for (GicMesh &m : meshes)
            m = mesh;
    }
    updatePatches();
}

void FindGicChart::find_chart_method_patchx_slider_changed(int value)
{
    patchWidth = value;
    updatePatches();
}

void FindGicChart::find_chart_method_patchy_slider_changed(int value)
{
    patchHeight = value;
    updatePatches();
}

// Changing the mode leaves the stored meshes alone; it decides where the next drag and search
// apply.
void FindGicChart::find_chart_mode_changed()
{
    if (rBtnModeUniform->isChecked())
        mode = 0;
    else if (rBtnModeOne->isChecked())
        mode = 1;
}

void FindGicChart::find_chart_show_find_result_on_clicked()
{
    showResult = checkShowResult->isChecked();
    showImage(currentIndex);
}

// code is cv::flip's: 1 swaps left and right, 0 swaps top and bottom.
void FindGicChart::flip(int code)
{
    if (job.running())
        return;
    for (const QString &name : names) {
        cv::Mat &result = resultPreviews[name];
        if (showResult && !result.empty()) {
            cv::Mat mirrored;
            cv::flip(result, mirrored, code);
            result = mirrored;
        }
        cv::Mat mirrored;
        cv::flip(colourPreviews[name], mirrored, code);
        colourPreviews[name] = mirrored;
    }
    showImage(comboImageList->currentIndex());
}

void FindGicChart::find_chart_HorizontalFlip_on_clicked() { flip(1); }

void FindGicChart::find_chart_VerticalFlip_on_clicked() { flip(0); }

void FindGicChart::setControlsEnabled(bool enabled)
{
    btnFindChart->setEnabled(enabled);
    comboImageList->setEnabled(enabled);
    rBtnModeOne->setEnabled(enabled);
    rBtnModeUniform->setEnabled(enabled);
    sliderPatchX->setEnabled(enabled);
    sliderPatchY->setEnabled(enabled);
    btnHorizontalFlip->setEnabled(enabled);
    btnVerticalFlip->setEnabled(enabled);
    imageView->setEnabled(enabled);
}

void FindGicChart::find_chart_on_clicked()
{
    if (job.running() || imageCount == 0)
        return;
    if (!gic_mesh_inside(mesh, imageWidth, imageHeight, patchWidth, patchHeight)) {
        prompts::critical(this, QLatin1String(kGicMeshRefusedTitle), QLatin1String(kGicMeshRefusedText));
        return;
    }
    setControlsEnabled(false);
    // Previews, names and meshes are copied in the same order, so one index fits all three in the
    // job. The Mat copies share pixels, which the search only reads.
    QVector<cv::Mat> previews;
    for (const QString &name : names)
        previews.append(colourPreviews.value(name));
    const QStringList jobNames = names;
    const QVector<GicMesh> jobMeshes = meshes;
    const int jobMode = mode, jobIndex = currentIndex, w = imageWidth, h = imageHeight, b = bayer;
    const int pw = patchWidth, ph = patchHeight, marker = markerSize;
    job.start(
        [this, previews, jobNames, jobMeshes, jobMode, jobIndex, w, h, b, pw, ph, marker] {
            emit signalSetSaveEnable(false);
            emit signalSetWaitBarValue(0);
            auto process = [&](int i) {
                SearchResult r = search(previews.at(i), jobMeshes.at(i), w, h, b, pw, ph, marker);
                const QString name = jobNames.at(i);
                // Posted before signalSetComboIndex from the same thread, so the result is in
                // resultPreviews when slotSetComboIndex redraws that capture.
                QMetaObject::invokeMethod(
                    this, [this, name, r] { takeResult(name, r.preview, r.list); }, Qt::QueuedConnection);
            };
            if (jobMode == 1) {
                process(jobIndex);
                emit signalSetWaitBarValue(100);
                emit signalSetComboIndex(jobIndex);
            } else {
                const int n = jobNames.size();
                // Cancelling takes effect between captures. With 3 captures the bar shows 33, 66
                // and 100.
                for (int i = 0; i < n && !job.cancelRequested(); ++i) {
                    process(i);
                    emit signalSetWaitBarValue((i + 1) * 100 / n);
                    emit signalSetComboIndex(i);
                }
            }
            emit signalSetSaveEnable(true);
        },
        [this] { QMetaObject::invokeMethod(this, [this] { setControlsEnabled(true); }, Qt::QueuedConnection); });
}

// Runs on the GUI thread. A repeated search replaces the entry of the same name and leaves the
// other captures' results in place.
void FindGicChart::takeResult(const QString &name, const cv::Mat &preview, const GicBlockList &list)
{
    resultPreviews.insert(name, preview);
    resultMap.insert(name, list);
}

void FindGicChart::slotSetWaitBarValue(int value) { waitBar->setValue(value); }

// The index signal is blocked and showImage called directly, because a capture that is already
// selected would send no signal and its new result wouldn't appear.
void FindGicChart::slotSetComboIndex(int idx)
{
    {
        const QSignalBlocker hold(comboImageList);
        comboImageList->setCurrentIndex(idx);
    }
    showImage(idx);
}

void FindGicChart::slotSetSaveEnable(bool status) { btnSaveResult->setEnabled(status); }

void FindGicChart::find_chart_save_on_clicked()
{
    if (job.running())
        return;
    accept();
}

void FindGicChart::closeEvent(QCloseEvent *event)
{
    // wait() alone isn't enough: results posted by the job still sit in this thread's event queue,
    // and sending them now puts them into resultMap. No cancel is requested, so the search runs to
    // its end.
    job.wait();
    QCoreApplication::sendPostedEvents(this);
    QDialog::closeEvent(event);
}

// accept() and reject() both pass through here, so the queued results are in the map before exec()
// returns to the caller.
void FindGicChart::done(int result)
{
    job.wait();
    QCoreApplication::sendPostedEvents(this);
    QDialog::done(result);
}

/*
 * Lets the user lay a patch mesh over a photograph and returns the mean colour of each patch.
 * patchCentres is the leading state: dragging a corner changes it, and the corners and rectangles
 * are computed from it again. The sliders change only the patch size. Items are matched to centres
 * and corners by index, so their order must stay the same. Save measures with the current centres
 * and size, emits the means and closes; Cancel closes without a signal.
 */
#include "vxfindcolorpatch.h"

#include "ui_vxfindcolorpatch.h"

#include "chartmesh.h"
#include "findchart.h"
#include "previewlabel.h"

#include "prompts.h"

#include <QGraphicsEllipseItem>
#include <QGraphicsPixmapItem>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <opencv2/imgproc.hpp>

// Accepts 8-bit images with three or four channels. The editor asks this before opening the
// window, and initView() and Save ask again.
bool VXFindColorPatch::usable_image(const cv::Mat &image)
{
    return !image.empty() && image.depth() == CV_8U && (image.channels() == 3 || image.channels() == 4);
}

VXFindColorPatch::VXFindColorPatch(cv::Mat source, QWidget *parent)
    : QMainWindow(parent), ui(new Ui::VXFindColorPatch)
{
    register_ccm_metatypes();
    ui->setupUi(this);
    image = source.clone();
    imageWidth = image.cols;
    imageHeight = image.rows;
    initView();
    connect(ui->btnSave, &QPushButton::clicked, this, &VXFindColorPatch::save_on_clicked);
    connect(ui->btnCancel, &QPushButton::clicked, this, &VXFindColorPatch::cancel_on_clicked);
    connect(ui->sliderPatchX, &QSlider::valueChanged, this, &VXFindColorPatch::patchx_slider_changed);
    connect(ui->sliderPatchY, &QSlider::valueChanged, this, &VXFindColorPatch::patchy_slider_changed);
    connect(ui->view, &FindChartView::mouseMovePoint, this, &VXFindColorPatch::slotMouseMovePoint);
}

VXFindColorPatch::~VXFindColorPatch()
{
    delete ui;
}

void VXFindColorPatch::initView()
{
    // A patch may grow to a fifth of the image, so a width of 600 allows 120. The lower bound
    // matters for small images, because Qt would pull the slider's minimum down along with a
    // smaller maximum.
    ui->sliderPatchX->setMaximum(std::max(imageWidth / 5, ui->sliderPatchX->minimum()));
    ui->sliderPatchY->setMaximum(std::max(imageHeight / 5, ui->sliderPatchY->minimum()));
    patchCentres = to_qpoints(chartmesh::default_mesh(imageWidth, imageHeight));
    meshCorners = to_qpoints(chartmesh::mesh_corners(to_mesh_points(patchCentres)));
    scene = new QGraphicsScene(0, 0, imageWidth, imageHeight, this);
    ui->view->setScene(scene);
    if (!usable_image(image))
        return; // nothing to show; Save refuses
    // The alpha channel is dropped in the member itself, so the measurement on Save also works on
    // three channels.
    if (image.channels() == 4)
        cv::cvtColor(image, image, cv::COLOR_BGRA2BGR);
    cv::Mat rgb;
    cv::cvtColor(image, rgb, cv::COLOR_BGR2RGB);
    pixmapItem = scene->addPixmap(QPixmap::fromImage(mat_to_qimage(rgb).copy()));
    // Done before the mesh is drawn, so the image alone sets the scale. The axes may be stretched
    // differently, which is why mouse points must go through mapToScene().
    ui->view->fitInView(scene->itemsBoundingRect(), Qt::IgnoreAspectRatio);
    drawMeshOverlay();
    ui->view->setMeshInfo(meshCorners, imageWidth, imageHeight, 40, 40, kMarkerSize);
}

void VXFindColorPatch::drawMeshOverlay()
{
    if (patchCentres.isEmpty() || meshCorners.isEmpty())
        return;
    const QPen pen(QBrush(Qt::red), 5);
    const QBrush brush(Qt::red, Qt::SolidPattern);
    for (const QPointF &c : qAsConst(patchCentres)) {
        const cv::Rect2d r = chartmesh::patch_rect({c.x(), c.y()}, patchWidth, patchHeight, kMarkerSize);
        patchItems << scene->addRect(QRectF(r.x, r.y, r.width, r.height), pen);
    }
    for (int k = 0; k < meshCorners.size(); ++k) {
        QGraphicsEllipseItem *item = scene->addEllipse(
            QRectF(meshCorners[k].x(), meshCorners[k].y(), kMarkerSize, kMarkerSize), pen, brush);
        // Corners 0 and 3 get the cursor for one diagonal, 1 and 2 the one for the other, so this
        // depends on the order mesh_corners() returns.
        item->setCursor(k == 0 || k == 3 ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor);
        cornerItems << item;
    }
}

// Moves the existing rectangles instead of creating new ones. Without a usable image none were
// created and the call does nothing.
void VXFindColorPatch::updatePatchRects()
{
    if (patchItems.isEmpty())
        return;
    for (int i = 0; i < patchItems.size() && i < patchCentres.size(); ++i) {
        const cv::Rect2d r =
            chartmesh::patch_rect({patchCentres[i].x(), patchCentres[i].y()}, patchWidth, patchHeight, kMarkerSize);
        patchItems[i]->setRect(QRectF(r.x, r.y, r.width, r.height));
    }
    scene->update();
}

void VXFindColorPatch::patchx_slider_changed(int value)
{
    patchWidth = value;
    updatePatchRects();
}

void VXFindColorPatch::patchy_slider_changed(int value)
{
    patchHeight = value;
    updatePatchRects();
}

// position is the corner's index, 0 to 3, and point is in view pixels. The marker follows the
// mouse first, then the whole mesh is updated from the dragged corner.
void VXFindColorPatch::slotMouseMovePoint(QPoint point, int position)
{
    if (position < 0 || position > 3 || patchCentres.size() != chartmesh::kPatchCount)
        return;
    const QPointF s = ui->view->mapToScene(point);
    if (position < cornerItems.size())
        cornerItems[position]->setRect(QRectF(s.x(), s.y(), kMarkerSize, kMarkerSize));
    chartmesh::Points mesh = to_mesh_points(patchCentres);
    chartmesh::drag_corner(mesh, position, {s.x(), s.y()});
    patchCentres = to_qpoints(mesh);
    meshCorners = to_qpoints(chartmesh::mesh_corners(mesh));
    updatePatchRects();
}

// An unusable image and a failed measurement end in the same message, and the window stays open so
// that the mesh can be changed.
void VXFindColorPatch::save_on_clicked()
{
    std::vector<cv::Scalar> means;
    if (!usable_image(image) || !chartmesh::plain_means(image, to_mesh_points(patchCentres), patchWidth,
                                                       patchHeight, kMarkerSize, means)) {
        prompts::critical(this, QStringLiteral("VXISP Calibration Tool"), chartmesh::kExceedsImageText);
        return;
    }
    cv::Mat M(24, 1, CV_32FC3);
    // The means are in the image's B, G, R order and are swapped here: 10, 20, 200 becomes 200,
    // 20, 10. Fractions are kept.
    for (int i = 0; i < 24; ++i)
        M.at<cv::Vec3f>(i) = cv::Vec3f(float(means[size_t(i)][2]), float(means[size_t(i)][1]), float(means[size_t(i)][0]));
    QMap<int, cv::Mat> out;
    out.insert(0, M);
    emit signalSendColorPatchToCR(out);
    close();
}

void VXFindColorPatch::cancel_on_clicked()
{
    close();
}

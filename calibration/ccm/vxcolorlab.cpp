/*
 * Holds 24 colours twice, as loaded and as edited, each in RGB, Lab and HSV. An import replaces
 * both sets; an edit changes one row of the edited set in one colour space and derives the other
 * two, and a click in column 6 copies the loaded row back. The table and the a*b* plane are then
 * redrawn from the edited set. Code that writes table cells first disconnects cellChanged, since
 * its writes would otherwise come back as user edits. Save rounds the edited RGB values and emits
 * them before the window closes.
 */
#include "vxcolorlab.h"

#include "ui_vxcolorlab.h"

#include "ccmreference.h"
#include "labtext.h"
#include "previewlabel.h"
#include "vxfindcolorpatch.h"

#include "platform/atomic_save.h"
#include "prompts.h"

#include <QDir>
#include <QFile>
#include <QGraphicsPixmapItem>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QHeaderView>
#include <QTableWidget>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <string>

namespace {

const char *const kEditorTitle = "VXISP Zizuve";

// Conversion to 8 bits rounds and saturates, so the result holds whole numbers from 0 to 255
// stored as floats: 254.6 becomes 255, -3 becomes 0 and 300 becomes 255.
cv::Mat to_8bit_and_back(const cv::Mat &rgb)
{
    cv::Mat bytes, back;
    rgb.convertTo(bytes, CV_8UC3);
    bytes.convertTo(back, CV_32FC3);
    return back;
}

// Cuts at the last slash: "D:/ref/lab.txt" gives "D:/ref", and a name without a slash gives an
// empty string.
QString folder_of(const QString &path)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : path.left(slash);
}

} // namespace

// For float data cvtColor expects RGB from 0 to 1, hence the division. L then runs from 0 to 100,
// so 255, 255, 255 gives L 100 with a and b close to 0.
cv::Mat colorlab_rgb_to_lab(const cv::Mat &rgb255)
{
    cv::Mat lab;
    cv::cvtColor(rgb255 / 255.0, lab, cv::COLOR_RGB2Lab);
    return lab;
}

cv::Mat colorlab_lab_to_rgb01(const cv::Mat &lab)
{
    cv::Mat rgb;
    cv::cvtColor(lab, rgb, cv::COLOR_Lab2RGB);
    return rgb;
}

// With float data the hue comes out in degrees and the saturation from 0 to 1. writeDerivedCells()
// and the colour pick rely on these scales.
cv::Mat colorlab_rgb_to_hsv(const cv::Mat &rgb255)
{
    cv::Mat hsv;
    cv::cvtColor(rgb255 / 255.0, hsv, cv::COLOR_RGB2HSV);
    return hsv;
}

VXColorLab::VXColorLab(QWidget *parent) : QMainWindow(parent)
{
    cv::Mat rgb(24, 1, CV_32FC3);
    for (int p = 0; p < 24; ++p)
        rgb.at<cv::Vec3f>(p) = cv::Vec3f(float(ccmreference::kXriteD65[p][0]), float(ccmreference::kXriteD65[p][1]),
                                         float(ccmreference::kXriteD65[p][2]));
    construct(rgb);
}

// A cv::Mat argument shares its pixels with the caller's, so the clone keeps later changes on
// either side apart.
VXColorLab::VXColorLab(cv::Mat reference, QWidget *parent) : QMainWindow(parent)
{
    construct(reference.clone());
}

VXColorLab::~VXColorLab()
{
    delete ui;
}

// The order matters: the colour sets come first because the plane and the table are drawn from
// them, and the table needs its items before it can be filled.
void VXColorLab::construct(const cv::Mat &rgb)
{
    register_ccm_metatypes();
    ui = new Ui::VXColorReference;
    ui->setupUi(this);
    setAttribute(Qt::WA_DeleteOnClose);
    // A set with another row count or type is replaced by 24 black patches, because the code below
    // reads rows 0 to 23 as Vec3f without checking again.
    loadedRgb = rgb.rows == 24 && rgb.type() == CV_32FC3 ? rgb : cv::Mat::zeros(24, 1, CV_32FC3);
    initColorSets();
    initColorErrorView();
    initColorLabTable();
    fillColorLabTable();
    connect(ui->btnLoadTextFile, &QPushButton::clicked, this, &VXColorLab::vxcolorlab_import_text_on_clicked);
    connect(ui->btnLoadImage, &QPushButton::clicked, this, &VXColorLab::vxcolorlab_import_image_on_clicked);
    connect(ui->btnExportText, &QPushButton::clicked, this, &VXColorLab::vxcolorlab_expert_on_clicked);
    connect(ui->btnSave, &QPushButton::clicked, this, &VXColorLab::vxcolorlab_save_on_clicked);
    connect(ui->btnCancel, &QPushButton::clicked, this, &VXColorLab::vxcolorlab_cancel_on_clicked);
    connect(ui->tableColorLab, &QTableWidget::cellDoubleClicked, this,
            &VXColorLab::vxcolorlab_color_lab_table_double_clicked);
    // fillColorLabTable() has already made this connection; Qt::UniqueConnection makes the repeat
    // harmless.
    connectCellChanged(true);
    connect(ui->tableColorLab, &QTableWidget::cellClicked, this, &VXColorLab::vxcolorlab_color_lab_table_cell_clicked);
    // Sender and receiver are the same object in one thread, so each emit runs its slot to the end
    // before the next statement.
    connect(this, &VXColorLab::signalUpdateColorErrorView, this, &VXColorLab::slotUpdateColorErrorView);
    connect(this, &VXColorLab::signalUpdateColorLabTable, this, &VXColorLab::slotUpdateColorLabTable);
}

// Turns the edit handler off and on around writes made by code. The unique flag keeps repeated
// "on" calls from stacking up, so one edit runs the handler once.
void VXColorLab::connectCellChanged(bool on)
{
    if (on)
        connect(ui->tableColorLab, &QTableWidget::cellChanged, this,
                &VXColorLab::vxcolorlab_color_lab_table_cell_changed, Qt::UniqueConnection);
    else
        disconnect(ui->tableColorLab, &QTableWidget::cellChanged, this,
                   &VXColorLab::vxcolorlab_color_lab_table_cell_changed);
}

void VXColorLab::initColorSets()
{
    loadedLab = colorlab_rgb_to_lab(loadedRgb);
    loadedHsv = colorlab_rgb_to_hsv(loadedRgb);
    // Clones, because plain assignment would share the pixels and an edit would also change the
    // loaded row that column 6 restores.
    editedRgb = loadedRgb.clone();
    editedLab = loadedLab.clone();
    editedHsv = loadedHsv.clone();
    lastFolder = QDir::currentPath();
}

// Builds the background once: a slice through Lab at L 90, one pixel per unit, with a from -80 to
// 100 across and b from -80 to 120 down the rows.
void VXColorLab::initColorErrorView()
{
    cv::Mat lab(201, 181, CV_32FC3);
    for (int r = 0; r < 201; ++r)
        for (int c = 0; c < 181; ++c)
            lab.at<cv::Vec3f>(r, c) = cv::Vec3f(90.0f, float(-80 + c), float(-80 + r));
    cv::Mat bgr;
    cv::cvtColor(lab, bgr, cv::COLOR_Lab2BGR);
    // Scene y grows downwards, so the flip puts b 120 at the top. A pixel for b 60 moves from row
    // 140 to row 60, which at the offset -120 is y -60, the same -b that the markers use.
    cv::flip(bgr, labPlane, 0);

    scene = new QGraphicsScene(-80, -120, 180, 200, this);
    ui->viewColorError->setScene(scene);
    cv::Mat bytes, rgb;
    labPlane.convertTo(bytes, CV_8UC3, 255.0);
    cv::cvtColor(bytes, rgb, cv::COLOR_BGR2RGB);
    // copy() gives the image pixels of its own, independent of the local matrix.
    planeItem = scene->addPixmap(QPixmap::fromImage(mat_to_qimage(rgb).copy()));
    planeItem->setPos(-80, -120);
    // Fitted before the axes and markers are added, so only the plane decides the scale.
    ui->viewColorError->fitInView(scene->itemsBoundingRect(), Qt::IgnoreAspectRatio);
    const QPen axis(Qt::black, 1);
    scene->addLine(-80, 0, 100, 0, axis);
    scene->addLine(0, -120, 0, 80, axis);
    QPen outline(QColor(200, 200, 200), 1);
    outline.setJoinStyle(Qt::MiterJoin);
    for (int i = 0; i < 24; ++i) {
        const cv::Vec3f l = editedLab.at<cv::Vec3f>(i), c = editedRgb.at<cv::Vec3f>(i);
        // The rectangle's top left corner marks the colour: a 20, b 30 is placed at 20, -30, above
        // the horizontal axis. The list order is the patch order, which slotUpdateColorErrorView()
        // uses as its index.
        QGraphicsRectItem *marker = scene->addRect(QRectF(l[1], -l[2], 3, 3), outline,
                                                   QBrush(QColor(int(c[0]), int(c[1]), int(c[2]))));
        marker->setToolTip(QString::number(i + 1));
        patchMarkers << marker;
    }
}

void VXColorLab::initColorLabTable()
{
    QTableWidget *t = ui->tableColorLab;
    t->setColumnCount(7);
    const QStringList headers{QStringLiteral("Color"), QStringLiteral("L"), QStringLiteral("a*"), QStringLiteral("b*"),
                              QStringLiteral("Sat"),   QStringLiteral("hue"), QString()};
    for (int c = 0; c < 7; ++c) {
        auto *h = new QTableWidgetItem(headers[c]);
        h->setTextAlignment(Qt::AlignCenter);
        t->setHorizontalHeaderItem(c, h);
    }
    for (int r = 0; r < 24; ++r) {
        t->insertRow(r);
        t->setRowHeight(r, 23);
        // Every cell gets an item here, since later code uses item() without a null check. Only
        // columns 1 to 3, the Lab numbers, stay editable.
        for (int c = 0; c < 7; ++c) {
            auto *item = new QTableWidgetItem(QString());
            if (c == 0 || c >= 4)
                item->setFlags(item->flags() & ~Qt::ItemIsEditable);
            if (c == 4 || c == 5)
                item->setBackground(QColor(224, 224, 224));
            if (c == 6)
                item->setIcon(QIcon(QStringLiteral("arrow_return.ico")));
            t->setItem(r, c, item);
        }
    }
    t->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    // Must follow the call above, which sets the mode of all columns and would undo this one.
    t->horizontalHeader()->setSectionResizeMode(6, QHeaderView::ResizeToContents);
    t->horizontalHeader()->setSectionsClickable(false);
    t->verticalHeader()->hide();
    t->setSelectionMode(QAbstractItemView::NoSelection);
}

// Fills the cells computed from RGB and HSV. They are changed by code, so callers must have
// cellChanged disconnected.
void VXColorLab::writeDerivedCells(int row)
{
    QTableWidget *t = ui->tableColorLab;
    const cv::Vec3f rgb = editedRgb.at<cv::Vec3f>(row), hsv = editedHsv.at<cv::Vec3f>(row);
    const int r = cvRound(rgb[0]), g = cvRound(rgb[1]), b = cvRound(rgb[2]);
    // The brush gets clamped channels because QColor accepts only 0 to 255, while the tool tip
    // shows the rounded numbers unclamped.
    t->item(row, 0)->setBackground(QColor(qBound(0, r, 255), qBound(0, g, 255), qBound(0, b, 255)));
    t->item(row, 0)->setToolTip(QString::asprintf("rgb(%d, %d, %d)", r, g, b));
    // Saturation is scaled to 8-bit units, so 0.4 is shown as 102; the hue stays in degrees.
    t->item(row, 4)->setText(QString::asprintf("%d", cvRound(hsv[1] * 255.0f)));
    t->item(row, 4)->setTextAlignment(Qt::AlignCenter);
    t->item(row, 4)->setToolTip(QStringLiteral("Value Range:[0, 255]"));
    t->item(row, 5)->setText(QString::asprintf("%d", cvRound(hsv[0])));
    t->item(row, 5)->setTextAlignment(Qt::AlignCenter);
    t->item(row, 5)->setToolTip(QStringLiteral("Value Range:[0, 359]"));
}

// The handler is off for the whole loop, so each row's slot call finds it disconnected and leaves
// it that way until the end.
void VXColorLab::fillColorLabTable()
{
    connectCellChanged(false);
    for (int i = 0; i < 24; ++i)
        slotUpdateColorLabTable(i, false);
    connectCellChanged(true);
}

// Redraws one row from the edited sets. islab true means the change was typed into a Lab cell, so
// the Lab texts are left as the user wrote them.
void VXColorLab::slotUpdateColorLabTable(int index, bool islab)
{
    if (index < 0 || index >= 24)
        return;
    // disconnect() tells whether the handler was connected, and only then is it connected again
    // below. A nested call from fillColorLabTable() therefore does not switch it on too early.
    const bool wasConnected = disconnect(ui->tableColorLab, &QTableWidget::cellChanged, this,
                                         &VXColorLab::vxcolorlab_color_lab_table_cell_changed);
    if (!islab) {
        const cv::Vec3f lab = editedLab.at<cv::Vec3f>(index);
        for (int c = 0; c < 3; ++c) {
            QTableWidgetItem *item = ui->tableColorLab->item(index, c + 1);
            item->setText(QString::asprintf("%.3f", double(lab[c])));
            item->setTextAlignment(Qt::AlignCenter);
        }
    }
    writeDerivedCells(index);
    if (wasConnected)
        connectCellChanged(true);
}

void VXColorLab::slotUpdateColorErrorView(int index)
{
    if (index < 0 || index >= patchMarkers.size())
        return;
    const cv::Vec3f l = editedLab.at<cv::Vec3f>(index);
    patchMarkers[index]->setRect(QRectF(l[1], -l[2], 3, 3));
}

// Takes over a typed Lab number. Only the edited component is read from the table; the other two
// keep their full precision instead of the three decimals shown.
void VXColorLab::vxcolorlab_color_lab_table_cell_changed(int row, int col)
{
    if (col < 1 || col > 3 || row < 0 || row >= 24)
        return;
    // toFloat() gives 0 for text that is not a number.
    editedLab.at<cv::Vec3f>(row)[col - 1] = ui->tableColorLab->item(row, col)->text().toFloat();
    const cv::Mat one(1, 1, CV_32FC3, cv::Scalar(editedLab.at<cv::Vec3f>(row)));
    const cv::Mat rgb01 = colorlab_lab_to_rgb01(one);
    const cv::Vec3f v = rgb01.at<cv::Vec3f>(0);
    // RGB is rounded to whole 8-bit units, while HSV below is taken from the unrounded colour.
    editedRgb.at<cv::Vec3f>(row) = cv::Vec3f(float(cvRound(v[0] * 255.0f)), float(cvRound(v[1] * 255.0f)),
                                             float(cvRound(v[2] * 255.0f)));
    cv::Mat hsv;
    cv::cvtColor(rgb01, hsv, cv::COLOR_RGB2HSV);
    editedHsv.at<cv::Vec3f>(row) = hsv.at<cv::Vec3f>(0);
    emit signalUpdateColorLabTable(row, true);
    emit signalUpdateColorErrorView(row);
}

void VXColorLab::vxcolorlab_color_lab_table_double_clicked(int row, int col)
{
    if (col != 0 || row < 0 || row >= 24)
        return;
    bool ok = false;
    const QColor start = ui->tableColorLab->item(row, 0)->background().color();
    const QColor chosen = prompts::colour(this, QStringLiteral("Pick the color"), start, &ok);
    if (!ok || !chosen.isValid())
        return;
    // Confirming the same colour changes nothing. Otherwise Lab would be derived again from whole
    // RGB values and lose the precision of typed or imported numbers.
    const cv::Vec3f now = editedRgb.at<cv::Vec3f>(row);
    if (chosen.red() == int(now[0]) && chosen.green() == int(now[1]) && chosen.blue() == int(now[2]))
        return;
    editedRgb.at<cv::Vec3f>(row) = cv::Vec3f(float(chosen.red()), float(chosen.green()), float(chosen.blue()));
    editedHsv.at<cv::Vec3f>(row)[0] = float(qBound(0, chosen.hue(), 359)); // achromatic: -1 -> 0
    // QColor counts saturation from 0 to 255; the set keeps it from 0 to 1, as cvtColor delivers
    // it.
    editedHsv.at<cv::Vec3f>(row)[1] = float(chosen.saturation()) / 255.0f;
    const cv::Mat one(1, 1, CV_32FC3, cv::Scalar(editedRgb.at<cv::Vec3f>(row)));
    editedLab.at<cv::Vec3f>(row) = colorlab_rgb_to_lab(one).at<cv::Vec3f>(0);
    emit signalUpdateColorLabTable(row, false);
    emit signalUpdateColorErrorView(row);
}

// Undoes all edits of one row since the last import or the opening of the window.
void VXColorLab::vxcolorlab_color_lab_table_cell_clicked(int row, int col)
{
    if (col != 6 || row < 0 || row >= 24)
        return;
    editedRgb.at<cv::Vec3f>(row) = loadedRgb.at<cv::Vec3f>(row);
    editedLab.at<cv::Vec3f>(row) = loadedLab.at<cv::Vec3f>(row);
    editedHsv.at<cv::Vec3f>(row) = loadedHsv.at<cv::Vec3f>(row);
    emit signalUpdateColorLabTable(row, false);
    emit signalUpdateColorErrorView(row);
}

// The folder is remembered as soon as a file is picked, but the colours change only after the
// whole text has parsed.
void VXColorLab::vxcolorlab_import_text_on_clicked()
{
    const QString path =
        prompts::openFileName(this, QStringLiteral("Pick a txt"), lastFolder, QStringLiteral("Text file(*.txt)"));
    if (path.isEmpty())
        return;
    lastFolder = folder_of(path);
    QFile file(path);
    if (!file.exists() || !file.open(QIODevice::ReadOnly | QIODevice::Text))
        return;
    const QByteArray bytes = file.readAll();
    float values[labtext::kValueCount];
    if (!labtext::parse_lab(std::string(bytes.constData(), size_t(bytes.size())), values)) {
        prompts::critical(this, kEditorTitle, labtext::kWrongCountText);
        return;
    }
    loadedLab = cv::Mat(24, 1, CV_32FC3);
    for (int p = 0; p < 24; ++p)
        loadedLab.at<cv::Vec3f>(p) = cv::Vec3f(values[3 * p], values[3 * p + 1], values[3 * p + 2]);
    // The file's Lab numbers are kept exactly, while RGB is rounded to what 8 bits can hold. The
    // two may therefore differ slightly.
    loadedRgb = to_8bit_and_back(colorlab_lab_to_rgb01(loadedLab) * 255.0);
    loadedHsv = colorlab_rgb_to_hsv(loadedRgb);
    editedRgb = loadedRgb.clone();
    editedLab = loadedLab.clone();
    editedHsv = loadedHsv.clone();
    fillColorLabTable();
    for (int i = 0; i < 24; ++i)
        emit signalUpdateColorErrorView(i);
}

void VXColorLab::vxcolorlab_import_image_on_clicked()
{
    const QString path = prompts::openFileName(this, QStringLiteral("Pick an image"), lastFolder,
                                               QStringLiteral("Image file(*.jpg;*.png;*.jpeg;*.bmp)"));
    if (path.isEmpty())
        return;
    lastFolder = folder_of(path);
    // IMREAD_COLOR delivers 8-bit BGR, and an unreadable file gives an empty matrix, which the
    // next test turns into a message.
    const cv::Mat image = cv::imread(path.toUtf8().toStdString(), cv::IMREAD_COLOR);
    if (!VXFindColorPatch::usable_image(image)) {
        prompts::critical(this, kEditorTitle, QStringLiteral("Cannot read the image ") + path + QStringLiteral("."));
        return;
    }
    // The finder has no parent and deletes itself on closing. If this editor is destroyed first,
    // Qt drops the connection, so a later save there does not reach it.
    auto *finder = new VXFindColorPatch(image.clone(), nullptr);
    finder->setAttribute(Qt::WA_DeleteOnClose);
    connect(finder, &VXFindColorPatch::signalSendColorPatchToCR, this, &VXColorLab::slotReceiveColorPatchFromCP);
    finder->show();
}

void VXColorLab::slotReceiveColorPatchFromCP(QMap<int, cv::Mat> patchrgb)
{
    // A map without key 0 yields an empty matrix, which the row test rejects.
    const cv::Mat P = patchrgb.value(0).clone();
    if (P.rows != 24 || P.type() != CV_32FC3)
        return;
    // The measured means are kept with their fractions; rounding happens for display and on Save.
    // This import becomes the new state that column 6 restores.
    loadedRgb = P.clone();
    editedRgb = P.clone();
    loadedLab = colorlab_rgb_to_lab(P);
    loadedHsv = colorlab_rgb_to_hsv(P);
    editedLab = loadedLab.clone();
    editedHsv = loadedHsv.clone();
    fillColorLabTable();
    for (int i = 0; i < 24; ++i)
        emit signalUpdateColorErrorView(i);
}

// Exports the edited Lab numbers, not the loaded ones, in the order L, a, b per patch.
void VXColorLab::vxcolorlab_expert_on_clicked()
{
    const QString path = prompts::saveFileName(this, QStringLiteral("Save as"), lastFolder + QStringLiteral("/lab.txt"),
                                               QStringLiteral("Text files(*.txt)"));
    if (path.isEmpty())
        return;
    float values[labtext::kValueCount];
    for (int p = 0; p < 24; ++p)
        for (int c = 0; c < 3; ++c)
            values[3 * p + c] = editedLab.at<cv::Vec3f>(p)[c];
    const std::string text = labtext::format_lab(values);
    std::string error;
    iq_platform::save_file(path.toStdString(), text.data(), text.size(), &error); // nothing reported on failure
}

// Emits before close(), which schedules the deletion of this window. The map holds a clone, so
// receivers do not share pixels with the edited set.
void VXColorLab::vxcolorlab_save_on_clicked()
{
    editedRgb = to_8bit_and_back(editedRgb);
    QMap<int, cv::Mat> out;
    out.insert(0, editedRgb.clone());
    emit signalSendColorReferenceToCCM(out);
    close();
}

void VXColorLab::vxcolorlab_cancel_on_clicked()
{
    close();
}

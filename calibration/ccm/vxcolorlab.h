#pragma once
// The Lab reference editor: the 24 target colours of the CCM fit as L*a*b* numbers, colour picks,
// a lab.txt import and export or a chart photograph (through the colour patch finder), shown in a
// table and on the a*b* plane; Save sends them to the CCM page as RGB triples (key 0 of the map).
// GUI thread; a top-level window without parent, deleted when closed.

#include "colorinfometa.h"

#include <QList>
#include <QMainWindow>
#include <QString>
#include <opencv2/core.hpp>

class QGraphicsPixmapItem;
class QGraphicsRectItem;
class QGraphicsScene;

namespace Ui {
class VXColorReference;
}

class VXColorLab : public QMainWindow
{
    Q_OBJECT
public:
    explicit VXColorLab(QWidget *parent);
    // reference: 24 x 1 CV_32FC3 R, G, B in 8-bit units (what Save sends).
    VXColorLab(cv::Mat reference, QWidget *parent);
    ~VXColorLab() override;

    Ui::VXColorReference *ui = nullptr;
    cv::Mat labPlane;
    cv::Mat loadedRgb, loadedLab, loadedHsv;
    cv::Mat editedRgb, editedLab, editedHsv;
    QString lastFolder;
    QGraphicsScene *scene = nullptr;
    QGraphicsPixmapItem *planeItem = nullptr;
    QList<QGraphicsRectItem *> patchMarkers;

signals:
    void signalUpdateColorErrorView(int index);
    void signalUpdateColorLabTable(int index, bool islab);
    void signalSendColorReferenceToCCM(QMap<int, cv::Mat> colorref);

public slots:
    void vxcolorlab_import_text_on_clicked();
    void vxcolorlab_import_image_on_clicked();
    void vxcolorlab_expert_on_clicked();
    void vxcolorlab_save_on_clicked();
    void vxcolorlab_cancel_on_clicked();
    void vxcolorlab_color_lab_table_double_clicked(int row, int col);
    void vxcolorlab_color_lab_table_cell_changed(int row, int col);
    void vxcolorlab_color_lab_table_cell_clicked(int row, int col);
    void slotUpdateColorErrorView(int index);
    void slotUpdateColorLabTable(int index, bool islab);
    void slotReceiveColorPatchFromCP(QMap<int, cv::Mat> patchrgb);

private:
    void construct(const cv::Mat &rgb);
    void initColorSets();
    void initColorErrorView();
    void initColorLabTable();
    void fillColorLabTable();
    void writeDerivedCells(int row);
    void connectCellChanged(bool on);
};

// Conversions of 24 x 1 CV_32FC3 sets: RGB in 8-bit units to Lab, Lab to RGB (0..1), RGB to HSV.
cv::Mat colorlab_rgb_to_lab(const cv::Mat &rgb255);
cv::Mat colorlab_lab_to_rgb01(const cv::Mat &lab);
cv::Mat colorlab_rgb_to_hsv(const cv::Mat &rgb255);

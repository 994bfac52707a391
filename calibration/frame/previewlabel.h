#pragma once
// PreviewLabel: the image label of the calibration pages' previews. It shows a pixmap like any
// label, can draw the LSC sector grid over it in red, and reports a right-button release with the
// pointer's screen position. GUI thread only.

#include <QImage>
#include <QLabel>
#include <QPoint>

#include <opencv2/core.hpp>

class PreviewLabel : public QLabel
{
    Q_OBJECT
public:
    explicit PreviewLabel(QWidget *parent = nullptr);

    static constexpr int kGridLines = 17;

signals:
    void signalReleaseMouseRightButton(QPoint point);

public slots:
    // Stores the flag and the image size, copies kGridLines positions from x and from y (the
    // arrays need only live for the call) and repaints. The positions are in image pixels.
    void slotupdateShowgrid(bool isshow, int w, int h, int *x, int *y);

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    bool showGrid = false;
    int imageWidth = 0;
    int imageHeight = 0;
    int gridX[kGridLines] = {};
    int gridY[kGridLines] = {};
};

// An 8-bit matrix as a QImage over the matrix's own pixel memory (no copy: keep the matrix alive
// while the image is used). Three channels are read as red, green, blue (RGB888); one channel
// as grey levels (Indexed8 without a colour table); any other count as RGB888. Lines are the
// matrix's step apart, so a region of interest works too.
QImage mat_to_qimage(const cv::Mat &image);

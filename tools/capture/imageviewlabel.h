#pragma once
// ImageviewLabel: the capture tool's picture area (IMAGE). Shows the preview scaled to its whole
// area and lets the user draw two regions of interest with the left mouse button while armed;
// the regions are kept in the label's own pixels and survive new pictures. The tool's ROI
// buttons arm it (roiSelecting, roiTarget) and clear it (clearRois); the exposure searches read
// the regions through the tool's settings snapshot. GUI thread only.

#include <QLabel>
#include <QPoint>
#include <QRect>

class ImageviewLabel : public QLabel
{
    Q_OBJECT
public:
    explicit ImageviewLabel(QWidget *parent = nullptr);

    bool roiSelecting = false; // armed: the next left-button drag defines a region
    QRect roi1;
    bool roi1Valid = false;
    QRect roi2;
    bool roi2Valid = false;
    int roiTarget = -1; // 0 ROI 1, 1 ROI 2, -1 none
    bool dragging = false;
    QPoint pressPos;

    // Forgets both regions, disarms and repaints.
    void clearRois();

signals:
    // Every release of the right button, at the cursor's global position.
    void signalReleaseMouseRightButton(QPoint point);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
};

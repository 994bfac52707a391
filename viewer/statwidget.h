#pragma once
// The "Stat Window" pane: an N x N pixel window of the shown image, enlarged, with per-channel
// statistics (four Bayer planes, or R, G, B of a picture file) and a pixel read-out on press.

#include <QLabel>
#include <QWidget>

#include <opencv2/core.hpp>

class StatSourceImage;

namespace Ui {
class StatWidget;
}

class WatchLabel : public QLabel {
    Q_OBJECT
public:
    WatchLabel();
    // Resizes the window cut to width x width (nearest neighbour) and shows it.
    void showEnlarged(int width);

    cv::Mat windowImage;
    cv::Mat enlargedImage;

signals:
    void signalMousePressedValue(int posX, int posY);

protected:
    void mousePressEvent(QMouseEvent *event) override;
};

class StatWidget : public QWidget {
    Q_OBJECT
public:
    StatWidget();
    ~StatWidget() override;

    // Takes frame slot `frame` of a loaded source; does not place the window.
    void setSource(StatSourceImage *source, int frame);
    // Decodes a jpg/png/bmp file as the image; does not place the window.
    void loadImageFile(const QString &path);
    // Places the window centred near (x, y); a negative size keeps the window size.
    void placeWindow(int x, int y, int size);
    void setBayerPattern(int code);

    WatchLabel *watchLabel() const { return watchLabel_; }
    int centreX() const { return centreX_; }
    int centreY() const { return centreY_; }
    int left() const { return left_; }
    int top() const { return top_; }
    int windowSize() const { return windowSize_; }
    int bayerPattern() const { return bayerPattern_; }
    int imageKind() const { return imageKind_; }
    const cv::Mat &statImage() const { return statImage_; }

public slots:
    void slotWatchWindowPressed(int posX, int posY);
    void slotWatchWindowSliderChanged(int val);
    void slotWatchWindowMoveL();
    void slotWatchWindowMoveR();
    void slotWatchWindowMoveUp();
    void slotWatchWindowMoveDn();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void move(int dx, int dy);
    void showStatistics();

    Ui::StatWidget *ui;
    WatchLabel *watchLabel_;
    cv::Mat statImage_;
    cv::Mat viewImage_;
    int centreX_ = 0;
    int centreY_ = 0;
    int left_ = 0;
    int top_ = 0;
    int windowSize_ = 8;
    int bayerPattern_ = 0;
    int imageKind_ = 0;
};

/*
 * Shows a small square window of an image enlarged, with statistics over it and the value of a
 * clicked pixel. setSource and loadImageFile fill two images of equal size, statImage_ for the
 * numbers and viewImage_ for display, and imageKind_ tells Bayer (0) from RGB (1). They do not
 * refresh the window; a placeWindow call has to follow, which crops the view for the WatchLabel
 * and updates the statistics. The slider and the move buttons also end in placeWindow, while
 * clicks come back from the label in window coordinates.
 */
#include "statwidget.h"

#include "statsourceimage.h"
#include "statwindow.h"

#include "ui_statwidget.h"

#include <QDebug>
#include <QFileInfo>
#include <QMouseEvent>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>

WatchLabel::WatchLabel()
{
    const cv::Mat placeholder(30, 30, CV_8UC1, cv::Scalar(128));
    // QImage only wraps the matrix memory, so copy detaches the pixels before the matrix goes
    // away. The step is passed because QImage would otherwise assume rows padded to four bytes, 32
    // instead of 30 here.
    setPixmap(QPixmap::fromImage(
        QImage(placeholder.data, placeholder.cols, placeholder.rows, int(placeholder.step), QImage::Format_Grayscale8)
            .copy()));
}

void WatchLabel::showEnlarged(int width)
{
    if (windowImage.empty() || width <= 0)
        return;
    // Nearest-neighbour scaling shows each source pixel as a flat block instead of blending it
    // with its neighbours.
    cv::resize(windowImage, enlargedImage, cv::Size(width, width), 0, 0, cv::INTER_NEAREST);
    const QImage::Format format = enlargedImage.channels() == 3 ? QImage::Format_RGB888 : QImage::Format_Grayscale8;
    setPixmap(QPixmap::fromImage(
        QImage(enlargedImage.data, enlargedImage.cols, enlargedImage.rows, int(enlargedImage.step), format).copy()));
}

void WatchLabel::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || windowImage.empty())
        return;
    int posX = 0;
    int posY = 0;
    // Two scalings lie between press and pixel: the label stretches its pixmap to its own size,
    // and showEnlarged has already stretched the window.
    statwindow::pressToWindowPixel(event->pos().x(), event->pos().y(), width(), height(), enlargedImage.cols,
                                   windowImage.cols, posX, posY);
    const int type = windowImage.type();
    if (type == CV_8UC1 || type == CV_8UC3 || type == CV_16UC1)
        emit signalMousePressedValue(posX, posY);
    else
        qDebug() << "Unknown image type!";
}

StatWidget::StatWidget() : ui(new Ui::StatWidget)
{
    ui->setupUi(this);
    watchLabel_ = new WatchLabel;
    watchLabel_->setScaledContents(true);
    watchLabel_->setAlignment(Qt::AlignCenter);
    // Ignoring the size hint lets the label become narrower than its pixmap, which would otherwise
    // hold the layout open.
    watchLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Expanding);
    watchLabel_->setMinimumSize(0, 0);
    // The layout gives the label its parent, so Qt deletes it and the destructor does not.
    ui->verticalLayout_3->insertWidget(0, watchLabel_, 1);
    ui->lineEditStd->setToolTip(QStringLiteral("Standard Deviation"));
    ui->lineEditStdLog->setToolTip(QStringLiteral("Std(Log) = 20 * log10(Std)"));
    ui->lineEditSNR->setToolTip(QStringLiteral("SNR = Std / Avg"));
    ui->lineEditSnrLog->setToolTip(QStringLiteral("SNR(Log) = 20 * log10(Std / Avg)"));
    connect(watchLabel_, &WatchLabel::signalMousePressedValue, this, &StatWidget::slotWatchWindowPressed);
    connect(ui->horizontalSliderWinSize, &QSlider::valueChanged, this, &StatWidget::slotWatchWindowSliderChanged);
    connect(ui->pushButtonMovUp, &QPushButton::clicked, this, &StatWidget::slotWatchWindowMoveUp);
    connect(ui->pushButtonMovDown, &QPushButton::clicked, this, &StatWidget::slotWatchWindowMoveDn);
    connect(ui->pushButtonMovLeft, &QPushButton::clicked, this, &StatWidget::slotWatchWindowMoveL);
    connect(ui->pushButtonMovRight, &QPushButton::clicked, this, &StatWidget::slotWatchWindowMoveR);
}

StatWidget::~StatWidget() { delete ui; }

void StatWidget::setSource(StatSourceImage *source, int frame)
{
    if (!source || source->failed || frame < 0 || frame >= StatSourceImage::kFrameSlots)
        return;
    const RawFormatBlock &f = source->rawFormat;
    const int w = f.width;
    const int h = f.height;
    const size_t count = size_t(w) * size_t(h);
    const std::vector<uint8_t> &preview = source->previews[frame];
    const std::vector<uint16_t> &samples = source->frames[frame];
    // The matrices below wrap these buffers without knowing their length, so a short one would be
    // read past its end. At 8 bits only the preview is used, so the sample count does not matter.
    // A rejected source leaves the current image in place.
    if (count == 0 || preview.size() != count || (f.bitDepth != 8 && samples.size() != count))
        return;
    bayerPattern_ = f.bayerPattern;
    imageKind_ = 0;
    // copyTo keeps the matrices' buffers when the size stays (frame switches, same-size files)
    cv::Mat(h, w, CV_8UC1, const_cast<uint8_t *>(preview.data())).copyTo(viewImage_);
    // At depth 8 the preview equals the samples, so widening it gives the 16-bit form that the
    // statistics and the click readout expect.
    if (f.bitDepth == 8)
        viewImage_.convertTo(statImage_, CV_16UC1);
    else
        cv::Mat(h, w, CV_16UC1, const_cast<uint16_t *>(samples.data())).copyTo(statImage_);
    ui->labelStatInfo->setText(QStringLiteral("BGGR (%1)bits").arg(f.bitDepth));
}

void StatWidget::loadImageFile(const QString &path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix != QLatin1String("jpg") && suffix != QLatin1String("png") && suffix != QLatin1String("bmp"))
        return;
    imageKind_ = 1;
    const cv::Mat bgr = cv::imread(path.toStdString(), cv::IMREAD_COLOR);
    if (bgr.empty()) {
        // Both images are emptied so that pixels from the previous file cannot be read as RGB.
        statImage_.release();
        viewImage_.release();
        ui->labelStatInfo->setText(QStringLiteral("Gray (8bits)"));
        return;
    }
    // OpenCV loads BGR, while the label displays three channels as RGB888 and the readout prints
    // them in RGB order.
    cv::cvtColor(bgr, statImage_, cv::COLOR_BGR2RGB);
    viewImage_ = statImage_.clone();
    ui->labelStatInfo->setText(QStringLiteral("RGB (8bits)"));
}

void StatWidget::placeWindow(int x, int y, int size)
{
    statwindow::Placement p;
    // A negative size keeps the current window size. When the placement is refused, the window,
    // its crop and the statistics stay as they were.
    if (!statwindow::placeWindow(x, y, size < 0 ? windowSize_ : size, statImage_.cols, statImage_.rows, p))
        return;
    centreX_ = p.centreX;
    centreY_ = p.centreY;
    left_ = p.left;
    top_ = p.top;
    windowSize_ = p.size;
    // The clone gives the label its own pixels; setSource may later refill the same viewImage_
    // buffer.
    watchLabel_->windowImage = viewImage_(cv::Rect(left_, top_, windowSize_, windowSize_)).clone();
    showStatistics();
    if (watchLabel_->width() && watchLabel_->height())
        watchLabel_->showEnlarged(watchLabel_->width());
}

void StatWidget::showStatistics()
{
    std::vector<statwindow::ChannelStats> channels;
    if (imageKind_ == 1) {
        // rgbStats gets only a pointer and a column count, so the rows must follow each other
        // without gaps; a clone guarantees that.
        const cv::Mat rgb = statImage_.isContinuous() ? statImage_ : statImage_.clone();
        channels = statwindow::rgbStats(rgb.data, rgb.cols, left_, top_, windowSize_);
    } else {
        if (bayerPattern_ < 0 || bayerPattern_ > 3)
            return; // a YUV user format has no Bayer planes: the fields keep their texts
        channels = statwindow::bayerStats(reinterpret_cast<const uint16_t *>(statImage_.data), statImage_.cols, left_,
                                          top_, windowSize_, bayerPattern_);
    }
    const QStringList texts = statwindow::fieldTexts(channels);
    // The order has to match that of the strings from fieldTexts, since they are paired by index.
    QLineEdit *fields[] = {ui->lineEditMin, ui->lineEditMax,    ui->lineEditAvg,   ui->lineEditStd,
                           ui->lineEditStdLog, ui->lineEditSNR, ui->lineEditSnrLog};
    for (int i = 0; i < 7; ++i)
        fields[i]->setText(texts[i]);
}

void StatWidget::setBayerPattern(int code)
{
    // Ignored for RGB images. The statistics follow the new pattern only at the next placeWindow
    // call.
    if (imageKind_ == 0)
        bayerPattern_ = code;
}

void StatWidget::slotWatchWindowPressed(int posX, int posY)
{
    // Window to image coordinates: with left_ at 100, a press on window column 5 reads image
    // column 105. The bounds test is needed because the image may have been replaced by a smaller
    // one since the window was placed.
    const int column = left_ + posX;
    const int row = top_ + posY;
    if (statImage_.empty() || column < 0 || row < 0 || column >= statImage_.cols || row >= statImage_.rows)
        return;
    ui->lineEditPos->setText(QStringLiteral("%1, %2").arg(row).arg(column));
    if (imageKind_ == 1) {
        // The element type must match imageKind_: three bytes per pixel for RGB, one 16-bit sample
        // otherwise.
        const cv::Vec3b &p = statImage_.at<cv::Vec3b>(row, column);
        ui->lineEditChannel->setText(QStringLiteral("RGB"));
        ui->lineEditValue->setText(QString::asprintf("%d, %d, %d", p[0], p[1], p[2]));
        return;
    }
    ui->lineEditValue->setText(QString::number(statImage_.at<uint16_t>(row, column)));
    if (bayerPattern_ >= 0 && bayerPattern_ <= 3)
        ui->lineEditChannel->setText(statwindow::channelName(bayerPattern_, row, column));
}

void StatWidget::slotWatchWindowSliderChanged(int val)
{
    const int n = statwindow::windowSizeForSlider(val);
    placeWindow(centreX_, centreY_, n);
    ui->labelWinSize->setText(QString::asprintf("WindowSize: %d x %d", n, n));
}

// Hides QWidget::move, so on this class it shifts the watch window by steps and not the widget by
// pixels. Reusing the slider slot with an unchanged value redraws the crop, statistics and size
// label.
void StatWidget::move(int dx, int dy)
{
    const int value = ui->horizontalSliderWinSize->value();
    const int step = statwindow::moveStepForSlider(value);
    centreX_ += dx * step;
    centreY_ += dy * step;
    slotWatchWindowSliderChanged(value);
}

void StatWidget::slotWatchWindowMoveL() { move(-1, 0); }
void StatWidget::slotWatchWindowMoveR() { move(1, 0); }
// Image rows grow downwards, so up is negative.
void StatWidget::slotWatchWindowMoveUp() { move(0, -1); }
void StatWidget::slotWatchWindowMoveDn() { move(0, 1); }

void StatWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const int w = watchLabel_->width();
    const int h = watchLabel_->height();
    // Keeps the label square so that window pixels stay square. Setting the height can cause
    // another resize event; by then width and height match, and the test ends the repetition.
    if (!statImage_.empty() && w && h && w != h) {
        watchLabel_->setFixedHeight(w);
        watchLabel_->showEnlarged(w);
    }
}

// The preview label's grid, its right-button signal, and mat_to_qimage.
#include "previewlabel.h"

#include <QMouseEvent>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

// Thresholds rather than an exact match: a slightly shifted red still counts, while white fails on
// green and blue.
bool isRed(QRgb p) { return qRed(p) > 200 && qGreen(p) < 60 && qBlue(p) < 60; }

// Columns and rows of the rendered label holding a red pixel.
struct RedLines
{
    QList<int> columns;
    QList<int> rows;
};

// Renders the label off screen at its own size and lists the columns and rows that are red from
// end to end. A column merely crossed by horizontal grid lines holds a few red pixels and is left
// out.
RedLines redLinesOf(PreviewLabel &label)
{
    QImage image(label.size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    label.render(&image);
    RedLines lines;
    for (int x = 0; x < image.width(); ++x) {
        int red = 0;
        for (int y = 0; y < image.height(); ++y)
            red += isRed(image.pixel(x, y));
        if (red == image.height())
            lines.columns << x;
    }
    for (int y = 0; y < image.height(); ++y) {
        int red = 0;
        for (int x = 0; x < image.width(); ++x)
            red += isRed(image.pixel(x, y));
        if (red == image.width())
            lines.rows << y;
    }
    return lines;
}

// Grid positions 0, 120, ... 1800 and 1919 across; 0, 67, ... and 1079 down.
void fullGrid(int x[17], int y[17])
{
    // The loop reaches 15 x 120 = 1800 and 15 x 67 = 1005. The 17th entries are the last column
    // and row of a 1920 x 1080 image, not a further step.
    for (int i = 0; i < 16; ++i) {
        x[i] = i * 120;
        y[i] = i * 67;
    }
    x[16] = 1919;
    y[16] = 1079;
}

TEST(PreviewLabel, GridScalesImagePositionsOntoTheLabel)
{
    PreviewLabel label;
    label.resize(800, 450);
    int x[17];
    int y[17];
    fullGrid(x, y);
    label.slotupdateShowgrid(true, 1920, 1080, x, y);
    // The arrays need only live for the call.
    std::fill(x, x + 17, -1);
    std::fill(y, y + 17, -1);
    const RedLines lines = redLinesOf(label);
    ASSERT_FALSE(lines.columns.isEmpty());
    EXPECT_EQ(lines.columns.first(), 0);
    // 1919 x 800 / 1920 = 799.6 has to stay on the label's last column; rounded up to 800 the line
    // would fall outside.
    EXPECT_EQ(lines.columns.last(), 799);
    EXPECT_TRUE(lines.columns.contains(50)) << "120 x 800 / 1920";
    // One column for each of the 17 positions, so the lines are one pixel wide and no two
    // coincide.
    EXPECT_EQ(lines.columns.size(), 17);
    ASSERT_FALSE(lines.rows.isEmpty());
    EXPECT_EQ(lines.rows.last(), 449);
    EXPECT_TRUE(lines.rows.contains(28)) << "67 x 450 / 1080 = 27.9";
}

TEST(PreviewLabel, GridOffOrWithoutImageSizeDrawsNothing)
{
    PreviewLabel label;
    label.resize(800, 450);
    int x[17];
    int y[17];
    fullGrid(x, y);
    label.slotupdateShowgrid(true, 1920, 1080, x, y);
    // Proves that the grid was on, so that the empty result after switching it off means
    // something.
    ASSERT_FALSE(redLinesOf(label).columns.isEmpty());
    label.slotupdateShowgrid(false, 1920, 1080, x, y);
    RedLines lines = redLinesOf(label);
    EXPECT_TRUE(lines.columns.isEmpty());
    EXPECT_TRUE(lines.rows.isEmpty());
    // RAW options never accepted: a size of 0 gives no scale, and no grid.
    for (const QSize size : {QSize(0, 1080), QSize(1920, 0), QSize(0, 0)}) {
        label.slotupdateShowgrid(true, size.width(), size.height(), x, y);
        lines = redLinesOf(label);
        EXPECT_TRUE(lines.columns.isEmpty()) << size.width() << "x" << size.height();
        EXPECT_TRUE(lines.rows.isEmpty());
    }
}

TEST(PreviewLabel, RightReleaseEmitsTheScreenPositionOnce)
{
    PreviewLabel label;
    label.resize(200, 100);
    QSignalSpy spy(&label, &PreviewLabel::signalReleaseMouseRightButton);
    // The local and screen positions differ, so the check below can tell which of them the signal
    // carries.
    QMouseEvent right(QEvent::MouseButtonRelease, QPointF(10, 20), QPointF(10, 20), QPointF(510, 320),
                      Qt::RightButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&label, &right);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toPoint(), QPoint(510, 320));
    QMouseEvent left(QEvent::MouseButtonRelease, QPointF(10, 20), QPointF(10, 20), QPointF(510, 320),
                     Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&label, &left);
    EXPECT_EQ(spy.count(), 1);
}

TEST(MatToQImage, SharesTheMatrixAndReadsRedGreenBlue)
{
    cv::Mat rgb(2, 4, CV_8UC3);
    // 2 rows x 4 columns x 3 channels = 24 bytes. A freshly allocated matrix has no gaps between
    // rows, so one running index reaches them all.
    for (int k = 0; k < 24; ++k)
        rgb.data[k] = uchar(10 + k);
    const QImage image = mat_to_qimage(rgb);
    EXPECT_EQ(image.format(), QImage::Format_RGB888);
    EXPECT_EQ(image.size(), QSize(4, 2));
    EXPECT_EQ(image.bytesPerLine(), 12);
    EXPECT_EQ(image.constBits(), rgb.data) << "no copy";
    EXPECT_EQ(image.pixel(0, 0), qRgb(10, 11, 12));
    // Pixel (3, 1) starts at byte 1 x 12 + 3 x 3 = 21, which holds 10 + 21 = 31.
    EXPECT_EQ(image.pixel(3, 1), qRgb(31, 32, 33));
}

TEST(MatToQImage, GreyOtherChannelCountsAndRegions)
{
    cv::Mat grey(3, 5, CV_8UC1, cv::Scalar(7));
    QImage image = mat_to_qimage(grey);
    EXPECT_EQ(image.format(), QImage::Format_Indexed8);
    // The line length is the matrix's own step of 5, not padded to the 4-byte multiple QImage uses
    // for its own buffers.
    EXPECT_EQ(image.bytesPerLine(), 5);
    EXPECT_EQ(image.colorCount(), 0);
    EXPECT_EQ(image.constBits(), grey.data);

    cv::Mat four(2, 3, CV_8UC4, cv::Scalar(1, 2, 3, 4));
    image = mat_to_qimage(four);
    EXPECT_EQ(image.format(), QImage::Format_RGB888);
    EXPECT_EQ(image.bytesPerLine(), 12);

    // A region of interest: lines stand the parent's step apart.
    cv::Mat whole(4, 6, CV_8UC3);
    // total() counts pixels, hence the factor 3 for bytes.
    for (int k = 0; k < int(whole.total() * 3); ++k)
        whole.data[k] = uchar(k);
    const cv::Mat roi = whole(cv::Rect(2, 1, 3, 2));
    image = mat_to_qimage(roi);
    EXPECT_EQ(image.size(), QSize(3, 2));
    // 6 parent columns x 3 bytes = 18. With the region's own 9 bytes, the second line would be
    // read from the middle of the parent's row.
    EXPECT_EQ(image.bytesPerLine(), 18);
    EXPECT_EQ(image.constBits(), roi.data);
    const uchar *second = roi.ptr<uchar>(1);
    EXPECT_EQ(image.pixel(0, 1), qRgb(second[0], second[1], second[2]));
    EXPECT_EQ(image.pixel(2, 1), qRgb(second[6], second[7], second[8]));
}

} // namespace

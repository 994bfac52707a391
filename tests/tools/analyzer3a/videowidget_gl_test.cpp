// The video widget drawing on a real X server (xvfb, xcb): NV12 through the shader, the grid,
// the overlay texts and their colour, clearFrame and odd widths.
#include "videowidget.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <link.h>

namespace {

// Mesa unloads its driver before the leak check at process exit, so what the driver keeps
// to the end would show without a module and no suppression could name it: kept loaded,
// its frames name the driver ("_dri.so" in the suppressions).
void keepGlDriverLoaded()
{
    // Names are copied during the walk and opened after it, so the list of loaded modules is not
    // changed from inside the callback.
    std::vector<std::string> drivers;
    dl_iterate_phdr(
        [](dl_phdr_info *info, size_t, void *data) {
            if (std::strstr(info->dlpi_name, "_dri.so"))
                static_cast<std::vector<std::string> *>(data)->push_back(info->dlpi_name);
            // Zero continues the walk; any other value would end it at the first module.
            return 0;
        },
        &drivers);
    // RTLD_NOLOAD brings in nothing new and only reaches a module that is already loaded, while
    // RTLD_NODELETE marks it to stay. The handle can be dropped because the mark outlives it.
    for (const std::string &driver : drivers)
        dlopen(driver.c_str(), RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
}

Nv12PicturePtr flatPicture(int width, int height, uchar y, uchar u, uchar v)
{
    // NV12 holds a full-size luma plane, then one U,V pair for each 2x2 block. Halves round up so
    // an odd last column or row has chroma too: 63x47 gives 2961 luma bytes and 32 * 24 = 768
    // pairs.
    auto picture = std::make_shared<Nv12Picture>();
    picture->width = width;
    picture->height = height;
    const int cw = (width + 1) / 2;
    const int ch = (height + 1) / 2;
    picture->bytes = QByteArray(width * height, char(y));
    for (int k = 0; k < cw * ch; ++k)
        picture->bytes.append(char(u)).append(char(v));
    return picture;
}

// The shader's formula on 8-bit samples.
QColor expected(uchar y8, uchar u8, uchar v8)
{
    const double y = y8 / 255.0 - 0.0625, u = u8 / 255.0 - 0.5, v = v8 / 255.0 - 0.5;
    // Clamping comes before the scaling because the formula can leave 0..1. Samples 128, 128, 128
    // give the colour 113, 112, 113; for 16, 128, 128 green falls just below zero and becomes 0.
    auto to8 = [](double c) { return int(std::lround(std::clamp(c, 0.0, 1.0) * 255.0)); };
    return QColor(to8(y + 1.13983 * v), to8(y - 0.39465 * u - 0.58060 * v), to8(y + 2.03211 * u));
}

// The tolerance applies to each channel separately, so rounding in the GPU does not fail a
// comparison.
bool near(QColor a, QColor b, int tolerance)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
           && std::abs(a.blue() - b.blue()) <= tolerance;
}

int countNear(const QImage &image, QRect area, QColor colour, int tolerance)
{
    int n = 0;
    // Cutting the area to the image keeps pixelColor inside its bounds. QRect's bottom and right
    // are inclusive, hence the <= in both loops; an area wholly outside counts 0.
    area = area.intersected(image.rect());
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += near(image.pixelColor(x, y), colour, tolerance) ? 1 : 0;
    return n;
}

class VideoWidgetGlTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Other platforms, such as offscreen, may offer no usable GL, so the test is skipped there
        // before a widget is made.
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs an X server";
        widget = std::make_unique<VideoWidget>();
        widget->resize(160, 120);
        widget->show();
        ASSERT_TRUE(QTest_waitExposed());
        // The driver is loaded along with the GL context, so this has to follow the wait for a
        // valid widget.
        keepGlDriverLoaded();
    }
    bool QTest_waitExposed()
    {
        // isValid turns true once the GL context has been set up, which needs events to run. 200
        // rounds of at most 10 ms bound the wait to about 2 s.
        for (int i = 0; i < 200 && !widget->isValid(); ++i) {
            QApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        return widget->isValid();
    }
    QImage grab() { return widget->grabFramebuffer().convertToFormat(QImage::Format_RGB32); }

    std::unique_ptr<VideoWidget> widget;
};

TEST_F(VideoWidgetGlTest, FlatPicturesFollowTheShaderFormula)
{
    const uchar samples[][3] = {{128, 128, 128}, {100, 90, 170}, {200, 160, 80}, {16, 128, 128}};
    for (const auto &s : samples) {
        SCOPED_TRACE(testing::Message() << int(s[0]) << " " << int(s[1]) << " " << int(s[2]));
        widget->showPicture(flatPicture(64, 48, s[0], s[1], s[2]));
        const QImage image = grab();
        const QColor want = expected(s[0], s[1], s[2]);
        // The centre and a point near the corner are both checked, so a picture that does not fill
        // the 160x120 widget fails.
        EXPECT_TRUE(near(image.pixelColor(80, 60), want, 2)) << image.pixelColor(80, 60).name().toStdString()
                                                             << " vs " << want.name().toStdString();
        EXPECT_TRUE(near(image.pixelColor(3, 3), want, 2));
    }
}

TEST_F(VideoWidgetGlTest, OddWidthsDrawTheirChromaWhole)
{
    widget->showPicture(flatPicture(63, 47, 100, 90, 170));
    const QImage image = grab();
    // The count must equal the whole image, so a single wrong column at the odd edge, where chroma
    // is shared by fewer pixels, fails the test.
    EXPECT_EQ(countNear(image, image.rect(), expected(100, 90, 170), 2), image.width() * image.height());
}

TEST_F(VideoWidgetGlTest, GridTextsReverseColourAndClearFrame)
{
    // This picture comes out as about 1, 0, 1, far from the line and text colours, so the counts
    // below find only what is drawn over it.
    widget->showPicture(flatPicture(64, 48, 16, 128, 128)); // black picture
    widget->slotGet3AStatsParam(nullptr, 2, -1);
    QImage image = grab();
    const QColor grid(209, 212, 99);
    // Two cells across put the middle line at x = 80. The strip covers x 78 to 81 over 20 rows, so
    // even a line one pixel wide gives about 20 hits.
    EXPECT_GT(countNear(image, QRect(78, 10, 4, 20), grid, 8), 10) << "the middle vertical line";
    EXPECT_GT(countNear(image, QRect(10, 58, 20, 4), grid, 8), 10) << "the middle horizontal line";

    uint16_t values[225] = {};
    values[0] = 8888;
    widget->slotGet3AStatsParam(values, 1, 0);
    image = grab();
    const QColor text(138, 212, 217);
    // Lower left corner of the one cell, raised 0.01.
    EXPECT_GT(countNear(image, QRect(0, 100, 40, 20), text, 8), 10);
    // The upper right part stays free of text colour, which shows that the number sits in its
    // corner and is not spread over the cell.
    EXPECT_EQ(countNear(image, QRect(60, 0, 100, 60), text, 8), 0);

    widget->slotChangeColorDisplay();
    image = grab();
    // The reversed colour is 255 minus each channel: 138, 212, 217 becomes 117, 43, 38. A second
    // call brings the first colour back.
    EXPECT_GT(countNear(image, QRect(0, 100, 40, 20), QColor(117, 43, 38), 8), 10);
    widget->slotChangeColorDisplay();
    EXPECT_FLOAT_EQ(widget->textColour()[0], 0.54f);
    image = grab();
    EXPECT_GT(countNear(image, QRect(0, 100, 40, 20), text, 8), 10);

    widget->clearFrame();
    image = grab();
    // Every pixel must be black, so the lines and the text have to go along with the picture.
    EXPECT_EQ(countNear(image, image.rect(), QColor(0, 0, 0), 1), image.width() * image.height());
    EXPECT_EQ(widget->statsMode(), -1);
    EXPECT_EQ(widget->gridSize(), 0);
}

TEST_F(VideoWidgetGlTest, NumSixteenDrawsFifteenCells)
{
    widget->showPicture(flatPicture(64, 48, 16, 128, 128));
    // 15 * 15 = 225 values. A grid of 16 would need 256 and read past this array, so the size has
    // to be held at 15.
    uint16_t values[225] = {};
    widget->slotGet3AStatsParam(values, 16, 0);
    EXPECT_EQ(widget->gridSize(), 15);
    const QImage image = grab();
    EXPECT_GT(countNear(image, image.rect(), QColor(209, 212, 99), 8), 100);
}

} // namespace

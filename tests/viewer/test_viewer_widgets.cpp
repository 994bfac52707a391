// Widgets of the viewer window: image item, view, read-out cache, histogram, panes, statistics pane
// and format dialog.
#include "customformatdialog.h"
#include "histogramwindow.h"
#include "imagetestutil.h"
#include "imageviewer.h"
#include "infotext.h"
#include "infopanes.h"
#include "jpgparse.h"
#include "prompts.h"
#include "rawparse.h"
#include "statsourceimage.h"
#include "statwidget.h"
#include "view.h"

#include <qcustomplot.h>

#include <QApplication>
#include <QComboBox>
#include <QGlyphRun>
#include <QGroupBox>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRawFont>
#include <QGraphicsScene>
#include <QLineEdit>
#include <QRadioButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTableWidget>
#include <QTextEdit>
#include <QTextLayout>
#include <QWheelEvent>

#include <cmath>

namespace {

// Drives the viewer's widgets with images built in memory or in temporary files and compares what
// they show with values worked out separately. An image object from the helpers goes into an image
// item, histogram, info panel or statistics pane; the tests then read back pixels, axis ranges,
// table cells or text fields, in places against a second, fresh object. Decode counts show whether
// item and histogram share one read-out. Many child widgets are looked up by object name, so those
// names are part of the contract. The last tests cover the format dialog and the fonts.
std::unique_ptr<imageObject> plainObject(int width, int height)
{
    auto raw = std::make_unique<RawParse>("p.raw");
    const UserRawFormat f = fixtures::userFormat(width, height, 10, false);
    raw->loadFromMemory(nullptr, 0);
    const fixtures::Bytes bytes = fixtures::plainRaw(f, fixtures::samplePattern(width, height, 0, 10));
    raw->loadFromMemory(bytes.data(), int64_t(bytes.size()));
    raw->setUserFormat(f);
    return raw;
}

// The colour of a pixel tells its position: red is x, green is y and blue their sum, each modulo
// 256. Tests use this to predict a pixel, such as (3, 4) giving 3, 4, 7.
std::unique_ptr<imageObject> pictureObject(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB888);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(x % 256, y % 256, (x + y) % 256));
    auto jpg = std::make_unique<jpgParse>("p.png");
    jpg->loadPicture(image);
    return jpg;
}

// Every pixel of the item's picture against the object's read-out (rows unpadded or padded alike).
void expectPictureEqualsReadOut(imageViewer &item, imageObject &fresh, int type, int mask)
{
    // The expected bytes come from a separate object, so a stale or damaged read-out in the item's
    // own object cannot confirm itself.
    const std::vector<uint8_t> bytes = ::readOut(fresh, type, mask);
    const QImage *picture = item.picture();
    ASSERT_TRUE(picture);
    const int channels = type == 2 ? 3 : 1;
    const int w = picture->width();
    const int h = picture->height();
    ASSERT_FALSE(bytes.empty());
    // The row length is derived from the total size, so the comparison works whether or not the
    // read-out pads its rows. Only the visible bytes of a row are compared, as padding has no
    // defined content.
    const size_t row = bytes.size() / size_t(h);
    for (int y = 0; y < h; ++y)
        ASSERT_EQ(0, std::memcmp(picture->constScanLine(y), bytes.data() + row * size_t(y), size_t(w) * channels))
            << "row " << y;
    // the last column, where padding would show
    const uint8_t *last = bytes.data() + row * size_t(h - 1) + size_t(w - 1) * channels;
    // For a grey picture red equals the grey level, so one check serves both types. Blue is
    // checked for RGB alone, where it also proves the channel order.
    const QRgb p = picture->pixel(w - 1, h - 1);
    EXPECT_EQ(qRed(p), last[0]);
    if (channels == 3)
        EXPECT_EQ(qBlue(p), last[2]);
}

} // namespace

TEST(ImageItem, RenderTableOverTypesAndWidths)
{
    // QImage pads rows to 4 bytes by default. Width 12 needs no padding in grey or RGB (12 and 36
    // bytes), whereas 10, 1921 and 1001 need it in both, for example 1001 * 3 = 3003 bytes. A
    // mix-up of row lengths therefore shows as a skewed picture in some rows of the table but not
    // in others.
    const struct {
        const char *name;
        std::function<std::unique_ptr<imageObject>()> make;
    } images[] = {
        {"12 x 12 raw", [] { return plainObject(12, 12); }},
        {"10 x 10 raw", [] { return plainObject(10, 10); }},
        {"1921 x 1081 raw", [] { return plainObject(1921, 1081); }},
        {"1001 x 7 picture", [] { return pictureObject(1001, 7); }},
    };
    for (const auto &image : images) {
        for (int type : {2, 4}) {
            SCOPED_TRACE(testing::Message() << image.name << " type " << type);
            // release() ends the unique_ptr's hold on the object, leaving the item with the only
            // pointer to it.
            imageViewer item(image.make().release());
            ASSERT_TRUE(item.render(0, type));
            EXPECT_EQ(item.outputType(), type);
            auto fresh = image.make();
            expectPictureEqualsReadOut(item, *fresh, type, 0);
        }
        SCOPED_TRACE(image.name);
        imageViewer item(image.make().release());
        ASSERT_TRUE(item.render(0, 4));
        // A QImage copy shares its data until one side changes, so this keeps the old pixels for
        // the comparison even if the item draws into its picture later.
        const QImage before = *item.picture();
        EXPECT_FALSE(item.render(0, 1)) << "16-bit is declared, never shown";
        EXPECT_FALSE(item.render(0, 0));
        EXPECT_EQ(*item.picture(), before) << "a refused render keeps the picture";
        EXPECT_EQ(item.outputType(), 4);
    }
    imageViewer centred(plainObject(1921, 1081).release());
    // The item centres itself on the scene origin with whole numbers: 1921 / 2 gives 960 and 1081
    // / 2 gives 540.
    EXPECT_EQ(centred.pos(), QPointF(-960, -540));
    imageViewer empty(nullptr);
    EXPECT_FALSE(empty.render(0, 4));
    EXPECT_EQ(empty.pixelRgb(0, 0), 0);
    // Without an image the item still reports a fixed rectangle, so a scene can measure it.
    EXPECT_EQ(empty.boundingRect(), QRectF(0, 0, 2688, 1520));
    EXPECT_FALSE(empty.showFrame(0, 0, 1));
}

TEST(ImageItem, ShowFrameWithoutWorkAndPixelRgb)
{
    imageViewer item(pictureObject(20, 10).release());
    ASSERT_TRUE(item.render(0, 2));
    // The count is taken after the first render, so the checks below see only the work of
    // showFrame.
    const int decodes = item.image()->readOutDecodes();
    // Type 0 means the type already shown. Both calls therefore ask for what is on display and
    // must succeed without decoding again.
    EXPECT_TRUE(item.showFrame(0, 0));
    EXPECT_TRUE(item.showFrame(0, 2));
    EXPECT_EQ(item.image()->readOutDecodes(), decodes);
    // Red sits in the lowest byte and blue in the third, the reverse of Qt's QRgb. Positions
    // outside the picture read as 0, and x = 20 is the first column outside a width of 20.
    EXPECT_EQ(item.pixelRgb(3, 4), 3 | (4 << 8) | (7 << 16));
    EXPECT_EQ(item.pixelRgb(20, 0), 0);
    EXPECT_EQ(item.pixelRgb(-1, 0), 0);
}

TEST(ImageItem, SaveEncodesInMemoryAndKeepsTheTargetOnFailure)
{
    TempFiles files;
    imageViewer item(pictureObject(9, 5).release());
    ASSERT_TRUE(item.render(0, 2));
    const QString bmp = files.path("x.bmp");
    ASSERT_TRUE(item.saveImage(bmp));
    // BMP stores pixels without loss, so the file read back can be compared for equality; a JPEG
    // could not.
    EXPECT_EQ(QImage(bmp).convertToFormat(QImage::Format_RGB888), *item.picture());
    EXPECT_FALSE(item.saveImage(files.path("x.unknownsuffix")));
    EXPECT_FALSE(item.saveImage(files.path("nofolder/x.bmp")));
    // A folder that bears the target's name makes the final write fail although the suffix and the
    // parent folder are fine.
    QDir(files.path("")).mkpath("dir.bmp");
    EXPECT_FALSE(item.saveImage(files.path("dir.bmp"))) << "a directory at the target";
    // The bytes of the good file are kept, because a save with nothing rendered must fail before
    // it touches an existing target.
    const fixtures::Bytes before = files.read("x.bmp");
    imageViewer unrendered(pictureObject(9, 5).release());
    EXPECT_FALSE(unrendered.saveImage(bmp));
    EXPECT_EQ(files.read("x.bmp"), before);
}

TEST(ReadOutCache, EqualsAFreshObjectAfterEachKeyChange)
{
    TempFiles files;
    const UserRawFormat f = fixtures::userFormat(16, 8, 10, false);
    const QString path = files.write("c.raw", fixtures::plainRaw(f, fixtures::samplePattern(16, 8, 0, 10)));
    // Builds an object that has never been read out and applies the change after the user format,
    // the same order the cached object goes through.
    auto fresh = [&](const std::function<void(RawParse &)> &change) {
        auto o = std::make_unique<RawParse>(path);
        // An EXPECT is used because ASSERT returns without a value, which a lambda returning an
        // object does not allow.
        EXPECT_TRUE(o->loadFromFile());
        o->setUserFormat(f);
        change(*o);
        return o;
    };
    RawParse cached(path);
    ASSERT_TRUE(cached.loadFromFile());
    cached.setUserFormat(f);
    const struct {
        const char *name;
        int type;
        std::function<void(RawParse &)> change;
    } steps[] = {
        {"grey", 4, [](RawParse &) {}},
        {"rgb", 2, [](RawParse &) {}},
        {"bayer order", 2, [](RawParse &o) { o.setBayerPattern(0); }},
        {"user format", 2, [&](RawParse &o) { o.setUserFormat(fixtures::userFormat(8, 8, 10, false)); }},
        {"black level", 4,
         [](RawParse &o) {
             // These are assigned as plain fields with no setter call, so the cache has to notice
             // the new values by itself when the next read-out is asked for.
             o.applyLevelAndRatio = 1;
             o.blackLevel = 16;
             o.shortFrameRatio = 2;
         }},
    };
    // The changes pile up on the cached object, so a fresh reference must replay all earlier ones
    // in order. At the "user format" step, for instance, it also needs the Bayer order set one
    // step before.
    std::vector<std::function<void(RawParse &)>> applied;
    for (const auto &step : steps) {
        SCOPED_TRACE(step.name);
        step.change(cached);
        applied.push_back(step.change);
        auto reference = fresh([&](RawParse &o) {
            for (auto &c : applied)
                c(o);
        });
        // This leaves an RGB read-out in the cache. The grey steps then prove that a new type is
        // not served from it, and the RGB steps ask twice for the same thing and must get the same
        // bytes.
        readOut(cached, 2, 0);
        const std::vector<uint8_t> got = readOut(cached, step.type, 0);
        EXPECT_EQ(got, readOut(*reference, step.type, 0));
        // Samples and pixel values are compared after both objects have been read out with the
        // same type. Position (3, 2) lies inside the 16 x 8 format as well as the later 8 x 8 one.
        EXPECT_EQ(cached.samples16(), reference->samples16());
        EXPECT_EQ(cached.pixelValue(3, 2, 0), reference->pixelValue(3, 2, 0));
    }
}

TEST(ReadOutCache, RenderPlusHistogramDecodeOnceAndMaskChangesDecode)
{
    TempFiles files;
    fixtures::ContainerSpec spec;
    spec.hdrMode = 3;
    spec.width = 16;
    spec.height = 8;
    auto object = openFile(files.write("c.vxraw", fixtures::container(spec)));
    ASSERT_TRUE(object);
    // The plain pointer is taken before release(), which leaves the unique_ptr empty. It stays
    // usable for the decode counts as long as the item keeps the object.
    imageObject *image = object.get();
    imageViewer item(object.release());
    histogramWindow histogram;
    ASSERT_TRUE(item.render(2, 4));
    histogram.setImage(image, 2, 4);
    // Item and histogram ask for the same frame and type, so the second request is served from the
    // first decode. Each later pair changes one part of the key, and the count grows by one per
    // pair, not by two.
    EXPECT_EQ(image->readOutDecodes(), 1);
    // Type 0 keeps grey, so only the frame changes here.
    ASSERT_TRUE(item.showFrame(8, 0));
    histogram.setImage(image, 8, 4);
    EXPECT_EQ(image->readOutDecodes(), 2);
    // Column 1 of row 0 is index 1 of the frame's samples, and mask 8 selects the third frame,
    // index 2.
    EXPECT_EQ(image->pixelValue(1, 0, 8), fixtures::containerFrameSamples(spec, 2)[1]) << "the served frame's samples";
    ASSERT_TRUE(item.showFrame(8, 2));
    histogram.setImage(image, 8, 2);
    EXPECT_EQ(image->readOutDecodes(), 3);
    // The third argument is the Bayer order. Frame and type stay as they were, so the extra decode
    // is due to the order alone.
    ASSERT_TRUE(item.showFrame(8, 2, 0));
    EXPECT_EQ(image->readOutDecodes(), 4) << "a Bayer change decodes again";
}

TEST(GraphicsViewTest, FitAndCtrlWheelZoomAndPlainWheelScrolls)
{
    View view;
    view.graphicsView()->resize(800, 800);
    // Created with new because QGraphicsScene takes ownership of an item added to it.
    auto *item = new imageViewer(pictureObject(4000, 1000).release());
    ASSERT_TRUE(item->render(0, 4));
    view.scene()->addItem(item);
    view.scene()->setSceneRect(0, 0, 4000, 1000);
    view.fitImage();
    // The zoom is kept as a power of two. The fit leaves a margin: 90 % of the 800 pixel view is
    // 720, and 720 / 4000 gives the scale 0.18. The height needs only 1000 * 0.18 = 180, so the
    // width decides.
    EXPECT_NEAR(view.zoomExponent(), std::log2(0.18), 1e-12);
    EXPECT_NEAR(view.graphicsView()->transform().m11() * 4000, 720, 1e-9);
    // The rectangle set above started at (0, 0). Fitting replaces it with the item's own area,
    // which is centred on the origin.
    EXPECT_EQ(view.graphicsView()->sceneRect(), QRectF(-2000, -500, 4000, 1000));

    const double fitted = view.zoomExponent();
    // The event goes to the viewport, since a scroll area gets its wheel events through that child
    // and not on its frame.
    auto wheel = [&](int delta, Qt::KeyboardModifiers modifiers) {
        QWheelEvent e(QPointF(400, 400), view.graphicsView()->mapToGlobal(QPoint(400, 400)), QPoint(), QPoint(0, delta),
                      Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view.graphicsView()->viewport(), &e);
    };
    wheel(120, Qt::ControlModifier);
    // The exponent changes by delta / 1000, so a notch of 120 adds 0.12. Adding to the exponent
    // lets the opposite notch return to the start, apart from rounding.
    EXPECT_NEAR(view.zoomExponent(), fitted + 0.12, 1e-12);
    wheel(-120, Qt::ControlModifier);
    EXPECT_NEAR(view.zoomExponent(), fitted, 1e-12);
    EXPECT_NEAR(view.graphicsView()->transform().m11(), std::pow(2.0, fitted), 1e-12);

    // The picture must be taller than the view, otherwise the vertical bar has no range and a
    // plain wheel could not move it.
    view.zoomIn(150); // 2^3: the picture is larger than the view
    view.show();
    // Showing the view and letting the events run gives the scroll bars their final range before
    // the value is read.
    QApplication::processEvents();
    QScrollBar *bar = view.graphicsView()->verticalScrollBar();
    const int before = bar->value();
    const double exponent = view.zoomExponent();
    wheel(-120, Qt::NoModifier);
    EXPECT_EQ(view.zoomExponent(), exponent) << "a plain wheel does not zoom";
    EXPECT_NE(bar->value(), before) << "a plain wheel scrolls";

    View empty;
    empty.fitImage();
    EXPECT_EQ(empty.zoomExponent(), 0) << "no image item: nothing changes";
}

TEST(HistogramWindowTest, PagesRangesFromPeaksAndKeptBarsOnFailure)
{
    histogramWindow window;
    EXPECT_EQ(window.page(), histogramWindow::GrayPage);
    auto picture = pictureObject(16, 4);
    window.setImage(picture.get(), 0, 2);
    EXPECT_EQ(window.page(), histogramWindow::RgbPage);
    std::vector<HistogramChannel> channels;
    std::vector<int> lows, highs;
    // The expected bins and peaks come straight from the picture, so the window's plots are
    // checked against the data and not against each other.
    ASSERT_EQ(picture->histogram(0, channels, lows, highs, HistogramRGB), 3);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // The axis leaves a fifth of headroom above the peak and is cut to a whole number: a peak
        // of 16 gives int(19.2) = 19.
        EXPECT_EQ(window.view(i)->plot()->yAxis->range().upper, int(highs[size_t(i)] * 1.2));
        EXPECT_EQ(window.view(i)->bars()->data()->size(), 256);
        EXPECT_EQ(window.view(i)->bars()->data()->at(5)->value, channels[size_t(i)].bins[5]);
    }
    window.setImage(picture.get(), 0, 1);
    EXPECT_EQ(window.mode(), 3);
    EXPECT_EQ(window.page(), histogramWindow::GrayPage) << "type 1 counts as grey";
    window.setImage(picture.get(), 0, 7);
    EXPECT_EQ(window.page(), histogramWindow::RgbPage) << "other types count as RGB";

    window.setImage(picture.get(), 0, 4);
    // The axis limit serves as a witness for the bars: had the failed request below redrawn the
    // page, the limit would follow the new peak.
    const double grayPeak = window.grayView()->plot()->yAxis->range().upper;
    auto broken = std::make_unique<RawParse>("broken.raw"); // no bytes: every read-out fails
    broken->setUserFormat(fixtures::userFormat(16, 4, 10, false));
    window.setImage(broken.get(), 0, 4);
    EXPECT_EQ(window.grayView()->plot()->yAxis->range().upper, grayPeak) << "a failed request keeps the bars";
    window.setImage(nullptr, 0, 4);
    EXPECT_EQ(window.mode(), 2);
}

TEST(InfoPanes, ContainersAgainstCellTextsAndLines)
{
    TempFiles files;
    // Builds a container whose dump lengths can be chosen. A negative isppWords leaves the ISPP
    // blocks out altogether, which differs from a dump with no words. Each description block comes
    // directly before the dump it belongs to.
    auto dumpContainer = [&](const QString &name, int ispWords, int isppWords, uint16_t version) {
        fixtures::ContainerBuilder c;
        RawFormatBlock r = fixtures::rawFormat(8, 4, 10, 1);
        // The version is shown as high byte, dot, low byte: 0x0200 reads "2.0" and 0x0101 reads
        // "1.1".
        r.version = version;
        c.begin().block(0xFF01, fixtures::encode(r));
        c.block(0xFF02, fixtures::frameBytes(r, fixtures::samplePattern(8, 4, 0, 10)));
        c.block(0xFF07, fixtures::encode(fixtures::sampleRegisterDesc(0x10000)));
        c.block(0xFF08, fixtures::sampleRegisterDump(0x11111111u, ispWords));
        if (isppWords >= 0) {
            c.block(0xFF09, fixtures::encode(fixtures::sampleRegisterDesc(0x20000)));
            c.block(0xFF0A, fixtures::sampleRegisterDump(0x0A0B0C0Du, isppWords));
        }
        return openFile(files.write(name, c.end().bytes()));
    };
    LeftWindow panel;
    ASSERT_EQ(panel.tabs()->count(), 5);
    EXPECT_EQ(panel.tabs()->tabText(0), "RAW Format");
    EXPECT_EQ(panel.tabs()->tabText(4), "Platform Info");
    EXPECT_EQ(panel.rawFormatWindow()->table()->objectName(), "twFormat");
    EXPECT_EQ(panel.rawFormatWindow()->table()->horizontalHeaderItem(0)->text(), QStringLiteral("值"));
    EXPECT_EQ(panel.frameInfoWindow()->table()->rowCount(), 20);
    EXPECT_EQ(panel.rawFormatWindow()->objectName(), "RawFormat");

    // Eight words fill two lines and six leave the second one short, so both line forms appear.
    // Each sample word is the one before plus 0x01010101.
    auto first = dumpContainer("a.vxraw", 8, 6, 0x0200);
    panel.setImage(first.get());
    EXPECT_EQ(panel.rawFormatWindow()->table()->item(0, 0)->text(), "2.0");
    EXPECT_EQ(panel.rawFormatWindow()->table()->verticalHeaderItem(7)->text(), QStringLiteral("Bayer格式"));
    EXPECT_EQ(panel.rawFormatWindow()->table()->item(7, 0)->text(), "RGGB");
    EXPECT_EQ(panel.registerWindow()->text()->toPlainText(),
              "10000: 11111111 12121212 13131313 14141414 \n10010: 15151515 16161616 17171717 18181818 ");
    EXPECT_EQ(panel.isppRegisterWindow()->text()->toPlainText(),
              "20000: 0A0B0C0D 0B0C0D0E 0C0D0E0F 0D0E0F10\n20010: 0E0F1011 0F101112 ");
    // Two blocks for two lines: no empty paragraph is added at the end.
    EXPECT_EQ(panel.registerWindow()->text()->document()->blockCount(), 2);

    // The second container has a shorter ISP dump and no ISPP dump. The same panel is used again
    // on purpose, because the point is what happens to the texts already there.
    auto second = dumpContainer("b.vxraw", 3, -1, 0x0101);
    panel.setImage(second.get());
    EXPECT_EQ(panel.rawFormatWindow()->table()->item(0, 0)->text(), "1.1");
    EXPECT_EQ(panel.registerWindow()->text()->toPlainText(), "10000: 11111111 12121212 13131313 ");
    EXPECT_EQ(panel.isppRegisterWindow()->text()->toPlainText(),
              "20000: 0A0B0C0D 0B0C0D0E 0C0D0E0F 0D0E0F10\n20010: 0E0F1011 0F101112 ")
        << "a container without ISPP dump keeps the earlier one";

    // A plain raw file has neither dump nor header, so unlike the container above it empties both
    // register texts and sets the tables back to zeros and blanks.
    auto raw = plainObject(8, 4);
    panel.setImage(raw.get());
    EXPECT_EQ(panel.rawFormatWindow()->table()->item(0, 0)->text(), "0.0");
    EXPECT_EQ(panel.rawFormatWindow()->table()->item(4, 0)->text(), "0");
    EXPECT_EQ(panel.rawFormatWindow()->table()->item(7, 0)->text(), "");
    EXPECT_EQ(panel.frameInfoWindow()->table()->item(2, 0)->text(), "0");
    EXPECT_EQ(panel.platformInfoWindow()->table()->item(0, 0)->text(), "");
    EXPECT_TRUE(panel.registerWindow()->text()->toPlainText().isEmpty());
    EXPECT_TRUE(panel.isppRegisterWindow()->text()->toPlainText().isEmpty());
    panel.setImage(nullptr);
    EXPECT_EQ(panel.rawFormatWindow()->table()->item(0, 0)->text(), "0.0");
}

namespace {

// The name must be that of an existing child: findChild returns null for an unknown one, and the
// text is read from the result directly.
QString field(StatWidget &w, const char *name) { return w.findChild<QLineEdit *>(name)->text(); }
QString label(StatWidget &w, const char *name) { return w.findChild<QLabel *>(name)->text(); }

StatSourceImage bayerSource(int width, int height, int bayer, const std::vector<uint16_t> &samples)
{
    const UserRawFormat f = fixtures::userFormat(width, height, 10, false, 1, 0, bayer);
    const fixtures::Bytes bytes = fixtures::plainRaw(f, samples);
    // QByteArray makes its own copy of the bytes here, so the local vector may go away when the
    // function returns.
    return StatSourceImage(QByteArray(reinterpret_cast<const char *>(bytes.data()), int(bytes.size())), "s.raw", &f);
}

} // namespace

TEST(StatWidgetTest, PlacementFieldsSliderMovesAndPress)
{
    StatWidget w;
    w.resize(300, 700);
    w.show();
    QApplication::processEvents();
    // Size -1 keeps the current size, 8 at the start.
    w.placeWindow(5, 5, -1); // no image yet: nothing
    EXPECT_EQ(w.windowSize(), 8);
    StatSourceImage source = bayerSource(64, 48, 0, fixtures::bayerMosaic(64, 48, 0, 900, 500, 100));
    ASSERT_FALSE(source.failed);
    w.setSource(&source, 0);
    EXPECT_EQ(label(w, "labelStatInfo"), "BGGR (10)bits");
    w.placeWindow(0, 0, -1);
    EXPECT_EQ(w.left(), 0);
    EXPECT_EQ(w.centreX(), 4);
    // With the window at (0, 0) the four planes are the flat mosaic levels, listed blue, green,
    // green, red.
    EXPECT_EQ(field(w, "lineEditAvg"), "100.00, 500.00, 500.00, 900.00");
    // Flat planes have deviation 0, and its logarithm is -inf.
    EXPECT_EQ(field(w, "lineEditStdLog"), "-inf, -inf, -inf, -inf");

    // Slider value 60 stands for size 162, more than the 48 rows of the image. The label follows
    // the slider while the window itself stays as it was.
    w.findChild<QSlider *>("horizontalSliderWinSize")->setValue(60);
    EXPECT_EQ(label(w, "labelWinSize"), "WindowSize: 162 x 162");
    EXPECT_EQ(w.windowSize(), 8) << "larger than the image: not placed";
    w.findChild<QSlider *>("horizontalSliderWinSize")->setValue(20);
    EXPECT_EQ(w.windowSize(), 20);
    // The window now has size 20 and its slider value moves it by one pixel per step, hence centre
    // x 31 and centre y 19 after the two moves.
    w.placeWindow(30, 20, -1);
    w.slotWatchWindowMoveR();
    EXPECT_EQ(w.centreX(), 31);
    w.slotWatchWindowMoveUp();
    EXPECT_EQ(w.centreY(), 19);

    // Centre (31, 19) with size 20 puts the corner at left 21 and top 9. A press on window pixel
    // (3, 2) therefore reads image column 24 and row 11.
    w.slotWatchWindowPressed(3, 2);
    EXPECT_EQ(field(w, "lineEditPos"), QStringLiteral("%1, %2").arg(w.top() + 2).arg(w.left() + 3)) << "row first";
    EXPECT_EQ(field(w, "lineEditChannel"), "Gr") << "odd row 21, even column 24 of BGGR";
    EXPECT_EQ(field(w, "lineEditValue"), "500");

    w.setBayerPattern(3);
    // The same pixel is pressed again because the channel text is worked out on a press. An odd
    // row and even column is Gr in BGGR but Gb in RGGB.
    w.slotWatchWindowPressed(3, 2);
    EXPECT_EQ(field(w, "lineEditChannel"), "Gb") << "the new order names the next press";

    // a press in the middle of the enlarged window
    WatchLabel *watch = w.watchLabel();
    ASSERT_FALSE(watch->enlargedImage.empty());
    // An explicit size replaces the 20 set by the slider. With 8 pixels across, the middle of the
    // label falls on window pixel 4 in both directions.
    w.placeWindow(30, 20, 8);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(watch->width() / 2.0, watch->height() / 2.0), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    // Sent as a real mouse event, so the path from the label through its signal to the pane is
    // covered too, not just the slot called above.
    QApplication::sendEvent(watch, &press);
    EXPECT_EQ(field(w, "lineEditPos"), QStringLiteral("%1, %2").arg(w.top() + 4).arg(w.left() + 4));
}

TEST(StatWidgetTest, SmallImagesYuvOrdersAndPictureFiles)
{
    TempFiles files;
    StatWidget w;
    StatSourceImage tiny = bayerSource(4, 4, 0, fixtures::samplePattern(4, 4, 0, 10));
    w.setSource(&tiny, 0);
    w.placeWindow(2, 2, -1);
    EXPECT_EQ(field(w, "lineEditMin"), "") << "a 4 x 4 image takes no 8 x 8 window";

    StatSourceImage source = bayerSource(16, 16, 0, fixtures::samplePattern(16, 16, 0, 10));
    w.setSource(&source, 0);
    w.placeWindow(8, 8, -1);
    // The text is kept so that it can be compared after the window has moved to other samples.
    const QString min = field(w, "lineEditMin");
    EXPECT_FALSE(min.isEmpty());
    w.setBayerPattern(5); // a YUV code
    w.placeWindow(4, 4, -1);
    EXPECT_EQ(field(w, "lineEditMin"), min) << "no Bayer planes: the fields keep their texts";
    const QString channel = field(w, "lineEditChannel");
    // A press under a YUV code still writes the value, as that needs no colour name, but leaves
    // the channel text alone.
    w.slotWatchWindowPressed(0, 0);
    EXPECT_EQ(field(w, "lineEditChannel"), channel);
    EXPECT_FALSE(field(w, "lineEditValue").isEmpty());

    // One flat colour makes each average equal its channel, and PNG keeps it exactly.
    QImage image(20, 12, QImage::Format_RGB888);
    image.fill(QColor(10, 20, 30));
    image.save(files.path("p.png"));
    image.save(files.path("p.jpeg"), "JPEG");
    w.loadImageFile(files.path("p.jpeg"));
    EXPECT_EQ(w.imageKind(), 0) << "only jpg, png and bmp";
    w.loadImageFile(files.path("p.png"));
    EXPECT_EQ(label(w, "labelStatInfo"), "RGB (8bits)");
    w.placeWindow(10, 6, -1);
    EXPECT_EQ(field(w, "lineEditAvg"), "10.00, 20.00, 30.00");
    w.slotWatchWindowPressed(1, 1);
    EXPECT_EQ(field(w, "lineEditValue"), "10, 20, 30");
    EXPECT_EQ(field(w, "lineEditChannel"), "RGB");
    w.setBayerPattern(2);
    // The pattern reads 5, the YUV code given before, so the call with 2 had no effect.
    EXPECT_EQ(w.bayerPattern(), 5) << "ignored for a picture file";
    // Three bytes are not a PNG, so loading fails. The pane must then hold an empty image and must
    // not go on showing the earlier one.
    files.write("bad.png", {1, 2, 3});
    w.loadImageFile(files.path("bad.png"));
    EXPECT_EQ(label(w, "labelStatInfo"), "Gray (8bits)");
    EXPECT_TRUE(w.statImage().empty());
}

TEST(FormatDialog, LoadsStoresAndCancels)
{
    // This is a reference to settings shared by the whole process, so the test keeps a copy and
    // puts it back at the end. Only EXPECT checks are used in between: a failing ASSERT would
    // return early and leave the changed settings to the tests that follow.
    UserRawFormat &shared = sharedUserFormat();
    const UserRawFormat saved = shared;
    shared = UserRawFormat{};
    shared.width = 1280;
    shared.height = 800;
    shared.bpp = 10;
    {
        RawParse image("a.raw");
        customFormatDialog dialog(&image);
        EXPECT_EQ(dialog.windowTitle(), "Set Format");
        EXPECT_TRUE(dialog.findChild<QRadioButton *>("rbBigEndian")->isChecked()) << "edian 0 shows BE";
        EXPECT_EQ(dialog.findChild<QSpinBox *>("sbAlign")->value(), 1) << "align 0 shows the minimum";
        EXPECT_EQ(dialog.findChild<QComboBox *>("comboBox")->currentText(), "Bayer BGGR");
        ScriptedPrompts script;
        // The filling is queued before the dialog runs, because runDialog does not return until
        // the dialog is closed.
        script.queueDialogFill([](QDialog *d) {
            auto *combo = d->findChild<QComboBox *>("comboBox");
            combo->setCurrentIndex(combo->findText("NV21"));
            d->findChild<QSpinBox *>("sbWidth")->setValue(640);
            d->findChild<QRadioButton *>("rbPacked")->setChecked(true);
        });
        // Set to 1 so that the check below can see that accepting a format switches it off again.
        image.applyLevelAndRatio = 1;
        EXPECT_EQ(prompts::runDialog(&dialog), QDialog::Accepted);
        EXPECT_EQ(image.userFormat().bayer_fmt, 5);
        EXPECT_EQ(image.width(), 640);
        // Align started as 0 but the field cannot go below 1, so accepting stores the 1 that was
        // shown.
        EXPECT_EQ(image.userFormat().align, 1);
        EXPECT_EQ(image.userFormat().edian, 0);
        EXPECT_EQ(image.applyLevelAndRatio, 0);
        EXPECT_EQ(shared.bayer_fmt, 5);
        EXPECT_EQ(shared.isPacked, 1);
        EXPECT_EQ(shared.width, 640);
    }
    {
        RawParse image("b.raw");
        // The image gets a width of its own, 33, so that an unwanted write by the cancelled dialog
        // would show.
        image.setUserFormat(fixtures::userFormat(33, 22, 12, false));
        customFormatDialog dialog(&image);
        // The dialog opens with the format the first one stored in the shared settings.
        EXPECT_EQ(dialog.findChild<QComboBox *>("comboBox")->currentText(), "NV21");
        dialog.findChild<QSpinBox *>("sbWidth")->setValue(99);
        ScriptedPrompts script;
        script.queueDialogReject();
        EXPECT_EQ(prompts::runDialog(&dialog), QDialog::Rejected);
        EXPECT_EQ(image.width(), 33);
        EXPECT_EQ(shared.width, 640) << "cancel keeps the shared format";
    }
    // A code that has no entry in the list must leave the box without a selection, not pick a
    // neighbour.
    shared.bayer_fmt = 9;
    {
        RawParse image("c.raw");
        customFormatDialog dialog(&image);
        EXPECT_EQ(dialog.findChild<QComboBox *>("comboBox")->currentIndex(), -1);
    }
    shared = saved;
}

// Every label, button, field and box title of the dialog gets at least the width its text needs,
// at the size the dialog opens with and at its minimum.
TEST(FormatDialog, DrawsEveryFieldAndLabelWholeAtItsDefaultAndMinimumSizes)
{
    customFormatDialog dialog(nullptr);
    // The dialog has to be visible, since hidden children are skipped below and the layout settles
    // when it is shown.
    dialog.show();
    QApplication::processEvents();
    const QSize sizes[] = {dialog.size(), dialog.minimumSize()};
    for (const QSize &size : sizes) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()).toStdString());
        dialog.resize(size);
        // Activating the layout places the children now and not with a later event, so the widths
        // measured below belong to the new size.
        dialog.layout()->activate();
        QApplication::processEvents();
        // If the layout needed more room than its stated minimum, the dialog would refuse to
        // shrink and this would fail.
        EXPECT_EQ(dialog.size(), size);
        int checked = 0;
        for (QWidget *w : dialog.findChildren<QWidget *>()) {
            // QAbstractButton covers push buttons and radio buttons alike, and QAbstractSpinBox
            // below covers the number fields.
            const bool text = qobject_cast<QLabel *>(w) || qobject_cast<QAbstractButton *>(w);
            const bool field = qobject_cast<QAbstractSpinBox *>(w) || qobject_cast<QComboBox *>(w);
            const bool box = qobject_cast<QGroupBox *>(w);
            if (!w->isVisible() || (!text && !field && !box))
                continue;
            ++checked;
            // A field needs room for its longest value, a box for its title and contents.
            const int needed = box ? w->minimumSizeHint().width() : w->sizeHint().width();
            EXPECT_GE(w->width(), needed) << w->objectName().toStdString();
            EXPECT_GE(w->height(), w->minimumSizeHint().height()) << w->objectName().toStdString();
        }
        // Without a lower limit the loop would pass even if it found no widget to measure.
        EXPECT_GE(checked, 20);
    }
}

// The texts with CJK and full-width forms (the viewer's RAW Format rows, the assistant's and the
// 3D-LUT tool's "：" labels, its "＋" button) draw with real glyphs in the application's default
// font: every glyph Qt lays out for them, through fontconfig's fallback, is a glyph of its font.
TEST(Fonts, TheDefaultFontDrawsTheFullWidthFormsAndTheRowLabels)
{
    QProcess query;
    // Asks the Debian package database. Where the tool is missing the process never finishes
    // properly, so the package counts as not installed and the test is skipped.
    query.start(QStringLiteral("dpkg-query"), {"-W", "-f=${Status}", "fonts-wqy-microhei"});
    const bool installed = query.waitForFinished(10000)
        && QString::fromLatin1(query.readAllStandardOutput()).contains(QLatin1String("install ok installed"));
    if (!installed)
        GTEST_SKIP() << "the CJK font package fonts-wqy-microhei is not installed here: run scripts/install-deps.sh";

    QStringList texts = {QStringLiteral("Work Mode\uFF1A"), QStringLiteral("Fps\uFF1A"), QStringLiteral("\uFF0B"),
                         QStringLiteral("Table Name\uFF1A"), QStringLiteral("RGain\uFF1ABGain")};
    // The row headers do not depend on an image, so null is enough to collect them.
    for (const infotext::Row &row : infotext::rawFormatRows(nullptr))
        texts << row.header;
    const QFont font = QApplication::font();
    for (const QString &text : texts) {
        SCOPED_TRACE(text.toStdString());
        QTextLayout layout(text, font);
        // Glyph runs exist only for laid-out text, so one line is created even though nothing is
        // drawn.
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        // Each run has a single font. Where the default font lacks a character, Qt takes another
        // font and starts a new run, so one text may give several.
        const QList<QGlyphRun> runs = layout.glyphRuns();
        ASSERT_FALSE(runs.isEmpty());
        int glyphs = 0;
        for (const QGlyphRun &run : runs) {
            for (quint32 index : run.glyphIndexes()) {
                // Index 0 is the glyph a font uses for characters it does not have.
                EXPECT_NE(index, 0u) << "a missing glyph (a box) in " << run.rawFont().familyName().toStdString();
                ++glyphs;
            }
        }
        // This expects one glyph per UTF-16 unit. It holds for the texts listed here, but a text
        // with a surrogate pair or a ligature would need another count.
        EXPECT_EQ(glyphs, text.size());
        for (const QChar c : text) {
            bool drawn = false;
            // One run whose font knows the character is enough, as the others may come from fonts
            // that cover the rest of the text.
            for (const QGlyphRun &run : runs)
                drawn = drawn || run.rawFont().supportsCharacter(c);
            EXPECT_TRUE(drawn) << "U+" << QString::number(c.unicode(), 16).toStdString();
        }
    }
}

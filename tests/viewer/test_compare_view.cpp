// The compare page alone: layout over image counts, ownership of the images, drag and Ctrl+wheel over
// all panes, pane and pixel look-ups, pane operations on bad indexes.
#include "compareviewer.h"
#include "imagetestutil.h"
#include "jpgparse.h"
#include "rawparse.h"
#include "viewertestutil.h"
#include "vxgraphicsitem.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>

#include <cmath>

namespace {

// A plain RAW object in memory; its samples follow the fixture pattern of `frame`.
imageObject *plainObject(int width, int height, int frame = 0)
{
    // The frame number goes into both the name and the samples, so tests can tell from a label or
    // a pixel which object a pane shows. The caller receives a bare pointer and has to hand it on,
    // here to setImages().
    auto *raw = new RawParse(QStringLiteral("/d/p%1.raw").arg(frame));
    const UserRawFormat f = fixtures::userFormat(width, height, 10, false);
    // This buffer is gone when the function returns, so the object must not read from it later.
    const fixtures::Bytes bytes = fixtures::plainRaw(f, fixtures::samplePattern(width, height, frame, 10));
    raw->loadFromMemory(bytes.data(), int64_t(bytes.size()));
    raw->setUserFormat(f);
    return raw;
}

// Object i has frame i, which lets tests compare pane i with name and pattern i. A count of 0
// gives an empty list.
QVector<imageObject *> plainObjects(int count, int width, int height)
{
    QVector<imageObject *> out;
    for (int i = 0; i < count; ++i)
        out.append(plainObject(width, height, i));
    return out;
}

// Delivery is synchronous, so the effects can be checked straight after the call. `buttons` is the
// state held during the event: LeftButton while dragging, NoButton for the release and for moves
// without a press.
void send(QWidget &w, QEvent::Type type, const QPoint &at, Qt::MouseButtons buttons)
{
    QMouseEvent e(type, at, w.mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(&w, &e);
}

// The movement is passed as angle delta with an empty pixel delta; 120 is one notch of an ordinary
// mouse wheel.
void wheel(QWidget &w, const QPoint &at, int delta, Qt::KeyboardModifiers modifiers)
{
    QWheelEvent e(QPointF(at), QPointF(w.mapToGlobal(at)), QPoint(), QPoint(0, delta), Qt::NoButton, modifiers,
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(&w, &e);
}

class CompareView : public ::testing::Test {
protected:
    // Events are processed after showing so that the layout has run and the scroll bars have their
    // ranges before a test reads positions.
    void show(int width, int height)
    {
        view.resize(width, height);
        view.show();
        QApplication::processEvents();
    }
    CompareViewer view;
};

} // namespace

TEST_F(CompareView, LayoutOverImageCounts)
{
    // Up to three images share one row. From four to eight there are two rows of (n + 1) / 2
    // panes, so 5 images give 3 + 3 with the last pane empty. Nine are refused and leave no panes.
    // Names are row-column, listed row by row.
    const struct {
        int images;
        int row0, row1;
        QStringList names;
    } rows[] = {
        {0, 0, 0, {}},
        {1, 1, 0, {"0-0"}},
        {3, 3, 0, {"0-0", "0-1", "0-2"}},
        {4, 2, 2, {"0-0", "0-1", "1-0", "1-1"}},
        {5, 3, 3, {"0-0", "0-1", "0-2", "1-0", "1-1", "1-2"}},
        {7, 4, 4, {"0-0", "0-1", "0-2", "0-3", "1-0", "1-1", "1-2", "1-3"}},
        {8, 4, 4, {"0-0", "0-1", "0-2", "0-3", "1-0", "1-1", "1-2", "1-3"}},
        {9, 0, 0, {}},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.images);
        // never loaded: the panes (or setImages itself, past eight) must free the images
        view.setImages(plainObjects(r.images, 16, 8));
        EXPECT_EQ(view.paneCountInRow(0), r.row0);
        EXPECT_EQ(view.paneCountInRow(1), r.row1);
        QStringList names;
        for (compareViewItem *p : view.panes())
            names << p->name();
        EXPECT_EQ(names, r.names);
        for (int i = 0; i < view.panes().size(); ++i) {
            compareViewItem *p = view.panes()[i];
            if (i < r.images) {
                EXPECT_EQ(p->nameLabel()->text(), QStringLiteral("/d/p%1.raw").arg(i));
                // The scene is centred on the origin, so 16 x 8 starts at (-8, -4). It is already
                // set before loading.
                EXPECT_EQ(p->sceneRect(), QRectF(-8, -4, 16, 8));
            } else {
                EXPECT_EQ(p->nameLabel()->text(), "");
                // An empty pane has a default scene of 2688 x 1520, centred the same way: 2688 / 2
                // = 1344 and 1520 / 2 = 760.
                EXPECT_EQ(p->sceneRect(), QRectF(-1344, -760, 2688, 1520));
                EXPECT_FALSE(p->load(0, 4));
            }
        }
    }
    // laid out and loaded: the image items own the images; the next layout frees them
    view.setImages(plainObjects(5, 16, 8));
    // The result is false as soon as one pane stays empty, yet the other five are loaded, as the
    // loop below checks.
    EXPECT_FALSE(view.loadImages(0, 4)) << "the last pane is empty";
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(view.panes()[i]->imageItem());
        // With no flags set the item is neither movable nor selectable, so it does not take part
        // in dragging by itself.
        EXPECT_EQ(view.panes()[i]->imageItem()->flags(), QGraphicsItem::GraphicsItemFlags());
        EXPECT_EQ(view.panes()[i]->outputType(), 4);
        EXPECT_EQ(view.panes()[i]->zoomExponent(), 0);
    }
    view.setImages(plainObjects(2, 16, 8));
    EXPECT_TRUE(view.loadImages(0, 0)) << "type 0 becomes the first supported type";
    EXPECT_EQ(view.panes()[1]->outputType(), 2);
    view.clear();
    EXPECT_TRUE(view.panes().isEmpty());
    EXPECT_EQ(view.paneCountInRow(0), 0);
}

TEST_F(CompareView, UnrenderablePaneStaysEmpty)
{
    QVector<imageObject *> images = plainObjects(1, 16, 8);
    auto *shortData = static_cast<RawParse *>(plainObject(16, 8));
    // The format is replaced after loading: 16 x 80 samples are now claimed where the data holds
    // 16 x 8. The cast above is valid because plainObject() creates a RawParse.
    shortData->setUserFormat(fixtures::userFormat(16, 80, 10, false)); // ten times the bytes it holds
    images.append(shortData);
    view.setImages(images);
    EXPECT_FALSE(view.loadImages(0, 4));
    // One refused pane does not stop its neighbour from loading.
    EXPECT_TRUE(view.panes()[0]->imageItem());
    EXPECT_FALSE(view.panes()[1]->imageItem());
    EXPECT_FALSE(view.panes()[1]->image()) << "the image went with the refused item";
    EXPECT_FALSE(view.saveImage("/nonexistent/x.bmp", 1));
    // load() uses up the image that setImages() left pending. Calling it again not only fails but
    // also drops the item already shown, so a pane is loaded once per setImages().
    EXPECT_FALSE(view.panes()[0]->load(0, 4)) << "a second load has nothing pending";
    EXPECT_FALSE(view.panes()[0]->imageItem());
}

TEST_F(CompareView, DragScrollsEveryPaneBySameScreenPixels)
{
    // Each picture is larger than its share of the 800 x 400 window, so both panes can scroll in
    // both directions.
    view.setImages(plainObjects(2, 1200, 800));
    ASSERT_TRUE(view.loadImages(0, 4));
    show(800, 400);
    for (compareViewItem *p : view.panes()) {
        // The tolerance absorbs the integer rounding of the viewport centre and the scroll
        // positions.
        const QPointF centre = p->mapToScene(p->viewport()->rect().center());
        EXPECT_NEAR(centre.x(), 0, 1.5) << "laid out centred";
        EXPECT_NEAR(centre.y(), 0, 1.5);
    }
    view.panes()[1]->zoomIn(20); // a different zoom: 2^0.4
    QApplication::processEvents();
    // Taken after the zoom has settled, since zooming changes the ranges and values of the bars.
    QList<QPoint> before;
    for (compareViewItem *p : view.panes())
        before << QPoint(p->horizontalScrollBar()->value(), p->verticalScrollBar()->value());
    QPoint at(200, 200);
    send(view, QEvent::MouseButtonPress, at, Qt::LeftButton);
    // The steps add up to (30, 10). The bars must fall by exactly that in both panes, whatever
    // their zoom, so the picture follows the pointer. The press is in one pane but moves both.
    for (const QPoint step : {QPoint(10, 3), QPoint(15, 2), QPoint(5, 5)}) {
        at += step;
        send(view, QEvent::MouseMove, at, Qt::LeftButton);
    }
    send(view, QEvent::MouseButtonRelease, at, Qt::NoButton);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        compareViewItem *p = view.panes()[i];
        EXPECT_EQ(p->horizontalScrollBar()->value(), before[i].x() - 30);
        EXPECT_EQ(p->verticalScrollBar()->value(), before[i].y() - 10);
    }
    // moves after the release only report the position
    QList<QPoint> reported;
    QObject::connect(&view, &CompareViewer::mouseMoving, [&](QPoint p, bool pressed) {
        reported << p;
        EXPECT_FALSE(pressed);
    });
    send(view, QEvent::MouseMove, at + QPoint(40, 40), Qt::NoButton);
    // Exactly one report, in the coordinates of the viewer.
    EXPECT_EQ(reported, QList<QPoint>{at + QPoint(40, 40)});
    EXPECT_EQ(view.panes()[0]->horizontalScrollBar()->value(), before[0].x() - 30);
    // a double click is no press
    QMouseEvent dbl(QEvent::MouseButtonDblClick, at, view.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
    QApplication::sendEvent(&view, &dbl);
    // The left button counts as held here, yet nothing may scroll: a drag starts from a press
    // event, not from the button state of a move. The slot connected above also checks that any
    // report of this move says not pressed.
    send(view, QEvent::MouseMove, at + QPoint(50, 50), Qt::LeftButton);
    EXPECT_EQ(view.panes()[0]->horizontalScrollBar()->value(), before[0].x() - 30);
}

TEST_F(CompareView, CtrlWheelZoomsAllPanesPlainWheelNothing)
{
    view.setImages(plainObjects(2, 1200, 800));
    ASSERT_TRUE(view.loadImages(0, 4));
    show(800, 400);
    // Ten steps out make the exponent -0.2, or 0.02 a step. The unequal start shows that the wheel
    // changes each pane relative to its own zoom instead of setting a common one.
    view.panes()[1]->zoomOut(10);
    const QPoint at(100, 100);
    const int scroll = view.panes()[0]->verticalScrollBar()->value();
    wheel(view, at, 120, Qt::NoModifier);
    EXPECT_DOUBLE_EQ(view.panes()[0]->zoomExponent(), 0);
    EXPECT_DOUBLE_EQ(view.panes()[1]->zoomExponent(), -0.2);
    EXPECT_EQ(view.panes()[0]->verticalScrollBar()->value(), scroll) << "the wheel never scrolls";
    // One notch adds 0.1 to the exponent, so the scale is 2^0.1, about 1.07, in pane 0 and 2^-0.1,
    // about 0.93, in pane 1.
    wheel(view, at, 120, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(view.panes()[0]->zoomExponent(), 0.1);
    EXPECT_NEAR(view.panes()[1]->zoomExponent(), -0.1, 1e-12);
    EXPECT_NEAR(view.panes()[0]->transform().m11(), std::pow(2.0, 0.1), 1e-12);
    EXPECT_NEAR(view.panes()[1]->transform().m22(), std::pow(2.0, -0.1), 1e-12);
    wheel(view, at, -120, Qt::ControlModifier);
    wheel(view, at, -120, Qt::ControlModifier);
    // Two notches back from 0.1 and -0.1 give -0.1 and -0.3. Repeated sums of such fractions are
    // not exact in binary, hence the tolerance.
    EXPECT_NEAR(view.panes()[0]->zoomExponent(), -0.1, 1e-12);
    EXPECT_NEAR(view.panes()[1]->zoomExponent(), -0.3, 1e-12);
}

TEST_F(CompareView, PaneAtAndPixelsAtWithEmptyLastPane)
{
    view.setImages(plainObjects(5, 16, 8));
    // The result is left unchecked because it is false with an empty sixth pane.
    view.loadImages(0, 4);
    show(900, 600);
    // Starting at -1 makes an output that was never written show up in the checks.
    int mask = -1, type = -1, bayer = -1, index = -1;
    imageObject *image = nullptr;
    ASSERT_TRUE(view.paneAt(comparePointOf(view, 4, 3, 2), mask, type, bayer, image, index));
    EXPECT_EQ(index, 4);
    EXPECT_EQ(image, view.panes()[4]->image());
    EXPECT_EQ(type, 4);
    EXPECT_EQ(bayer, 3);

    QPointF position;
    QVector<int> types, rgb, raw;
    // The index, position and image describe the pane under the point, while the vectors get one
    // entry per filled pane for the same picture position.
    ASSERT_TRUE(view.pixelsAt(comparePointOf(view, 1, 3, 2), index, position, types, rgb, raw, image));
    EXPECT_EQ(index, 1);
    EXPECT_EQ(image, view.panes()[1]->image());
    EXPECT_NEAR(position.x(), 3.25, 0.6);
    EXPECT_NEAR(position.y(), 2.25, 0.6);
    ASSERT_EQ(raw.size(), 5) << "the five filled panes, not the empty sixth";
    EXPECT_EQ(types, QVector<int>(5, 4));
    // Column 3 of row 2 is sample 2 * 16 + 3 = 35. Each pane has its own frame pattern, so values
    // in the wrong order would be noticed.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(raw[i], fixtures::samplePattern(16, 8, i, 10)[2 * 16 + 3]) << i;

    // over the empty pane, and between the panes' pictures: nothing, vectors untouched
    compareViewItem *empty = view.panes()[5];
    // The centre goes through global coordinates because paneAt() and pixelsAt() expect a point
    // relative to the viewer, not to the pane.
    const QPoint overEmpty = view.mapFromGlobal(empty->mapToGlobal(empty->rect().center()));
    EXPECT_FALSE(view.paneAt(overEmpty, mask, type, bayer, image, index));
    EXPECT_FALSE(view.pixelsAt(overEmpty, index, position, types, rgb, raw, image));
    EXPECT_EQ(raw.size(), 5);
    // This corner is far from the 16 x 8 picture in the middle of the first pane; a hit needs the
    // picture, not just the pane around it.
    EXPECT_FALSE(view.paneAt(QPoint(1, 1), mask, type, bayer, image, index));
}

TEST_F(CompareView, PaneOperationsOnBadIndex)
{
    view.setImages(plainObjects(3, 16, 8)); // 3 panes, all loaded
    ASSERT_TRUE(view.loadImages(0, 4));
    TempFiles files;
    // Below the range, one past the last pane, and far beyond it.
    for (int bad : {-1, 3, 99}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(view.saveRaw(files.path("a.raw"), bad));
        EXPECT_FALSE(view.saveVXRaw(files.path("a.vxraw"), bad));
        EXPECT_FALSE(view.saveImage(files.path("a.bmp"), bad));
        EXPECT_FALSE(view.showFrame(0, 2, bad));
        // Mind the overloads: with three arguments the third is the pane; with four the third is
        // the Bayer pattern and the fourth the pane.
        EXPECT_FALSE(view.showFrame(0, 2, 1, bad));
    }
    // Must come before the valid save below, which writes to the same path.
    EXPECT_FALSE(QFileInfo::exists(files.path("a.raw")));
    EXPECT_TRUE(view.showFrame(0, 2, 1));
    EXPECT_EQ(view.panes()[1]->outputType(), 2);
    EXPECT_EQ(view.panes()[0]->outputType(), 4);
    // Pane 2 alone changes its pattern to 0; pane 1 keeps 3.
    EXPECT_TRUE(view.showFrame(0, 4, 0, 2));
    EXPECT_EQ(view.panes()[2]->bayerPattern(), 0);
    EXPECT_EQ(view.panes()[1]->bayerPattern(), 3);
    EXPECT_TRUE(view.saveRaw(files.path("a.raw"), 2));
    // The 10-bit samples are stored in two bytes each, so the file has 16 * 8 * 2 = 256 bytes.
    EXPECT_EQ(files.read("a.raw").size(), size_t(16 * 8 * 2));
}

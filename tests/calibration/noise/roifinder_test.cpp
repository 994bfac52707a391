// The ROI finder: its computations (start rectangle, drag rule, clamp, pick and hover radii, pen,
// previews), the view's mouse handling and the window's "Set" job, Save and edge cases.
#include "findroi.h"
#include "findroiview.h"
#include "roifinder.h"
#include "ui_findroi.h"

#include "bayerfixtures.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGraphicsScene>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Runs the event loop in short turns until `done` holds or the time is up. The condition is asked
// once more at the end, so one that turns true in the last turn still counts. A condition that is
// always false makes this a plain wait for timeoutMs.
bool pumpUntil(const std::function<bool()> &done, int timeoutMs = 5000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < timeoutMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // processEvents() does not deliver deferred deletes. Without this line a window that
        // deletes itself on closing would stay alive and the waits for a null pointer would time
        // out.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return done();
}

// Prints the corners in list order: top left, top right, bottom left, bottom right. Numbers are
// shown with up to six significant digits, enough for the values compared here.
QString corners(const RoiCorners &c)
{
    QStringList parts;
    for (const QPointF &p : c)
        parts << QStringLiteral("(%1,%2)").arg(p.x()).arg(p.y());
    return parts.join(' ');
}

} // namespace

// ---------------------------------------------------------------- computations

TEST(RoiFinder, StartRectangleIsTheMiddleHalf)
{
    // Left and top are 1920 / 4 = 480 and 1080 / 4 = 270, right and bottom 3 x 1920 / 4 = 1440 and
    // 3 x 1080 / 4 = 810.
    const RoiCorners c = roi_start_corners(1920, 1080);
    EXPECT_EQ(roi_rect(c), QRectF(480, 270, 960, 540));
    EXPECT_EQ(corners(c), "(480,270) (1440,270) (480,810) (1440,810)");
    // Integer divisions: 3 x 63 div 4 = 47.
    EXPECT_EQ(roi_rect(roi_start_corners(63, 47)), QRectF(15, 11, 47 - 15, 35 - 11));
}

// The corner opposite the dragged one stays fixed, and the other two take one coordinate from
// each. The dragged corner may come no nearer to the fixed one than 10 units in x and in y.
TEST(RoiFinder, DragRuleKeepsTenUnitsAndRebuildsTheRectangle)
{
    const RoiCorners start = roi_corners(100, 100, 200, 150);
    struct Case
    {
        // Corner index 0 to 3; the last two cases show that other values leave the rectangle as it
        // is.
        int position;
        QPointF to;
        const char *expected;
    };
    // Corner 1 dragged to (0, 400), for example: the fixed corner 2 is at (100, 150), so x stops
    // at 100 + 10 = 110 and y at 150 - 10 = 140. Corner 0 then takes the new y and corner 3 the
    // new x.
    const Case cases[] = {
        {0, {50, 60}, "(50,60) (200,60) (50,150) (200,150)"},
        {0, {500, 400}, "(190,140) (200,140) (190,150) (200,150)"}, // past corner 3: stops 10 before it
        {1, {300, 20}, "(100,20) (300,20) (100,150) (300,150)"},
        {1, {0, 400}, "(100,140) (110,140) (100,150) (110,150)"},
        {2, {0, 400}, "(0,100) (200,100) (0,400) (200,400)"},
        {2, {400, 0}, "(190,100) (200,100) (190,110) (200,110)"},
        {3, {120.25, 170.5}, "(100,100) (120.25,100) (100,170.5) (120.25,170.5)"},
        {3, {0, 0}, "(100,100) (110,100) (100,110) (110,110)"},
        {4, {0, 0}, "(100,100) (200,100) (100,150) (200,150)"},
        {-1, {0, 0}, "(100,100) (200,100) (100,150) (200,150)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.position);
        EXPECT_EQ(corners(roi_drag_corner(start, c.position, c.to)), c.expected);
    }
    // The ROI of fractional corners stays unrounded.
    EXPECT_EQ(roi_rect(roi_corners(10.5, 20.25, 30.75, 40)), QRectF(10.5, 20.25, 20.25, 19.75));
    // A default RoiCorners has no points and gives a null rectangle.
    EXPECT_EQ(roi_rect(RoiCorners()), QRectF());
}

TEST(RoiFinder, ClampPickAndHoverRadii)
{
    // The limits are the last pixel, width - 1 and height - 1. Positions inside keep their
    // fractions.
    EXPECT_EQ(roi_clamp({2500, -3}, 1920, 1080), QPointF(1919, 0));
    EXPECT_EQ(roi_clamp({-7.5, 2000}, 1920, 1080), QPointF(0, 1079));
    EXPECT_EQ(roi_clamp({12.25, 13.5}, 1920, 1080), QPointF(12.25, 13.5));

    const RoiCorners c = roi_corners(100, 100, 200, 150);
    EXPECT_EQ(roi_pick_corner(c, {130, 100}), 0) << "30 pixels away picks";
    // The reach of 30 is inclusive and measured as a straight distance: for the diagonal below, 18
    // x 18 + 24 x 24 = 900 = 30 x 30.
    EXPECT_EQ(roi_pick_corner(c, {130.5, 100}), -1) << "30.5 does not";
    EXPECT_EQ(roi_pick_corner(c, {118, 124}), 0) << "a diagonal of exactly 30";
    // Two corners within reach: the earlier one in the list.
    const RoiCorners tight = roi_corners(100, 100, 110, 110);
    // (108, 108) is about 2.8 from corner 3 and 11.3 from corner 0, yet corner 0 wins: the first
    // corner within reach is taken, not the nearest.
    EXPECT_EQ(roi_pick_corner(tight, {108, 108}), 0);
    EXPECT_EQ(roi_pick_corner(RoiCorners(), {100, 100}), -1) << "no corners, no pick";

    // round(0.05 x 1080) = 54, round(0.05 x 1070) = round(53.5) = 54, round(0.05 x 1050) = 53.
    const RoiCorners wide = roi_corners(100, 100, 400, 400);
    // The hover radius depends on the image height, unlike the fixed pick radius. The point is 54
    // away, which the rounded radius of 54 still includes; at height 1050 the radius is 53 and the
    // same point is outside.
    EXPECT_TRUE(roi_near_corner(wide, {154, 100}, 1080));
    EXPECT_FALSE(roi_near_corner(wide, {154.5, 100}, 1080));
    EXPECT_TRUE(roi_near_corner(wide, {154, 100}, 1070));
    EXPECT_FALSE(roi_near_corner(wide, {154, 100}, 1050));
    EXPECT_FALSE(roi_near_corner(RoiCorners(), {100, 100}, 1080));
}

TEST(RoiFinder, PenWidthFollowsTheViewScale)
{
    // The ratios of image to view are cut to integers: 1920 / 851 and 1080 / 531 both give 2.
    EXPECT_EQ(roi_pen_width(1920, 1080, 851, 531), 4); // 2 x max(2, 2)
    // 4000 / 851 gives 4 and 3000 / 531 gives 5, so the larger one makes 2 x 5 = 10.
    EXPECT_EQ(roi_pen_width(4000, 3000, 851, 531), 10);
    // An image smaller than the view has ratios of 0, and Qt draws a pen of width 0 one pixel wide
    // at any scale.
    EXPECT_EQ(roi_pen_width(64, 48, 851, 531), 0) << "the thinnest line";
    // A view without a size gives 0 instead of a division by zero.
    EXPECT_EQ(roi_pen_width(64, 48, 0, 0), 0);
}

TEST(RoiFinder, PreviewsShowTrueColoursAndTheFilledRoi)
{
    // A red field in each Bayer order: the RAW preview is red in red, green, blue order, and the
    // result, shown swapped, too.
    for (int order = 0; order < 4; ++order) {
        SCOPED_TRACE(order);
        // The 16-bit values are red, green and blue. The preview keeps the upper byte: 60000 / 256
        // = 234, 1024 / 256 = 4, 2048 / 256 = 8.
        const cv::Mat raw = bayer_flat(16, 12, order, {60000, 1024, 2048});
        const cv::Mat preview = roi_raw_preview(raw, order);
        ASSERT_EQ(preview.type(), CV_8UC3);
        EXPECT_EQ(preview.at<cv::Vec3b>(6, 8), cv::Vec3b(234, 4, 8));
        // With no corners nothing is filled, so the colour under test is the field itself.
        const cv::Mat result = roi_result_preview(raw, order, RoiCorners());
        EXPECT_EQ(roi_result_display(result).at<cv::Vec3b>(6, 8), cv::Vec3b(234, 4, 8));
    }
    // The filled block: columns trunc(x0) .. trunc(x0) + trunc(x3 - x0) - 1, clipped to the capture.
    const cv::Mat raw = bayer_flat(20, 10, 3, {25600, 25600, 25600});
    const cv::Mat result = roi_result_preview(raw, 3, roi_corners(2.7, 1.2, 7.9, 4.5));
    // Both colours read the same with red and blue swapped, so the result can be compared here
    // without roi_result_display. The grey is 25600 / 256 = 100.
    const cv::Vec3b green(0, 255, 0), grey(100, 100, 100);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x) {
            const bool inside = x >= 2 && x <= 6 && y >= 1 && y <= 3; // w = trunc(5.2), h = trunc(3.3)
            ASSERT_EQ(result.at<cv::Vec3b>(y, x), inside ? green : grey) << x << "," << y;
        }
    // Of columns 15 to 39 and rows 5 to 29, columns 15 to 19 and rows 5 to 9 lie in the 20 x 10
    // capture. The checks take its last pixel and one in the row just above the block.
    const cv::Mat past = roi_result_preview(raw, 3, roi_corners(15, 5, 40, 30));
    EXPECT_EQ(past.at<cv::Vec3b>(9, 19), green) << "clipped at the border, not refused";
    EXPECT_EQ(past.at<cv::Vec3b>(4, 19), grey);
    EXPECT_TRUE(roi_raw_preview(cv::Mat(), 0).empty());
    EXPECT_TRUE(roi_raw_preview(raw, 7).empty()) << "an unknown order makes no preview";
}

// ---------------------------------------------------------------- the view

namespace {

// A shown view over a scene of the image size.
struct ViewRig
{
    // Sets up the view so that its whole area shows the scene; a test that needs corners hands
    // them over with setMeshInfo.
    ViewRig(int width, int height) : scene(0, 0, width, height)
    {
        view.setScene(&scene);
        // Without frame and scroll bars the viewport is as large as the view, which the mapping
        // between pixels and scene relies on.
        view.setFrameShape(QFrame::NoFrame);
        view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view.setMouseTracking(true);
        // A quarter of 1920 x 1080 in each direction, so one view pixel covers about four scene
        // units.
        view.resize(480, 270);
        view.show();
        // The show and resize events have to be handled first, since fitInView scales to the
        // current viewport size.
        QCoreApplication::processEvents();
        view.fitInView(scene.sceneRect(), Qt::IgnoreAspectRatio);
        // The signal carries a view pixel; it is recorded in scene units for comparison with the
        // corners.
        QObject::connect(&view, &FindROIView::mouseMovePoint,
                         [this](QPoint p, int position) { moves.append({view.mapToScene(p), position}); });
    }
    // Rounds to a whole view pixel, so a scene point mapped there and back can be off by a few
    // units.
    QPoint at(QPointF scenePoint) { return view.mapFromScene(scenePoint); }
    // Mouse events straight to the viewport (the offscreen platform moves no cursor).
    void send(QEvent::Type type, QPoint pos, Qt::MouseButton button = Qt::NoButton)
    {
        // A press event already contains its own button and a release event no longer does, so
        // `held` is updated before the event is built. Moves in between carry the held button,
        // which makes them a drag.
        if (type == QEvent::MouseButtonPress)
            held |= button;
        if (type == QEvent::MouseButtonRelease)
            held &= ~button;
        QMouseEvent event(type, pos, view.viewport()->mapToGlobal(pos), button, held, Qt::NoModifier);
        // A scroll area receives its mouse events through the viewport, so sending them to the
        // view itself would bypass its handlers.
        QApplication::sendEvent(view.viewport(), &event);
    }
    void press(QPoint pos, Qt::MouseButton button = Qt::LeftButton) { send(QEvent::MouseButtonPress, pos, button); }
    void move(QPoint pos) { send(QEvent::MouseMove, pos); }
    void release(QPoint pos, Qt::MouseButton button = Qt::LeftButton) { send(QEvent::MouseButtonRelease, pos, button); }
    Qt::MouseButtons held = Qt::NoButton;

    // Declared before the view, so it is destroyed after the view that shows it.
    QGraphicsScene scene;
    FindROIView view;
    QList<QPair<QPointF, int>> moves;
};

} // namespace

TEST(FindRoiView, NothingIsPickedBeforeTheCornersArrive)
{
    ViewRig rig(1920, 1080);
    // The cursor is compared with its own earlier shape, so the test does not depend on which one
    // the view starts with.
    const Qt::CursorShape before = rig.view.cursor().shape();
    rig.press(rig.at({480, 270}));
    EXPECT_FALSE(rig.view.isCornerPicked());
    rig.move(rig.at({500, 300}));
    EXPECT_TRUE(rig.moves.isEmpty());
    EXPECT_EQ(rig.view.cursor().shape(), before);
}

TEST(FindRoiView, DragsTheNearestEarlierCornerInsideTheImage)
{
    ViewRig rig(1920, 1080);
    // From here on the view knows the corners and the image size it clamps to.
    rig.view.setMeshInfo(roi_start_corners(1920, 1080), 1920, 1080);
    // Hovering near a corner shows the cross, away from them the arrow.
    rig.move(rig.at({1440, 800}));
    EXPECT_EQ(rig.view.cursor().shape(), Qt::CrossCursor);
    rig.move(rig.at({960, 540}));
    EXPECT_EQ(rig.view.cursor().shape(), Qt::ArrowCursor);

    // 5 units to the right of corner 1 at (1440, 270), within the pick radius of 30.
    rig.press(rig.at({1445, 270}));
    ASSERT_TRUE(rig.view.isCornerPicked());
    EXPECT_EQ(rig.view.pickedCornerIndex(), 1);
    // Beyond the right edge the corner stops at x = 1919.
    rig.move(QPoint(rig.view.viewport()->width() + 40, rig.at({0, 100}).y()));
    ASSERT_EQ(rig.moves.size(), 1);
    EXPECT_EQ(rig.moves[0].second, 1);
    // The signal's position is a whole view pixel, about four units wide, hence the tolerance; the
    // corner kept by the view is exact.
    EXPECT_NEAR(rig.moves[0].first.x(), 1919, 4.5) << "mapped through view pixels";
    EXPECT_EQ(rig.view.corners()[1].x(), 1919.0);
    rig.move(QPoint(-30, rig.at({0, 100}).y()));
    // x reaches 0 although corner 0 lies at 480. The view clamps to the image alone; the ten-unit
    // rule belongs to roi_drag_corner.
    EXPECT_EQ(rig.view.corners()[1].x(), 0.0) << "beyond the left edge: 0";
    rig.release(QPoint(5, 5));
    EXPECT_FALSE(rig.view.isCornerPicked());
    // The count stays at two, so a move without a picked corner emits nothing.
    rig.move(rig.at({700, 700}));
    EXPECT_EQ(rig.moves.size(), 2) << "no move after the release";

    // A press far from every corner picks nothing; a right press ends nothing new.
    rig.press(rig.at({960, 540}));
    EXPECT_FALSE(rig.view.isCornerPicked());
    // The point is exactly corner 2, so it is the button and not the distance that prevents a
    // pick.
    rig.press(rig.at({480, 810}), Qt::RightButton);
    EXPECT_FALSE(rig.view.isCornerPicked());
}

// ---------------------------------------------------------------- the window

namespace {

// Flat captures named c0.raw, c1.raw and so on. Each colour is 32768, which the previews show as
// 32768 / 256 = 128.
QMap<QString, cv::Mat> greyCaptures(int count, int width = 64, int height = 48)
{
    QMap<QString, cv::Mat> map;
    for (int i = 0; i < count; ++i)
        map.insert(QStringLiteral("c%1.raw").arg(i), bayer_flat(width, height, 0, {32768, 32768, 32768}));
    return map;
}

// The window and what its job and Save report, as the GUI thread sees them.
struct WindowRig
{
    WindowRig()
    {
        window = new FindROI();
        // `context` is the receiver of these connections. It lives in the GUI thread, so signals
        // from a job in another thread are queued and the lists are changed in the GUI thread
        // alone, once events are processed.
        QObject::connect(window, &FindROI::signalSetWaitBarValue, &context, [this](int v) { progress << v; });
        QObject::connect(window, &FindROI::signalSetComboIndex, &context, [this](int i) { shownIndexes << i; });
        QObject::connect(window, &FindROI::signalSendROIInfo, &context, [this](QMap<QString, QRectF> m) {
            sent = m;
            ++sends;
        });
    }
    // A closed window has already deleted itself. The QPointer is null then, and deleting null
    // does nothing.
    ~WindowRig() { delete window.data(); }

    // Clicks Set and returns once the job has ended. The window needs captures for this: without
    // any, Set starts no job.
    void set()
    {
        window->ui->btnSet->click();
        // The end of the job is not enough, since the controls are enabled again by the GUI thread
        // afterwards; both are waited for.
        ASSERT_TRUE(pumpUntil([&] { return !window->jobRunning() && window->ui->btnSave->isEnabled() &&
                                           window->ui->btnSet->isEnabled(); }));
        // A further 30 ms of events, so that queued progress and index signals are in the lists
        // before a test compares them.
        pumpUntil([] { return false; }, 30);
    }

    QObject context;
    // A QPointer, because Save and close delete the window behind the rig's back; tests wait for
    // it to turn null.
    QPointer<FindROI> window;
    QList<int> progress;
    QList<int> shownIndexes;
    QMap<QString, QRectF> sent;
    int sends = 0;
};

} // namespace

TEST(FindRoiWindow, ReceivesCapturesInKeyOrderWithTheStartRectangle)
{
    WindowRig rig;
    QMap<QString, cv::Mat> map;
    // Inserted out of order. QString keys compare by character code, so the capital M comes before
    // the small letters.
    for (const char *name : {"zeta.raw", "alpha.raw", "Mid.raw"})
        map.insert(name, bayer_flat(64, 48, 1, {30000, 30000, 30000}));
    rig.window->slotReceiveFromCalibrateTool(map, 1);
    FindROI &w = *rig.window;
    EXPECT_EQ(w.names, (QStringList{"Mid.raw", "alpha.raw", "zeta.raw"}));
    ASSERT_EQ(w.ui->comboRawList->count(), 3);
    EXPECT_EQ(w.ui->comboRawList->itemText(0), "Mid.raw");
    EXPECT_EQ(w.ui->comboRawList->currentIndex(), 0);
    EXPECT_EQ(w.imageCount, 3);
    EXPECT_EQ(w.imageWidth, 64);
    EXPECT_EQ(w.imageHeight, 48);
    ASSERT_EQ(w.cornerSets.size(), 3);
    for (const RoiCorners &c : w.cornerSets)
        EXPECT_EQ(roi_rect(c), QRectF(16, 12, 32, 24));
    // 64 x 48 is smaller than the image view, so the width comes out as 0.
    EXPECT_EQ(w.penWidth, 0);
    EXPECT_EQ(w.shownPicture().cols, 64);
    EXPECT_EQ(w.ui->imageView->corners(), w.cornerSets[0]);
    EXPECT_EQ(w.windowTitle(), "FindROI");
    EXPECT_TRUE(w.testAttribute(Qt::WA_DeleteOnClose));
}

TEST(FindRoiWindow, SetForAllFramesStepsThroughTheCaptures)
{
    WindowRig rig;
    rig.window->slotReceiveFromCalibrateTool(greyCaptures(3), 0);
    rig.set();
    // Progress is 100 x i / 3 cut to an integer, starting with 0: three captures give four values
    // but three indexes.
    EXPECT_EQ(rig.progress, (QList<int>{0, 33, 66, 100}));
    EXPECT_EQ(rig.shownIndexes, (QList<int>{0, 1, 2}));
    EXPECT_EQ(rig.window->ui->comboRawList->currentIndex(), 2);
    EXPECT_EQ(rig.window->ui->progressBar->value(), 100);
    ASSERT_EQ(rig.window->roiMap.size(), 3);
    for (const QRectF &r : rig.window->roiMap)
        EXPECT_EQ(r, QRectF(16, 12, 32, 24));
    // The shown capture is its result: green inside the ROI, grey outside.
    EXPECT_EQ(rig.window->shownPicture().at<cv::Vec3b>(20, 20), cv::Vec3b(0, 255, 0));
    // The ROI covers columns 16 to 47 and rows 12 to 35, so (20, 20) is inside and (2, 2) keeps
    // its grey.
    EXPECT_EQ(rig.window->shownPicture().at<cv::Vec3b>(2, 2), cv::Vec3b(128, 128, 128));
    // Show Result off: the RAW preview; on again: the result.
    rig.window->ui->checkShowResult->click();
    EXPECT_EQ(rig.window->shownPicture().at<cv::Vec3b>(20, 20), cv::Vec3b(128, 128, 128));
    rig.window->ui->checkShowResult->click();
    EXPECT_EQ(rig.window->shownPicture().at<cv::Vec3b>(20, 20), cv::Vec3b(0, 255, 0));

    rig.window->ui->btnSave->click();
    // Save sends the map and closes the window, which then deletes itself. After this wait only
    // the values copied into the rig may be read.
    ASSERT_TRUE(pumpUntil([&] { return rig.window.isNull(); }));
    EXPECT_EQ(rig.sends, 1);
    EXPECT_EQ(rig.sent.keys(), (QStringList{"c0.raw", "c1.raw", "c2.raw"}));
}

TEST(FindRoiWindow, SetForCurrentFrameOnlyAndDragsByMode)
{
    WindowRig rig;
    FindROI &w = *rig.window;
    w.slotReceiveFromCalibrateTool(greyCaptures(3), 0);
    // The capture is chosen first, because mode 1 works on the one shown.
    w.ui->comboRawList->setCurrentIndex(1);
    // Mode 1: a drag changes the shown capture's corners only.
    w.ui->rBtnSetCurrent->click();
    EXPECT_EQ(w.mode, 1);
    // The slot takes view pixels, as the view's signal delivers them, so the scene point is mapped
    // first.
    const QPoint to = w.ui->imageView->mapFromScene(QPointF(4, 4));
    w.slotMouseMovePoint(to, 0);
    const QRectF dragged = roi_rect(w.cornerSets[1]);
    // (4, 4) passes through whole view pixels and is not hit exactly. Below 10 is still clear of
    // the start value 16.
    EXPECT_LT(dragged.left(), 10);
    EXPECT_EQ(roi_rect(w.cornerSets[0]), QRectF(16, 12, 32, 24));
    EXPECT_EQ(roi_rect(w.cornerSets[2]), QRectF(16, 12, 32, 24));
    rig.set();
    // A single capture goes from 0 straight to 100, and the index reported is its place in the
    // list, not its place in the job.
    EXPECT_EQ(rig.progress, (QList<int>{0, 100}));
    EXPECT_EQ(rig.shownIndexes, (QList<int>{1}));
    EXPECT_EQ(w.roiMap.keys(), QStringList{"c1.raw"});
    // The map holds the dragged rectangle unrounded, exactly as the corners give it.
    EXPECT_EQ(w.roiMap.value("c1.raw"), dragged);
    // Mode 0: a drag replaces every capture's corners, also the one set before.
    w.ui->rBtnSetAll->click();
    EXPECT_EQ(w.mode, 0);
    w.slotMouseMovePoint(w.ui->imageView->mapFromScene(QPointF(60, 44)), 3);
    for (const RoiCorners &c : w.cornerSets)
        EXPECT_EQ(c, w.corners);
    EXPECT_EQ(w.corners[0], w.cornerSets[1][0]);
}

// The map is filled by Set alone, not from the start rectangles, so Save sends it empty; the
// signal is still emitted once.
TEST(FindRoiWindow, SaveBeforeAnySetSendsAnEmptyMap)
{
    WindowRig rig;
    rig.window->slotReceiveFromCalibrateTool(greyCaptures(2), 0);
    rig.window->ui->btnSave->click();
    ASSERT_TRUE(pumpUntil([&] { return rig.window.isNull(); }));
    EXPECT_EQ(rig.sends, 1);
    EXPECT_TRUE(rig.sent.isEmpty());
}

TEST(FindRoiWindow, AnEmptyImageMapShowsNothingAndSetsNothing)
{
    WindowRig rig;
    rig.window->slotReceiveFromCalibrateTool({}, 2);
    EXPECT_EQ(rig.window->ui->comboRawList->count(), 0);
    EXPECT_TRUE(rig.window->shownPicture().empty());
    // With no captures Set returns without starting a job.
    rig.window->ui->btnSet->click();
    EXPECT_FALSE(rig.window->jobRunning());
    // Gives queued signals time to arrive, otherwise the empty progress list would prove nothing.
    pumpUntil([] { return false; }, 30);
    EXPECT_TRUE(rig.progress.isEmpty());
    rig.window->slotMouseMovePoint(QPoint(3, 3), 0); // no corners: nothing to move
    rig.window->ui->btnSave->click();
    ASSERT_TRUE(pumpUntil([&] { return rig.window.isNull(); }));
    EXPECT_EQ(rig.sends, 1);
    EXPECT_TRUE(rig.sent.isEmpty());
}

TEST(FindRoiWindow, ASmallerCaptureIsFilledInsideItsOwnPixels)
{
    WindowRig rig;
    QMap<QString, cv::Mat> map = greyCaptures(1, 64, 48);
    // "c0.raw" comes first in name order, and both captures get the corners made for its 64 x 48.
    map.insert("small.raw", bayer_flat(20, 16, 0, {32768, 32768, 32768}));
    rig.window->slotReceiveFromCalibrateTool(map, 0);
    rig.set();
    const cv::Mat small = rig.window->resultImages.value("small.raw");
    ASSERT_EQ(small.size(), cv::Size(20, 16));
    // Of the ROI from (16, 12) on, columns 16 to 19 and rows 12 to 15 lie in the 20 x 16 capture,
    // so its last pixel is filled.
    EXPECT_EQ(small.at<cv::Vec3b>(15, 19), cv::Vec3b(0, 255, 0)) << "the ROI reaches past it: clipped";
    EXPECT_EQ(small.at<cv::Vec3b>(2, 2), cv::Vec3b(128, 128, 128));
}

// Closes the window with a job under way: it has to end the job before it goes, since the job
// works on the window's images.
TEST(FindRoiWindow, ControlsAreHeldWhileTheJobRunsAndClosingWaits)
{
    WindowRig rig;
    rig.window->slotReceiveFromCalibrateTool(greyCaptures(6, 640, 480), 0);
    // No events are processed between this click and the checks, so the controls must have been
    // disabled inside the click itself and not by a signal from the job.
    rig.window->ui->btnSet->click();
    // Right after the click the controls are held, whatever the job has done yet.
    EXPECT_FALSE(rig.window->ui->btnSet->isEnabled());
    EXPECT_FALSE(rig.window->ui->comboRawList->isEnabled());
    EXPECT_FALSE(rig.window->ui->rBtnSetAll->isEnabled());
    EXPECT_FALSE(rig.window->ui->imageView->isEnabled());
    rig.window->close(); // waits for the job, then goes
    ASSERT_TRUE(pumpUntil([&] { return rig.window.isNull(); }));
    // The map goes out through Save alone, so after a plain close the page keeps the ROIs it had.
    EXPECT_EQ(rig.sends, 0) << "closing sends nothing";
}

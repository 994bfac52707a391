// The capture preview label: regions drawn with the left button while armed, the drags that
// store nothing, double clicks that choose the region, right releases, and regions that outlive
// pictures and go with "Delete ROI".
#include "imageviewlabel.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QPixmap>
#include <QSignalSpy>

namespace {

// Feeds hand-made mouse events to the preview label and checks the regions it stores. Arming
// selects region 1 or 2; a press, a move and a release then store a rectangle and disarm the
// label, while a drag that gives no rectangle leaves it armed. The tests share the label's open
// state: armed flag, target, drag flag, press point, and a rectangle with a valid flag per region.
// They set or read these fields directly between events, so each case begins with a new label.
void mouse(QWidget *w, QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons held)
{
    // Positions are in the widget's own coordinates. A move names no button of its own and reports
    // the pressed one in held; a release no longer lists its button there.
    QMouseEvent event(type, pos, w->mapToGlobal(pos), button, held, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}

// Left press, one move with the button held, release.
void drag(QWidget *w, QPoint from, QPoint to)
{
    mouse(w, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    mouse(w, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    mouse(w, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
}

void doubleClick(QWidget *w, QPoint at)
{
    mouse(w, QEvent::MouseButtonDblClick, at, Qt::LeftButton, Qt::LeftButton);
}

// Gives the label a fixed size, which the pixel checks at the end rely on.
struct Label : ImageviewLabel {
    Label()
    {
        resize(400, 300);
        setScaledContents(true); // as the form has it
    }
    // Target 0 stands for roi1 and 1 for roi2. One call allows one stored region, so call it again
    // before the next drag.
    void arm(int target)
    {
        roiSelecting = true;
        roiTarget = target;
    }
};

} // namespace

TEST(CaptureLabel, DragsRightAndDownStoreOneRegionPerArming)
{
    // Width and height are the differences between the two points: from (10, 20) to (110, 70)
    // gives 100 by 50. The smallest region is one pixel each way.
    const struct {
        int target;
        QPoint from, to;
        QRect stored;
    } rows[] = {
        {0, {10, 20}, {110, 70}, QRect(10, 20, 100, 50)},
        {1, {0, 0}, {1, 1}, QRect(0, 0, 1, 1)},
        {0, {300, 200}, {399, 299}, QRect(300, 200, 99, 99)},
    };
    for (const auto &row : rows) {
        Label label;
        label.arm(row.target);
        drag(&label, row.from, row.to);
        const QRect &roi = row.target == 0 ? label.roi1 : label.roi2;
        EXPECT_EQ(roi, row.stored);
        EXPECT_TRUE(row.target == 0 ? label.roi1Valid : label.roi2Valid);
        EXPECT_FALSE(row.target == 0 ? label.roi2Valid : label.roi1Valid);
        EXPECT_FALSE(label.roiSelecting) << "each arming yields one region";
        EXPECT_FALSE(label.dragging);
        // The press point returns to the origin, so nothing of this drag is left for the next one.
        EXPECT_EQ(label.pressPos, QPoint(0, 0));
        // Not armed any more: a second drag changes nothing.
        drag(&label, {5, 5}, {50, 50});
        EXPECT_EQ(row.target == 0 ? label.roi1 : label.roi2, row.stored);
    }
}

TEST(CaptureLabel, DragsLeftOrUpwardsAndReleasesInPlaceStoreNothingAndStayArmed)
{
    // Both differences must be above zero, which is why a straight line to the right stores
    // nothing. In the last row the release lies right and down, yet without a move there is no
    // region.
    const struct {
        const char *label;
        QPoint from, to;
        bool move;
    } rows[] = {
        {"left", {110, 20}, {10, 70}, true},
        {"up", {10, 70}, {110, 20}, true},
        {"left and up", {110, 70}, {10, 20}, true},
        {"straight right", {10, 20}, {110, 20}, true},
        {"release at the press point", {40, 40}, {40, 40}, true},
        {"no move", {10, 20}, {110, 70}, false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.label);
        Label label;
        // A region drawn earlier, which a failed drag must neither change nor mark invalid.
        label.roi1 = QRect(1, 2, 3, 4);
        label.roi1Valid = true;
        label.arm(0);
        mouse(&label, QEvent::MouseButtonPress, row.from, Qt::LeftButton, Qt::LeftButton);
        if (row.move)
            mouse(&label, QEvent::MouseMove, row.to, Qt::NoButton, Qt::LeftButton);
        mouse(&label, QEvent::MouseButtonRelease, row.to, Qt::LeftButton, Qt::NoButton);
        EXPECT_EQ(label.roi1, QRect(1, 2, 3, 4)) << "the region keeps its state";
        EXPECT_TRUE(label.roi1Valid);
        EXPECT_FALSE(label.roi2Valid);
        EXPECT_TRUE(label.roiSelecting) << "still armed for another try";
        // The next drag the right way stores the region.
        drag(&label, {10, 20}, {110, 70});
        EXPECT_EQ(label.roi1, QRect(10, 20, 100, 50));
        EXPECT_FALSE(label.roiSelecting);
    }
}

TEST(CaptureLabel, NothingHappensWhileNotArmed)
{
    Label label;
    drag(&label, {10, 20}, {110, 70});
    EXPECT_FALSE(label.roi1Valid);
    EXPECT_FALSE(label.roi2Valid);
    EXPECT_FALSE(label.dragging);
}

TEST(CaptureLabel, DoubleClicksChooseTheRegionToRedraw)
{
    const QRect one(10, 10, 50, 50);  // x 10..59
    const QRect two(100, 100, 50, 50); // x 100..149
    const struct {
        const char *label;
        bool armed, oneDrawn, twoDrawn;
        QPoint at;
        // -1 means that no region was chosen. Region 1 ends at 10 + 50 - 1 = 59, so x = 59 hits it
        // and x = 60 misses.
        int target; // after the double click, from -1
    } rows[] = {
        {"inside ROI 1", true, true, true, {30, 30}, 0},
        {"on ROI 1's far edge", true, true, false, {59, 59}, 0},
        {"just outside ROI 1", true, true, false, {60, 30}, -1},
        {"inside ROI 2 with both drawn", true, true, true, {120, 120}, -1},
        {"inside ROI 2 alone", true, false, true, {120, 120}, 1},
        {"not armed", false, true, true, {30, 30}, -1},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.label);
        Label label;
        label.roi1 = one;
        label.roi1Valid = row.oneDrawn;
        label.roi2 = two;
        label.roi2Valid = row.twoDrawn;
        label.roiSelecting = row.armed;
        // Set in advance to see who resets it: a double click on an armed label ends the drag even
        // when it hits no region, and one on an unarmed label leaves it alone.
        label.dragging = true;
        doubleClick(&label, row.at);
        EXPECT_EQ(label.roiTarget, row.target);
        EXPECT_EQ(label.dragging, !row.armed);
    }
}

TEST(CaptureLabel, RightReleasesAreSignalledArmedOrNot)
{
    Label label;
    QSignalSpy spy(&label, &ImageviewLabel::signalReleaseMouseRightButton);
    mouse(&label, QEvent::MouseButtonRelease, {5, 6}, Qt::RightButton, Qt::NoButton);
    label.arm(1);
    mouse(&label, QEvent::MouseButtonRelease, {7, 8}, Qt::RightButton, Qt::NoButton);
    ASSERT_EQ(spy.count(), 2);
    // The signal carries the global position, so the local point has to be mapped before
    // comparing.
    EXPECT_EQ(spy.at(0).at(0).toPoint(), label.mapToGlobal(QPoint(5, 6)));
    EXPECT_EQ(spy.at(1).at(0).toPoint(), label.mapToGlobal(QPoint(7, 8)));
    EXPECT_TRUE(label.roiSelecting) << "a right release does not disarm";
}

TEST(CaptureLabel, RegionsOutliveNewPicturesAndGoWithClear)
{
    Label label;
    label.arm(0);
    drag(&label, {10, 20}, {110, 70});
    // The first drag disarmed the label, so the second region needs its own arming.
    label.arm(1);
    drag(&label, {200, 100}, {260, 180});
    QPixmap picture(64, 32);
    picture.fill(Qt::green);
    label.setPixmap(picture);
    EXPECT_TRUE(label.roi1Valid);
    EXPECT_TRUE(label.roi2Valid);
    EXPECT_EQ(label.roi2, QRect(200, 100, 60, 80));

    // The outlines are drawn over the picture in red.
    const QImage shown = label.grab().toImage();
    // x = 10 is the left edge of region 1, and y = 40 lies between its top at 20 and its bottom.
    EXPECT_EQ(QColor(shown.pixel(10, 40)), QColor(Qt::red));
    // This point is outside both regions and beyond the 64 by 32 picture's own size; it is green
    // because the picture is stretched over the label.
    EXPECT_EQ(QColor(shown.pixel(300, 250)), QColor(Qt::green));

    // Armed again so that the last check shows clearRois() disarming the label as well as dropping
    // both regions.
    label.arm(0);
    label.clearRois();
    EXPECT_FALSE(label.roi1Valid);
    EXPECT_FALSE(label.roi2Valid);
    EXPECT_FALSE(label.roiSelecting);
}

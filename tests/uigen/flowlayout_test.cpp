// The flow layout: column splits, placement, the arrangement slot and insertion.
#include "flowlayout.h"

#include <QSet>
#include <QSignalSpy>
#include <QWidget>
#include <gtest/gtest.h>

#include <memory>
#include <random>

namespace {

// A parent widget with one fixed-height box per height.
struct Page
{
    // Must be declared first, because the layout and the boxes are created with it as parent and
    // are deleted along with it.
    QWidget parent;
    FlowLayout *layout;
    QList<QWidget *> boxes;

    // The single gap is used for both horizontal and vertical spacing.
    Page(const QVector<int> &heights, int margin = 0, int gap = 6)
        : layout(new FlowLayout(&parent, margin, gap, gap))
    {
        for (int h : heights)
            add(h);
    }
    QWidget *add(int height)
    {
        auto *box = new QWidget(&parent);
        box->setFixedHeight(height);
        box->show(); // explicitly shown: a hidden widget's item has no size
        layout->addWidget(box);
        boxes.append(box);
        return box;
    }
};

struct Arranged
{
    int width = 0;
    int height = 0;
};

// Arranges the page and reads the reported size from the signal, which must fire exactly once
// during the call. The index is the number of columns minus one. The early return avoids reading
// from an empty spy if the signal is absent.
Arranged changeLayout(Page &page, int width, int index)
{
    QSignalSpy spy(page.layout, &FlowLayout::signalupdateScrollAreaSize);
    page.layout->changelayout(QRect(0, 0, width, 0), index);
    EXPECT_EQ(spy.count(), 1);
    if (spy.isEmpty())
        return {};
    return {spy.at(0).at(0).toInt(), spy.at(0).at(1).toInt()};
}

// Checks every geometry against the column of each item: equal widths, columns at
// E.x + (gap + w) * c, items stacked with the gap from E.y; returns the largest bottom.
int checkPlacement(const Page &page, const QVector<int> &heights, const QVector<int> &columns, int columnCount,
                   int margin, int gap, int width)
{
    const int effectiveWidth = width - 2 * margin;
    // Integer division drops the remainder: 1000 wide with three columns and gap 6 gives (1000 -
    // 12) / 3 = 329.
    const int cellWidth = (effectiveWidth - gap * (columnCount - 1)) / columnCount;
    QVector<int> nextY(columnCount, margin);
    int largest = 0;
    for (int i = 0; i < heights.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "item " << i);
        const QRect g = page.boxes[i]->geometry();
        const int c = columns[i];
        EXPECT_EQ(g.x(), margin + (gap + cellWidth) * c);
        EXPECT_EQ(g.y(), nextY[c]);
        EXPECT_EQ(g.width(), cellWidth);
        EXPECT_EQ(g.height(), heights[i]);
        nextY[c] += heights[i] + gap;
        // The bottom includes the gap after the last item, so heights 50, 30 and 20 with gap 6
        // give 118. It starts at 0, not at the margin, so a page without items has height 0.
        largest = std::max(largest, nextY[c]);
    }
    return largest;
}

struct SplitCase
{
    const char *name;
    QVector<int> heights;
    int index;
    QVector<int> columns; // expected column of each item
};

} // namespace

// Items keep their order and are cut into consecutive columns. For 100, 200, 300, 400 in two
// columns, the cut after the third item gives 600 against 400, closer than 300 against 700. With
// no more items than columns, each item gets a column of its own.
TEST(FlowLayout, ColumnSplitsAndPlacementFollowTheWorkedCases)
{
    const SplitCase cases[] = {
        {"one column stacks", {50, 30, 20}, 0, {0, 0, 0}},
        {"two columns: greedy split wins", {100, 200, 300, 400}, 1, {0, 0, 0, 1}},
        {"three columns: both splits one later (c5)", {100, 200, 300, 400, 500, 600, 700}, 2, {0, 0, 0, 0, 1, 1, 2}},
        {"three columns: truncated measure lets c3 win", {150, 100, 100, 100}, 2, {0, 1, 1, 2}},
        {"two columns, two items", {80, 10}, 1, {0, 1}},
        {"two columns, one item", {80}, 1, {0}},
        {"three columns, two items", {10, 80}, 2, {0, 1}},
        {"three columns, three items", {10, 80, 5}, 2, {0, 1, 2}},
        {"two columns, zero heights", {0, 0, 0}, 1, {0, 1, 1}},
        {"three columns, zero heights", {0, 0, 0, 0}, 2, {0, 1, 1, 1}},
        {"three columns, tall first item: c3 moves the second split", {1000, 10, 10, 10}, 2, {0, 1, 2, 2}},
    };
    for (const SplitCase &c : cases) {
        SCOPED_TRACE(c.name);
        Page page(c.heights);
        const Arranged a = changeLayout(page, 1000, c.index);
        const int bottom = checkPlacement(page, c.heights, c.columns, c.index + 1, 0, 6, 1000);
        EXPECT_EQ(a.height, bottom);
        // The reported width is the minimum for that many columns, 300 each plus gaps, and not the
        // 1000 passed in: two columns give 606.
        EXPECT_EQ(a.width, (c.index + 1) * 300 + c.index * 6);
    }
}

// A split is the index of the last item in its column: {3, 5} puts items 0 to 3 in the first
// column, 4 and 5 in the second and the rest in the third. The list is empty when there is nothing
// to choose, that is with one column or with no more items than columns.
TEST(FlowLayout, SplitChoiceMatchesTheMeasures)
{
    // Splits straight from the chooser, with the Part's totals and measures.
    EXPECT_EQ(FlowLayout::columnSplits({100, 200, 300, 400}, 1), QVector<int>({2}));
    EXPECT_EQ(FlowLayout::columnSplits({100, 200, 300, 400, 500, 600, 700}, 2), QVector<int>({3, 5}));
    EXPECT_EQ(FlowLayout::columnSplits({150, 100, 100, 100}, 2), QVector<int>({0, 2}));
    EXPECT_TRUE(FlowLayout::columnSplits({1, 2}, 1).isEmpty());
    EXPECT_TRUE(FlowLayout::columnSplits({1, 2, 3}, 2).isEmpty());
    EXPECT_TRUE(FlowLayout::columnSplits({1, 2, 3, 4}, 0).isEmpty());
}

TEST(FlowLayout, MarginsGapsAndMinimumWidth)
{
    // Effective width 1000 with margins 9: cell width 329, columns at 9, 344, 679.
    Page wide({10, 20, 30, 40}, 9, 6);
    changeLayout(wide, 1018, 2);
    EXPECT_EQ(wide.boxes[0]->geometry(), QRect(9, 9, 329, 10));
    EXPECT_EQ(wide.boxes[0]->width(), 329);
    QSet<int> xs;
    for (QWidget *box : wide.boxes)
        xs.insert(box->x());
    EXPECT_EQ(xs, QSet<int>({9, 344, 679}));

    // A rectangle narrower than 3 x 300 + margins + gaps is widened to 930.
    Page narrow({100, 200, 300, 400, 500}, 9, 6);
    const Arranged a = changeLayout(narrow, 500, 2);
    EXPECT_EQ(a.width, 930);
    const int cellWidth = (930 - 18 - 12) / 3;
    EXPECT_EQ(narrow.boxes[0]->width(), cellWidth);
    int bottom = 0;
    // QRect::bottom() is y + height - 1, so 1 is added to get the real edge, and 6 for the gap
    // that the reported height includes.
    for (QWidget *box : narrow.boxes)
        bottom = std::max(bottom, box->geometry().bottom() + 1 + 6);
    EXPECT_EQ(a.height, bottom);

    // No items: nothing placed, height 0.
    Page empty({}, 9, 6);
    // Even an empty page reports the minimum width for its columns, 624 here, while its height
    // leaves out the margins.
    const Arranged none = changeLayout(empty, 100, 1);
    EXPECT_EQ(none.width, 2 * 300 + 18 + 6);
    EXPECT_EQ(none.height, 0);
}

// An index past the end and a negative index both append. The page grows from three to six items,
// which makes 6 the first invalid index; access outside the range returns null.
TEST(FlowLayout, InsertWidgetAtBothEndsAndItemAccess)
{
    Page page({10, 20, 30});
    QWidget *first = new QWidget(&page.parent);
    page.layout->insertWidget(0, first);
    EXPECT_EQ(page.layout->itemAt(0)->widget(), first);
    EXPECT_EQ(page.layout->itemAt(1)->widget(), page.boxes[0]);

    QWidget *last = new QWidget(&page.parent);
    page.layout->insertWidget(7, last);
    EXPECT_EQ(page.layout->count(), 5);
    EXPECT_EQ(page.layout->itemAt(4)->widget(), last);
    QWidget *negative = new QWidget(&page.parent);
    page.layout->insertWidget(-1, negative);
    EXPECT_EQ(page.layout->itemAt(5)->widget(), negative);

    EXPECT_EQ(page.layout->itemAt(6), nullptr);
    EXPECT_EQ(page.layout->itemAt(-1), nullptr);
    EXPECT_EQ(page.layout->takeAt(6), nullptr);
    EXPECT_EQ(page.layout->takeAt(-1), nullptr);
    QLayoutItem *taken = page.layout->takeAt(0);
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(taken->widget(), first);
    // takeAt hands the item to the caller, who must delete it. The widget itself stays with its
    // parent.
    delete taken;
    EXPECT_EQ(page.layout->count(), 5);
}

// Measuring must not disturb the page, as Qt may ask for a height at any width. The answer uses
// the column count of the last arrangement: the taller column holds 100, 200 and 300, each
// followed by a gap of 6, so 618.
TEST(FlowLayout, HeightForWidthMovesNothing)
{
    Page page({100, 200, 300, 400});
    changeLayout(page, 1000, 1);
    QList<QRect> before;
    for (QWidget *box : page.boxes)
        before.append(box->geometry());
    EXPECT_TRUE(page.layout->hasHeightForWidth());
    // The last arrangement (two columns), measured at another width.
    EXPECT_EQ(page.layout->heightForWidth(400), 100 + 200 + 300 + 3 * 6);
    for (int i = 0; i < page.boxes.size(); ++i)
        EXPECT_EQ(page.boxes[i]->geometry(), before[i]);
}

// Spacing of -1 means that the style is asked, and without a parent there is no style to ask, so
// -1 comes back. The minimum size is that of the largest item, not a sum: widest 120 and tallest
// 20, plus a margin of 4 on each side.
TEST(FlowLayout, StyleSpacingWithoutParentAndSizes)
{
    FlowLayout orphan(nullptr, 0, -1, -1);
    EXPECT_EQ(orphan.styleSpacing(QStyle::PM_LayoutHorizontalSpacing), -1);
    EXPECT_EQ(orphan.columnSpacing(), -1);

    Page page({10, 20}, 4, 6);
    page.boxes[0]->setMinimumWidth(120);
    page.boxes[1]->setMinimumWidth(80);
    EXPECT_EQ(page.layout->minimumSize(), QSize(120 + 8, 20 + 8));
    EXPECT_EQ(page.layout->sizeHint(), page.layout->minimumSize());
    EXPECT_EQ(page.layout->expandingDirections(), Qt::Orientations());
}

// Random heights in 1 to 3 columns: columns are consecutive runs in page order,
// x follows the column formula, y stacks with the gap, the result is the largest bottom.
TEST(FlowLayout, RandomHeightsKeepColumnsConsecutive)
{
    for (unsigned seed = 1; seed <= 60; ++seed) {
        // The generator's sequence is fixed by the C++ standard, so a seed named in a failure
        // reproduces the same page.
        std::mt19937 rng(seed);
        const int count = 1 + int(rng() % 40);
        const int index = int(rng() % 3);
        const int margin = int(rng() % 12);
        const int gap = int(rng() % 10);
        // Three columns need at most 900 + 22 + 18 = 940, so a width from 1000 up is never widened
        // and the cell width can be computed from it directly.
        const int width = 1000 + int(rng() % 500);
        QVector<int> heights;
        for (int i = 0; i < count; ++i)
            heights.append(int(rng() % 400));
        SCOPED_TRACE(testing::Message() << "seed " << seed << " items " << count << " columns " << index + 1);

        Page page(heights, margin, gap);
        const Arranged a = changeLayout(page, width, index);
        const int cellWidth = (width - 2 * margin - gap * index) / (index + 1);
        QVector<int> columns;
        for (QWidget *box : page.boxes) {
            const int offset = box->x() - margin;
            // An item must start exactly on a column edge. Without this check the division below
            // would round a misplaced item into a column.
            ASSERT_EQ(offset % (gap + cellWidth), 0);
            columns.append(offset / (gap + cellWidth));
        }
        for (int i = 1; i < count; ++i)
            ASSERT_GE(columns[i], columns[i - 1]) << "column order breaks at item " << i;
        // The columns never decrease, so the last one is the largest and checking it bounds them
        // all.
        ASSERT_LE(columns.last(), index);
        if (count <= index + 1)
            for (int i = 0; i < count; ++i)
                EXPECT_EQ(columns[i], i);
        // The columns were derived from the x positions, so what this adds is the stacking in y,
        // the sizes and the total height.
        const int bottom = checkPlacement(page, heights, columns, index + 1, margin, gap, width);
        EXPECT_EQ(a.height, bottom);
    }
}

/*
 * Arranges widgets in up to three columns of equal width while keeping their order. changelayout
 * sets the number of columns, and arrange then collects the size hint heights, asks columnSplits
 * where each column ends and places the items from top to bottom. heightForWidth runs the same
 * pass without moving anything, so measuring and placing agree. columnSplits makes a first split
 * by the average column height, then compares it with splits moved by one item and takes the most
 * even one.
 */
#include "flowlayout.h"

#include <QApplication>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <limits>

FlowLayout::FlowLayout(QWidget *parent, int margin, int columnGap, int rowGap)
    : QLayout(parent), columnGap(columnGap), rowGap(rowGap)
{
    if (margin >= 0)
        setContentsMargins(margin, margin, margin, margin);
}

FlowLayout::~FlowLayout()
{
    // takeAt hands over ownership and returns null once the list is empty, which ends the loop.
    // Deleting a widget's layout item does not delete the widget.
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void FlowLayout::insertWidget(int index, QWidget *widget)
{
    addWidget(widget);
    // addWidget has already appended the item through addItem, so it is the last entry and index
    // is checked against the new size.
    if (index < 0 || index >= items.size())
        return;
    items.move(items.size() - 1, index);
    invalidate();
}

int FlowLayout::columnSpacing() const
{
    return columnGap >= 0 ? columnGap : styleSpacing(QStyle::PM_LayoutHorizontalSpacing);
}

int FlowLayout::rowSpacing() const
{
    return rowGap >= 0 ? rowGap : styleSpacing(QStyle::PM_LayoutVerticalSpacing);
}

int FlowLayout::styleSpacing(QStyle::PixelMetric metric) const
{
    QObject *owner = parent();
    // A result of -1 means no spacing is known here; arrange then asks the style of each item. The
    // cast at the end relies on a layout's parent being either a widget or another layout.
    if (!owner)
        return -1;
    if (owner->isWidgetType()) {
        auto *widget = static_cast<QWidget *>(owner);
        return widget->style()->pixelMetric(metric, nullptr, widget);
    }
    return static_cast<QLayout *>(owner)->spacing();
}

void FlowLayout::addItem(QLayoutItem *item)
{
    items.append(item);
}

QLayoutItem *FlowLayout::itemAt(int index) const
{
    return index >= 0 && index < items.size() ? items.at(index) : nullptr;
}

QLayoutItem *FlowLayout::takeAt(int index)
{
    return index >= 0 && index < items.size() ? items.takeAt(index) : nullptr;
}

int FlowLayout::count() const
{
    return items.size();
}

QSize FlowLayout::sizeHint() const
{
    return minimumSize();
}

QSize FlowLayout::minimumSize() const
{
    // The largest single item, not a sum over the rows: the height needed for a given width comes
    // from heightForWidth.
    QSize size;
    for (const QLayoutItem *item : items)
        size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

Qt::Orientations FlowLayout::expandingDirections() const
{
    return {};
}

void FlowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, false);
}

bool FlowLayout::hasHeightForWidth() const
{
    return true;
}

int FlowLayout::heightForWidth(int width) const
{
    return arrange(QRect(0, 0, width, 0), true);
}

void FlowLayout::changelayout(QRect rect, int index)
{
    layoutIndex = index;
    const QMargins m = contentsMargins();
    // index is the number of columns minus one, 0 to 2. Each column gets at least 300 pixels: for
    // index 1, margins of 10 on both sides and a gap of 6 this is 600 + 20 + 6 = 626.
    const int minWidth = (index + 1) * 300 + m.left() + m.right() + index * columnSpacing();
    if (rect.width() < minWidth)
        rect.setWidth(minWidth);
    const int height = arrange(rect, false);
    emit signalupdateScrollAreaSize(minWidth, height);
}

namespace {

// A split candidate: the last item of column 0 (and 1) with the column totals.
struct Candidate
{
    int split[2];
    double measure;
};

// The first candidate keeps its fraction; later ones count by their integer part
// and win only when strictly below the best so far.
QVector<int> choose(const Candidate *candidates, int count, int splitCount)
{
    const Candidate *best = &candidates[0];
    double bestMeasure = candidates[0].measure;
    for (int i = 1; i < count; ++i) {
        // A first measure of 100.5 loses to a later 100.9, which counts as 100. On a tie the
        // earlier candidate stays.
        const double measure = std::trunc(candidates[i].measure);
        if (measure < bestMeasure) {
            best = &candidates[i];
            bestMeasure = measure;
        }
    }
    return QVector<int>(best->split, best->split + splitCount);
}

// Column 0 first ends with the item that lifts the sum above half of the total; the other
// candidates end it one item later or earlier. Heights 100, 100, 50, 20 have avg 135 and cross it
// at item 1 with 200 against 70, a difference of 130. One item earlier gives 100 against 170, a
// difference of 70, so the result is 0.
QVector<int> twoColumnSplits(const QVector<int> &h, int total)
{
    const int count = h.size();
    const int avg = total / 2;
    int a = 0;
    int s0 = total;
    int sum = 0;
    for (int i = 0; i < count; ++i) {
        sum += h[i];
        if (sum > avg) {
            a = i;
            s0 = sum;
            break;
        }
    }
    const int s1 = total - s0;
    const int a1 = std::min(a + 1, count - 1);
    const Candidate c[3] = {
        {{a, 0}, double(std::abs(s1 - s0))},
        {{a1, 0}, double(std::abs((s1 - h[a1]) - (s0 + h[a1])))},
        {{std::max(a - 1, 0), 0}, double(std::abs((s1 + h[a]) - (s0 - h[a])))},
    };
    return choose(c, 3, 1);
}

// Measures how much neighbouring columns differ, 0 when all three are equal: 100, 100, 200 gives
// 100.
double spread(int t0, int t1, int t2)
{
    const double d1 = t1 - t0;
    const double d2 = t2 - t1;
    return std::sqrt(d1 * d1 + d2 * d2);
}

QVector<int> threeColumnSplits(const QVector<int> &h, int total)
{
    const int count = h.size();
    const int avg = total / 3;
    int split[2] = {0, 0};
    int sums[3] = {0, 0, 0};
    int running = 0;
    int k = 0;
    for (int j = 0; j < count; ++j) {
        running += h[j];
        // Unlike with two columns, the item that crosses the average opens the next column, unless
        // it is the very first item. Four heights of 100 have avg 133: item 1 closes column 0 at
        // split 0, item 2 closes column 1 at split 1, and the sums are 100, 100, 200. k < 2 leaves
        // the rest to the last column.
        if (running > avg && k < 2) {
            if (j == 0) {
                split[k] = 0;
                sums[k] = running;
                running = 0;
            } else {
                split[k] = j - 1;
                sums[k] = running - h[j];
                running = h[j];
            }
            ++k;
        }
    }
    sums[k] = running;

    const int a = split[0], b = split[1];
    const int s0 = sums[0], s1 = sums[1], s2 = sums[2];
    const int a1 = std::min(a + 1, count - 1);
    const int b1 = std::min(b + 1, count - 1);
    const int a2 = std::max(a - 1, 0);
    const auto floor0 = [](int v) { return std::max(0, v); };
    const Candidate c[7] = {
        {{a, b}, spread(s0, s1, s2)},
        {{a1, b}, spread(s0 + h[a1], s1 - h[a1], s2)},
        {{a2, b}, spread(s0 - h[a], s1 + h[a], s2)},
        {{a, b1}, spread(s0, s1 + h[b1], floor0(s2 - h[b1]))},
        {{a, std::max(b - 1, a)}, spread(s0, s1 - h[b], s2 + h[b])},
        {{a1, b1}, spread(s0 + h[a1], floor0(s1 + h[b1] - h[a1]), floor0(s2 - h[b1]))},
        {{a2, std::max(b - 1, a2)}, spread(s0 - h[a], floor0(s1 + h[a] - h[b]), s2 + h[b])},
    };
    return choose(c, 7, 2);
}

} // namespace

QVector<int> FlowLayout::columnSplits(const QVector<int> &heights, int n)
{
    // With no more items than columns there is nothing to balance, and arrange moves to the next
    // column after each item instead.
    if (heights.size() <= n + 1 || (n != 1 && n != 2))
        return {};
    int total = 0;
    for (int h : heights)
        total += h;
    return n == 1 ? twoColumnSplits(heights, total) : threeColumnSplits(heights, total);
}

int FlowLayout::arrange(const QRect &rect, bool measureOnly) const
{
    const QMargins m = contentsMargins();
    const QRect effective = rect.adjusted(m.left(), m.top(), -m.right(), -m.bottom());
    const int count = items.size();
    const int n = layoutIndex;

    QVector<int> heights(count);
    for (int i = 0; i < count; ++i)
        heights[i] = items.at(i)->sizeHint().height();
    const QVector<int> splits = columnSplits(heights, n);

    int x = effective.x();
    int y = effective.y();
    int column = 0;
    // Starts at the lowest int so that the first bottom edge always replaces it; an empty layout
    // returns 0.
    int result = count ? std::numeric_limits<int>::min() : 0;
    for (int i = 0; i < count; ++i) {
        QLayoutItem *item = items.at(i);
        const QWidget *widget = item->widget();
        const QStyle *style = widget ? widget->style() : QApplication::style();
        int gx = columnSpacing();
        if (gx == -1)
            gx = style->layoutSpacing(QSizePolicy::PushButton, QSizePolicy::PushButton, Qt::Horizontal);
        int gy = rowSpacing();
        if (gy == -1)
            gy = style->layoutSpacing(QSizePolicy::PushButton, QSizePolicy::PushButton, Qt::Vertical);

        // For 620 pixels, a gap of 10 and n = 2 this is (620 - 20) / 3 = 200, which puts the
        // columns at offsets 0, 210 and 420.
        const int width = (effective.width() - gx * n) / (n + 1);
        if (!measureOnly)
            item->setGeometry(QRect(x, y, width, heights[i]));
        // The row gap is counted after the last item of a column too, so the result includes it.
        const int bottom = y + heights[i] + gy;
        result = std::max(result, bottom);
        y = bottom;

        // The last item never opens a column, as nothing would follow in it, and column < n keeps
        // the index within the n + 1 columns.
        if (n > 0 && i != count - 1 && column < n) {
            const bool change = count > n + 1 ? i == splits.value(column, -1) : true;
            if (change) {
                x = effective.x() + (gx + width) * (column + 1);
                y = effective.y();
                ++column;
            }
        }
    }
    return result;
}

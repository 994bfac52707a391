/*
 * Draws the histogram of one frame as bar charts. The window turns the output type into a mode,
 * has the image fill three parallel vectors, checks their sizes against that mode, hands the bins
 * to the matching charts and brings the RGB or gray page to the top. The vectors are members,
 * refilled by a later call.
 */
#include "histogramwindow.h"

#include <qcustomplot.h>

#include <QHBoxLayout>
#include <QStackedLayout>
#include <QTabWidget>

histogramView::histogramView(const QString &name, QWidget *parent) : QWidget(parent), name_(name)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    plot_ = new QCustomPlot(this);
    plot_->xAxis->setRange(0, 256);
    plot_->yAxis->setRange(0, 102400);
    plot_->yAxis->setVisible(false);
    bars_ = new QCPBars(plot_->xAxis, plot_->yAxis);
    bars_->setPen(QPen(QColor(0, 0, 0, 255)));
    bars_->setWidth(0.05);
    plot_->setVisible(true);
    layout->addWidget(plot_);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void histogramView::setHistogram(const QVector<double> &bins, int peak)
{
    // Leaves about a fifth of headroom above the tallest bar, cut to a whole number: a peak of
    // 1024 gives an axis top of 1228.
    plot_->yAxis->setRange(0, int(peak * 1.2));
    QVector<double> keys(256);
    for (int i = 0; i < 256; ++i)
        keys[i] = i;
    bars_->setData(keys, bins, false);
    // Queues the repaint instead of forcing it, so updating three charts in a row does not paint
    // the window three times over.
    plot_->replot(QCustomPlot::rpQueuedRefresh);
}

histogramWindow::histogramWindow(QWidget *parent) : QWidget(parent)
{
    stack_ = new QStackedLayout(this);
    auto makeTabs = [this]() {
        auto *tabs = new QTabWidget(this);
        tabs->setTabPosition(QTabWidget::South);
        tabs->setContentsMargins(0, 0, 0, 0);
        return tabs;
    };
    rgbTabs_ = makeTabs();
    const char *names[3] = {"R", "G", "B"};
    for (int i = 0; i < 3; ++i) {
        rgbViews_[i] = new histogramView(QString::fromLatin1(names[i]), rgbTabs_);
        rgbTabs_->addTab(rgbViews_[i], rgbViews_[i]->name());
    }
    grayTabs_ = makeTabs();
    grayView_ = new histogramView(QStringLiteral("GRAY"), grayTabs_);
    grayTabs_->addTab(grayView_, grayView_->name());
    stack_->addWidget(rgbTabs_);
    stack_->addWidget(grayTabs_);
    showPage(GrayPage);
}

QWidget *histogramWindow::pageWidget(Page page) const { return page == RgbPage ? rgbTabs_ : grayTabs_; }

void histogramWindow::setImage(imageObject *image, int frameMask, int outputType)
{
    // Set before the null test, so a null image resets the mode to 2 but leaves the charts and the
    // page as they were.
    mode_ = 2;
    if (!image)
        return;
    frameMask_ = frameMask;
    outputType_ = outputType;
    typeCode_ = image->typeCode();
    // Output types 1 and 4 select the gray mode; others, such as 2, stay with RGB.
    if (outputType == 1 || outputType == 4)
        mode_ = 3;
    if (typeCode_ >= 0 && typeCode_ <= 3)
        image->histogram(frameMask, channels_, lows_, highs_, mode_);
    auto bins = [this](int i) {
        return QVector<double>(channels_[size_t(i)].bins.begin(), channels_[size_t(i)].bins.end());
    };
    if (mode_ == 2) {
        // A result of the wrong shape leaves the old bars in place and avoids indexing past the
        // vectors, but the page still changes.
        if (channels_.size() == 3 && lows_.size() == 3 && highs_.size() == 3) {
            for (int i = 0; i < 3; ++i)
                rgbViews_[i]->setHistogram(bins(i), highs_[size_t(i)]);
        }
        showPage(RgbPage);
    } else {
        if (channels_.size() == 1 && lows_.size() == 1 && highs_.size() == 1)
            grayView_->setHistogram(bins(0), highs_[0]);
        showPage(GrayPage);
    }
}

void histogramWindow::showPage(Page page)
{
    // page_ has a value before a page was ever raised, so the comparison counts only once
    // pageChosen_ is set.
    if (pageChosen_ && page == page_)
        return;
    stack_->setCurrentWidget(pageWidget(page));
    page_ = page;
    pageChosen_ = true;
}

/*
 * Declares one bar chart widget and the window that stacks the two pages, with one visible at a
 * time. The window does not keep the image pointer, so setImage must be called again when the
 * frame or the output type changes.
 */
#pragma once
// The 256-bin histogram of the shown picture: an RGB page (three charts) and a GRAY page (one).

#include "imageobject.h"

#include <QWidget>

#include <vector>

class QCustomPlot;
class QCPBars;
class QStackedLayout;
class QTabWidget;

class histogramView : public QWidget {
    Q_OBJECT
public:
    histogramView(const QString &name, QWidget *parent = nullptr);
    void setHistogram(const QVector<double> &bins, int peak);

    QString name() const { return name_; }
    QCustomPlot *plot() const { return plot_; }
    QCPBars *bars() const { return bars_; }

private:
    QString name_;
    QCustomPlot *plot_;
    QCPBars *bars_;
};

class histogramWindow : public QWidget {
    Q_OBJECT
public:
    enum Page { RgbPage, GrayPage };

    explicit histogramWindow(QWidget *parent = nullptr);
    void setImage(imageObject *image, int frameMask, int outputType);
    void showPage(Page page);

    // 2 for RGB, 3 for gray; the same number goes to the image as the histogram kind.
    int mode() const { return mode_; }
    Page page() const { return page_; }
    // The index is not checked and must be 0 to 2.
    histogramView *view(int i) const { return rgbViews_[i]; } // 0 R, 1 G, 2 B
    histogramView *grayView() const { return grayView_; }
    QWidget *pageWidget(Page page) const;

private:
    int mode_ = 2;
    int frameMask_ = 0;
    int outputType_ = 0;
    int typeCode_ = -1;
    // Entry i of the three vectors belongs to one channel; highs_ supplies the peak that scales
    // the chart.
    std::vector<HistogramChannel> channels_;
    std::vector<int> lows_;
    std::vector<int> highs_;
    QStackedLayout *stack_;
    QTabWidget *rgbTabs_;
    QTabWidget *grayTabs_;
    histogramView *rgbViews_[3];
    histogramView *grayView_;
    Page page_ = RgbPage;
    bool pageChosen_ = false;
};

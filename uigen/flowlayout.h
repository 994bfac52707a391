#pragma once

#include <QLayout>
#include <QList>
#include <QRect>
#include <QStyle>
#include <QVector>

// The page layout of a parameter area: one, two or three columns of equal width.
// Items keep page order; each column is a consecutive run of items, split where the
// column heights come out most even. GUI thread only.
class FlowLayout : public QLayout
{
    Q_OBJECT
public:
    // A negative margin keeps the style's margins; negative gaps come from the style.
    FlowLayout(QWidget *parent, int margin = -1, int columnGap = -1, int rowGap = -1);
    ~FlowLayout() override;

    // Appends the widget, then moves it to index (out of range leaves it last).
    void insertWidget(int index, QWidget *widget);

    int columnSpacing() const;
    int rowSpacing() const;
    int styleSpacing(QStyle::PixelMetric metric) const;

    int columnCount() const { return layoutIndex + 1; }

    void addItem(QLayoutItem *item) override;
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    int count() const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    Qt::Orientations expandingDirections() const override;
    void setGeometry(const QRect &rect) override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

    // Last item index of each column but the last, for n + 1 columns over these
    // heights; empty when every item gets a column of its own or there is one column.
    static QVector<int> columnSplits(const QVector<int> &heights, int n);

public slots:
    void changelayout(QRect rect, int index);

signals:
    void signalupdateScrollAreaSize(int width, int height);

private:
    int arrange(const QRect &rect, bool measureOnly) const;

    int layoutIndex = 0;
    QList<QLayoutItem *> items;
    int columnGap;
    int rowGap;
};

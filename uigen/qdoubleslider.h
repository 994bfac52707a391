#pragma once

#include <QDoubleSpinBox>
#include <QSlider>

// A slider over doubles: the integer position is the value times `scale`.
// Overloads the base names; pass doubles (setValue(int) only re-emits).
class QDoubleSlider : public QSlider
{
    Q_OBJECT
public:
    explicit QDoubleSlider(QWidget *parent = nullptr);

    void setRange(double Min, double Max);
    void setMinimum(double Min);
    void setMaximum(double Max);
    double minimum() const;
    double maximum() const;
    double value() const;
    // 10^digits (digits above 9 count as 9); 1 for digits <= 0. Range and value
    // are not rescaled: set them again afterwards.
    void setDecimals(int digits);
    double scaleFactor() const { return scale; }

    // True from a mouse press to its release (cleared before the release's
    // actionTriggered), unlike isSliderDown().
    bool isPressed() const { return pressed; }

    // value * scale truncated toward zero, saturated to int; NaN gives 0.
    static int toPosition(double value, double scale);

signals:
    void valueChanged(double Value);
    void rangeChanged(double Min, double Max);

public slots:
    void setValue(int value);
    void setValue(double Value, bool BlockSignals = false);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;

private:
    double pressValue = 0.0;
    double scale = 10000.0;
    bool pressed = false;
};

// A double spin box that reports editingFinished on every mouse release and
// leaves the wheel to its parent.
class CDoubleSpinBox : public QDoubleSpinBox
{
    Q_OBJECT
public:
    explicit CDoubleSpinBox(QWidget *parent = nullptr);

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
};

/*
 * Maps doubles onto the integer positions of a QSlider through one scale factor, and adds a spin
 * box that reports mouse edits. Values are multiplied on the way in and divided on the way out. A
 * move by the user arrives as the base class's integer valueChanged, which setValue(int) turns
 * into the double one.
 */
#include "qdoubleslider.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

#include <climits>
#include <cmath>

QDoubleSlider::QDoubleSlider(QWidget *parent) : QSlider(parent)
{
    connect(this, qOverload<int>(&QAbstractSlider::valueChanged), this, qOverload<int>(&QDoubleSlider::setValue));
    setSingleStep(1);
    setOrientation(Qt::Horizontal);
    setFocusPolicy(Qt::NoFocus);
}

int QDoubleSlider::toPosition(double value, double scale)
{
    const double scaled = std::trunc(value * scale);
    // NaN and values out of range are sorted out before the cast, which is undefined for them.
    // With scale 100, 1.239 gives 123.
    if (std::isnan(scaled))
        return 0;
    if (scaled >= double(INT_MAX))
        return INT_MAX;
    if (scaled <= double(INT_MIN))
        return INT_MIN;
    return int(scaled);
}

void QDoubleSlider::setRange(double Min, double Max)
{
    QSlider::setRange(toPosition(Min, scale), toPosition(Max, scale));
    emit rangeChanged(Min, Max);
}

void QDoubleSlider::setMinimum(double Min)
{
    QSlider::setMinimum(toPosition(Min, scale));
    emit rangeChanged(minimum(), maximum());
}

void QDoubleSlider::setMaximum(double Max)
{
    QSlider::setMaximum(toPosition(Max, scale));
    emit rangeChanged(minimum(), maximum());
}

double QDoubleSlider::minimum() const
{
    return QSlider::minimum() / scale;
}

double QDoubleSlider::maximum() const
{
    return QSlider::maximum() / scale;
}

double QDoubleSlider::value() const
{
    return QSlider::value() / scale;
}

void QDoubleSlider::setDecimals(int digits)
{
    // 10^10 and above no longer fit the integer product.
    digits = std::min(digits, 9);
    int factor = 1;
    for (int i = 0; i < digits; ++i)
        factor *= 10;
    scale = factor;
}

void QDoubleSlider::setValue(int value)
{
    emit valueChanged(value / scale);
}

void QDoubleSlider::setValue(double Value, bool BlockSignals)
{
    blockSignals(BlockSignals);
    // If the position changes and signals are on, listeners hear twice: 0.12345 at scale 10000
    // gives 0.1234 through setValue(int), then 0.12345 below.
    QSlider::setValue(toPosition(Value, scale));
    if (!BlockSignals)
        emit valueChanged(Value);
    blockSignals(false);
}

void QDoubleSlider::mousePressEvent(QMouseEvent *event)
{
    pressed = true;
    // Read before the base class handles the press, which may already move the slider.
    pressValue = value();
    QSlider::mousePressEvent(event);
}

void QDoubleSlider::mouseReleaseEvent(QMouseEvent *event)
{
    pressed = false;
    if (value() != pressValue)
        emit actionTriggered(QAbstractSlider::SliderMove);
    QSlider::mouseReleaseEvent(event);
}

// Empty so that the wheel does not change the value.
void QDoubleSlider::wheelEvent(QWheelEvent *)
{
}

void QDoubleSlider::keyReleaseEvent(QKeyEvent *event)
{
    emit actionTriggered(QAbstractSlider::SliderMove);
    QWidget::keyReleaseEvent(event);
}

CDoubleSpinBox::CDoubleSpinBox(QWidget *parent) : QDoubleSpinBox(parent)
{
}

void CDoubleSpinBox::mouseReleaseEvent(QMouseEvent *event)
{
    // Steps by the arrow buttons would otherwise be reported only on Enter or loss of focus.
    emit editingFinished();
    QDoubleSpinBox::mouseReleaseEvent(event);
}

void CDoubleSpinBox::wheelEvent(QWheelEvent *)
{
}

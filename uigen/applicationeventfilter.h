#pragma once

#include <QObject>

// The program-wide event filter, installed on the application object by main.
// Combo boxes leave the wheel to their parents, so the page scrolls instead of
// the selection changing. Tables get block copy and paste (blockclipboard.h).
class ApplicationEventFilter : public QObject
{
    Q_OBJECT
public:
    explicit ApplicationEventFilter(QObject *parent = nullptr);

    bool eventFilter(QObject *watched, QEvent *event) override;
};

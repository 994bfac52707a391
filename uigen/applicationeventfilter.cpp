#include "applicationeventfilter.h"

#include <QComboBox>
#include <QEvent>

ApplicationEventFilter::ApplicationEventFilter(QObject *parent) : QObject(parent)
{
}

bool ApplicationEventFilter::eventFilter(QObject *watched, QEvent *event)
{
    // Every event of the program passes here: test the type before any cast.
    if (event->type() == QEvent::Wheel && qobject_cast<QComboBox *>(watched)) {
        // Unaccepted and handled: Qt hands a spontaneous wheel event to the parent.
        event->ignore();
        return true;
    }
    return false;
}

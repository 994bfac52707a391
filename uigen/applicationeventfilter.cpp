#include "applicationeventfilter.h"

#include "tables/blockclipboard.h"

#include <QComboBox>
#include <QEvent>
#include <QTableWidget>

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
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) {
        if (auto *table = qobject_cast<QTableWidget *>(watched))
            return blockclipboard::handleTableKey(table, event);
    }
    return false;
}

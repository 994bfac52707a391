/*
 * Makes the value types known to Qt's meta-object system under the names that queued connections
 * look up when they copy arguments.
 */
#include "metatypes.h"

#include "jsonattr.h"
#include "msgitem.h"

#include <QMetaType>
#include <QPoint>
#include <QVector>

void registerIqMetaTypes()
{
    qRegisterMetaType<QVector<uint>>("QVector<uint>");
    qRegisterMetaType<QVector<int>>("QVector<int>");
    qRegisterMetaType<QVector<double>>("QVector<double>");
    qRegisterMetaType<QVector<QPoint>>("QVector<QPoint>");
    qRegisterMetaType<JsonAttr>("JsonAttr");
    qRegisterMetaType<MsgItem>("MsgItem");
}

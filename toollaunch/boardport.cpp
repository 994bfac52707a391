/*
 * Converts port text through a wider uint, so 65536 yields 0.
 */
#include "boardport.h"

quint16 boardPortFromText(const QString &text)
{
    bool ok = false;
    const uint port = text.toUInt(&ok, 10);
    return ok && port >= 1 && port <= 65535 ? quint16(port) : 0;
}

#pragma once

#include <QString>

// A port text as decimal 1 to 65535; anything else is 0.
quint16 boardPortFromText(const QString &text);

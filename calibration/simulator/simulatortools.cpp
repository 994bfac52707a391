/*
 * Builds tool paths from the current folder at each call, caching nothing.
 */
#include "simulatortools.h"

#include <QDir>

QString simulator_folder()
{
    return QDir::currentPath() + QStringLiteral("/simulator");
}

QString simulator_tool_path(const QString &name)
{
    return simulator_folder() + QLatin1Char('/') + name;
}

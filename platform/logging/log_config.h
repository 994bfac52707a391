#ifndef PLATFORM_LOG_CONFIG_H
#define PLATFORM_LOG_CONFIG_H

#include "appenders.h"
#include "logger.h"

#include <QByteArray>
#include <QMap>
#include <QString>

#include <memory>
#include <vector>

namespace iqlog {

// What log.conf says about the root logger and the logger "File".
struct Configuration {
    Level rootLevel = Level::Debug;
    bool fileLevelSet = false; // an empty level inherits the root's
    Level fileLevel = Level::Debug;
    bool additivity = true; // "File" also writes to the root's appenders
    std::vector<std::shared_ptr<Appender>> rootAppenders;
    std::vector<std::shared_ptr<Appender>> fileAppenders;

    Level fileThreshold() const { return fileLevelSet ? fileLevel : rootLevel; }
};

// Java property text: key=value or key:value lines, "#" and "!" comments, trailing "\"
// continues a line, backslash escapes in keys and values.
QMap<QString, QString> parseProperties(const QByteArray &text);

// The configuration in `path`, or null when the file cannot be read. Relative log file
// paths resolve against the file's folder.
std::unique_ptr<Configuration> readConfiguration(const QString &path);

// Every level of "File" to stderr: the state without a readable log.conf.
std::unique_ptr<Configuration> fallbackConfiguration();

} // namespace iqlog

#endif

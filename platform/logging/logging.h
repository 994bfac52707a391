#ifndef PLATFORM_LOGGING_H
#define PLATFORM_LOGGING_H

#include <QString>
#include <QtGlobal>

// Reads the logger configuration (log.conf, property format) and replaces the current one.
// A missing or unreadable file leaves the "File" logger writing every level to stderr.
void configureLogging(const QString &confPath);

// Write UTF-8 text to the logger "File" at their level, when that level is enabled.
void logDebug(const char *text);
void logInfo(const char *text);
void logWarn(const char *text);
void logError(const char *text);
void logFatal(const char *text);

// The program-wide Qt message handler (install with qInstallMessageHandler): debug, info,
// warning, critical and fatal messages go to logDebug ... logFatal. Calls are serialised by
// one mutex; a message raised inside the logging path on the same thread goes to stderr.
void routeQtMessage(QtMsgType type, const QMessageLogContext &context, const QString &message);

#endif

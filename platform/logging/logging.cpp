/*
 * Turns plain C text and Qt's own messages into calls on the logger in iqlog. The five log
 * functions differ only in their level and meet in logAt(). routeQtMessage() looks the Qt type up
 * in kMessageRoutes and hands the message, as UTF-8, to the matching function.
 */
#include "logging.h"

#include "logger.h"

#include <QMutex>

namespace {

void logAt(iqlog::Level level, const char *text)
{
    // Null text is logged as an empty message.
    iqlog::log(level, QString::fromUtf8(text ? text : ""));
}

struct MessageRoute {
    QtMsgType type;
    void (*write)(const char *);
    iqlog::Level level;
};

// The level beside each function serves the stderr path, which bypasses that function; the two
// must agree.
const MessageRoute kMessageRoutes[] = {
    {QtDebugMsg, logDebug, iqlog::Level::Debug},      {QtInfoMsg, logInfo, iqlog::Level::Info},
    {QtWarningMsg, logWarn, iqlog::Level::Warn},      {QtCriticalMsg, logError, iqlog::Level::Error},
    {QtFatalMsg, logFatal, iqlog::Level::Fatal},
};

const MessageRoute *routeFor(QtMsgType type)
{
    for (const MessageRoute &route : kMessageRoutes) {
        if (route.type == type)
            return &route;
    }
    return nullptr;
}

// Set while this thread is inside routeQtMessage. A Qt message raised on the way (a file
// warning, a sink that warns) would otherwise wait for the handler's own mutex forever.
thread_local bool t_insideHandler = false;

} // namespace

void configureLogging(const QString &confPath)
{
    iqlog::configure(confPath);
}

void logDebug(const char *text)
{
    logAt(iqlog::Level::Debug, text);
}

void logInfo(const char *text)
{
    logAt(iqlog::Level::Info, text);
}

void logWarn(const char *text)
{
    logAt(iqlog::Level::Warn, text);
}

void logError(const char *text)
{
    logAt(iqlog::Level::Error, text);
}

void logFatal(const char *text)
{
    logAt(iqlog::Level::Fatal, text);
}

void routeQtMessage(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    // Looked up first because the stderr path needs the level as well; a type without a route is
    // dropped.
    const MessageRoute *route = routeFor(type);
    if (!route)
        return;
    if (t_insideHandler) {
        iqlog::writeToStderr(route->level, message);
        return;
    }
    t_insideHandler = true;
    {
        static QMutex handlerMutex;
        QMutexLocker lock(&handlerMutex);
        // The temporary byte array lives until the call returns, so the pointer stays valid
        // throughout.
        route->write(message.toUtf8().constData());
    }
    t_insideHandler = false;
}

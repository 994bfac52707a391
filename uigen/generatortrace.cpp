/*
 * Hands recorded calls to one process-wide sink; a relaxed atomic flag spares callers the mutex
 * while none is installed.
 */
#include "generatortrace.h"

#include <QMutex>
#include <QThread>

#include <atomic>

namespace generatortrace {

namespace {
std::atomic<bool> installed{false};
QMutex sinkMutex;
Sink &sinkRef()
{
    static Sink sink;
    return sink;
}
} // namespace

void setSink(Sink sink)
{
    QMutexLocker lock(&sinkMutex);
    installed = bool(sink);
    sinkRef() = std::move(sink);
}

bool active()
{
    return installed.load(std::memory_order_relaxed);
}

void record(const char *slot, QVariantList args)
{
    Call call{QString::fromLatin1(slot), QThread::currentThread(), std::move(args)};
    QMutexLocker lock(&sinkMutex);
    // The sink runs under the lock, so it must not call record() or setSink() itself.
    if (sinkRef())
        sinkRef()(call);
}

} // namespace generatortrace

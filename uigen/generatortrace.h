#pragma once

#include <QString>
#include <QVariant>
#include <QVariantList>

#include <functional>
#include <type_traits>

class QThread;

// A hook every generator slot and walk step calls first. It does nothing until a
// test installs a sink, which then sees each call: name, thread and arguments
// (pointers as void*).
namespace generatortrace {

struct Call
{
    QString slot;
    QThread *thread = nullptr;
    QVariantList args;
};

using Sink = std::function<void(const Call &)>;

// Installs the sink; an empty one removes it. Not while generators run.
void setSink(Sink sink);
bool active();
void record(const char *slot, QVariantList args);

template <typename T>
QVariant toVariant(const T &value)
{
    if constexpr (std::is_pointer_v<T>)
        return QVariant::fromValue(const_cast<void *>(static_cast<const void *>(value)));
    else
        return QVariant::fromValue(value);
}

template <typename... Args>
void trace(const char *slot, const Args &...args)
{
    if (active())
        record(slot, QVariantList{toVariant(args)...});
}

} // namespace generatortrace

/*
 * Reads the numbers of a document element as doubles, whatever type it was stored with. The
 * element's type word selects which of its value caches to read, and elementNumber reduces the
 * result to the first entry for callers that want a single value.
 */
#include "elementvalues.h"

#include "iqelement.h"

namespace {

enum class NumberCache { None, Unsigned, Signed, Float, Bool };

// A type word not listed here gives None, which elementEntries turns into an empty result.
NumberCache cacheOf(const QString &type)
{
    static const QMap<QString, NumberCache> kCaches = {
        {QStringLiteral("u8"), NumberCache::Unsigned},  {QStringLiteral("u16"), NumberCache::Unsigned},
        {QStringLiteral("u32"), NumberCache::Unsigned}, {QStringLiteral("s8"), NumberCache::Signed},
        {QStringLiteral("s16"), NumberCache::Signed},   {QStringLiteral("s32"), NumberCache::Signed},
        {QStringLiteral("f32"), NumberCache::Float},    {QStringLiteral("f64"), NumberCache::Float},
        {QStringLiteral("bool"), NumberCache::Bool},
    };
    return kCaches.value(type, NumberCache::None);
}

template <typename T>
QVector<double> toDoubles(const QVector<T> &values)
{
    QVector<double> out;
    out.reserve(values.size());
    // The conversion loses nothing for the integer types listed above: a double holds every 32-bit
    // integer exactly.
    for (T v : values)
        out << double(v);
    return out;
}

} // namespace

std::optional<QVector<double>> elementEntries(const IQElement *element)
{
    if (!element)
        return std::nullopt;
    const JsonAttr &attr = element->jsonAttr;
    const bool array = attr.isArray() || attr.isDynamic();
    switch (cacheOf(attr.type())) {
    case NumberCache::Unsigned:
        return array ? toDoubles(element->uintArray()) : QVector<double>{double(element->uintValue())};
    case NumberCache::Signed:
        return array ? toDoubles(element->intArray()) : QVector<double>{double(element->intValue())};
    case NumberCache::Float:
        return array ? element->doubleArray() : QVector<double>{element->doubleValue()};
    case NumberCache::Bool:
        // A bool counts as one value even when the element is marked as an array.
        return QVector<double>{element->boolValue() ? 1.0 : 0.0};
    case NumberCache::None:
        break;
    }
    return std::nullopt;
}

OptDouble elementNumber(const IQElement *element)
{
    const auto entries = elementEntries(element);
    // An array element may hold no entries, and first() must not be called on an empty vector.
    if (!entries || entries->isEmpty())
        return std::nullopt;
    return entries->first();
}

/*
 * Turns an attribute string of key='value' entries into a typed record with size, limits, flags
 * and default values. The constructor hands the string to parse, where scanEntries cuts it into
 * pairs, applyEntry sends each pair to its setter, and complete then derives what depends on the
 * whole record. Entries take effect in string order, and a default is read with the type and size
 * known at that moment, so type and size belong before it. Values that can't be read fall back to
 * neutral ones such as 0 or a 1 x 1 size. declaredValueCount uses the same scanner to get the
 * value count without filling a record.
 */
#include "jsonattr.h"
#include "jsontext.h"

#include <cjson/cJSON.h>

#include <QDebug>
#include <QHash>

#include <functional>

namespace {

// Marks a word that was not given. complete() compares the UI module fields with it, so an entry
// that literally says "unknown" counts as not set.
const QString kUnknown = QStringLiteral("unknown");

// Selects the list that receives the defaults. Other has none: it covers bool and enum, which
// applyDefault handles before its switch, and each word missing from the table in kindOfType.
enum class ValueKind { Unsigned, Signed, Floating, Text, Other };

// The match is exact and case-sensitive, so "U8" gives Other.
ValueKind kindOfType(const QString &type)
{
    static const QHash<QString, ValueKind> kinds = {
        {QStringLiteral("u8"), ValueKind::Unsigned},  {QStringLiteral("u16"), ValueKind::Unsigned},
        {QStringLiteral("u32"), ValueKind::Unsigned}, {QStringLiteral("s8"), ValueKind::Signed},
        {QStringLiteral("s16"), ValueKind::Signed},   {QStringLiteral("s32"), ValueKind::Signed},
        {QStringLiteral("f32"), ValueKind::Floating}, {QStringLiteral("f64"), ValueKind::Floating},
        {QStringLiteral("string"), ValueKind::Text},
    };
    return kinds.value(type, ValueKind::Other);
}

QString withoutBrackets(QString text)
{
    // Brackets go wherever they stand, so a nested "[[1,2],[3,4]]" is read as the flat list
    // 1,2,3,4.
    text.remove(QLatin1Char('['));
    text.remove(QLatin1Char(']'));
    return text;
}

int readInt(const QString &text)
{
    bool ok = false;
    // Base 10 is fixed: "0x10", "1.5" and numbers beyond the int range all give 0.
    const int value = text.trimmed().toInt(&ok, 10);
    return ok ? value : 0;
}

// Kept apart from readInt because the upper half of the u32 range doesn't fit an int: "3000000000"
// is valid here but would read as 0 there. A negative number gives 0.
uint readUInt(const QString &text)
{
    bool ok = false;
    const uint value = text.trimmed().toUInt(&ok, 10);
    return ok ? value : 0;
}

double readDouble(const QString &text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    return ok ? value : 0.0;
}

// Integer form of a value: brackets removed, a signed decimal, 0 when not a number.
int readIntegerValue(const QString &value)
{
    return readInt(withoutBrackets(value));
}

// The default of an integer array: `count` values, item k for k < n and the last item after that.
template <typename T>
void appendIntegerDefaults(QVector<T> &list, const QString &value, qint64 count, T (*read)(const QString &))
{
    if (value == QLatin1String("all zeros")) {
        list.insert(list.size(), int(count), T(0));
        return;
    }
    const QStringList items = JsonAttr::splitNumberList(value);
    // Leaves the list empty; complete() fills it with zeros later.
    if (items.isEmpty())
        return;
    // With "[1,2]" and a count of 4 the index stops at the last item, giving 1,2,2,2. Items beyond
    // count are ignored.
    for (qint64 k = 0; k < count; ++k)
        list.append(read(items.at(int(qMin<qint64>(k, items.size() - 1)))));
}

template <typename T>
void extendWithLast(QVector<T> &list, qint64 count)
{
    // An array without a usable default starts as zeros.
    const T fill = list.isEmpty() ? T(0) : list.last();
    // Only grows the list. A default read while the record still counted one value left a single
    // item; with 5 and a final count of 3 it becomes 5,5,5.
    while (list.size() < count)
        list.append(fill);
}

} // namespace

JsonAttr::JsonAttr() = default;

JsonAttr::JsonAttr(const cJSON *node)
    : m_type(kUnknown)
    , m_alias(kUnknown)
    , m_uiModule(kUnknown)
    , m_uiModuleParam(kUnknown)
{
    if (!node)
        return;
    // The first character of the key is dropped without looking at it. The test for an empty key
    // keeps the +1 inside the string.
    if (node->string && node->string[0] != '\0')
        m_name = iqjson::textOf(node->string + 1);
    if (cJSON_IsString(node) && node->valuestring) {
        parse(iqjson::textOf(node->valuestring));
    } else {
        qDebug() << "JsonAttr(ERROR): attribute is not a string:" << m_name;
        parse(QString());
    }
}

void JsonAttr::setSize(int rows, int columns)
{
    // Both values change or neither does. The array flag and the default lists are not recomputed,
    // since complete() runs only from parse.
    if (rows >= 1 && columns >= 1) {
        m_rows = rows;
        m_columns = columns;
        return;
    }
    qDebug() << "Incorrect size: [" << rows << " ," << columns << "]";
}

QStringList JsonAttr::splitNumberList(const QString &text)
{
    const QString bare = withoutBrackets(text);
    QStringList items;
    // One comma anywhere selects comma mode, where blanks no longer separate: "1 2, 3" gives "1 2"
    // and "3". Empty parts are dropped, so in "1,,2" the 2 becomes the second item.
    if (bare.contains(QLatin1Char(','))) {
        for (const QString &part : bare.split(QLatin1Char(','))) {
            const QString item = part.trimmed();
            if (!item.isEmpty())
                items.append(item);
        }
        return items;
    }
    // Blank-separated: runs of non-space characters.
    const int length = bare.size();
    int pos = 0;
    while (pos < length) {
        while (pos < length && bare.at(pos).isSpace())
            ++pos;
        const int start = pos;
        while (pos < length && !bare.at(pos).isSpace())
            ++pos;
        if (pos > start)
            items.append(bare.mid(start, pos - start));
    }
    return items;
}

QStringList JsonAttr::splitTextList(const QString &text)
{
    QStringList items = splitNumberList(text);
    // Comma-separated items may hold inner blanks; runs of them shrink to one, so "a   b" becomes
    // "a b".
    for (QString &item : items)
        item = item.simplified();
    return items;
}

// Entries read key='value': the key is everything before "=" without blanks, the value
// runs from the next quote to the one after it. A broken entry ends the string.
void JsonAttr::parse(const QString &attributes)
{
    scanEntries(attributes, [this](const QString &key, const QString &value) { applyEntry(key, value); });
    // Has to follow the last entry, because it relies on the final type, size, dynamic flag and UI
    // module.
    complete();
}

qint64 JsonAttr::declaredValueCount(const QString &attributes)
{
    qint64 count = 1;
    scanEntries(attributes, [&count](const QString &key, const QString &value) {
        if (key != QLatin1String("size"))
            return;
        int rows = 1, columns = 1;
        bool dynamic = false;
        // "[2,8]" gives 16. A dynamic, unreadable or too large size gives 1, as does a string
        // without a size entry. If size is repeated, the last one wins.
        count = readSize(value, rows, columns, dynamic) ? qint64(rows) * columns : 1;
    });
    return count;
}

bool JsonAttr::readSize(const QString &value, int &rows, int &columns, bool &dynamic)
{
    dynamic = value == QLatin1String("dynamic");
    if (dynamic) {
        rows = columns = 1;
        return true;
    }
    const QStringList items = splitNumberList(value);
    if (items.size() < 2)
        return false;
    // Zero, negative and unreadable dimensions become 1, so "[0,8]" is read as 1 x 8. Both outputs
    // are written even when the product turns out too large, so callers must check the result
    // before using them.
    rows = qMax(1, readInt(items.at(0)));
    columns = qMax(1, readInt(items.at(1)));
    // Counted in 64 bits: rows x columns sizes the default lists.
    return qint64(rows) * columns <= kMaxValueCount;
}

void JsonAttr::scanEntries(const QString &attributes,
                           const std::function<void(const QString &, const QString &)> &entry)
{
    const QChar quote = QLatin1Char('\'');
    const int length = attributes.size();
    int pos = 0;
    while (pos < length) {
        const int equals = attributes.indexOf(QLatin1Char('='), pos);
        if (equals < 0)
            break;
        // Text between "=" and the opening quote is ignored. The value ends at the next quote, so
        // it can hold commas and "=" but no quote.
        const int open = attributes.indexOf(quote, equals + 1);
        if (open < 0)
            break;
        const int close = attributes.indexOf(quote, open + 1);
        if (close < 0)
            break;
        QString key;
        for (int i = pos; i < equals; ++i) {
            if (!attributes.at(i).isSpace())
                key.append(attributes.at(i));
        }
        entry(key, attributes.mid(open + 1, close - open - 1));
        pos = close + 1;
        // Without this skip the comma in "type='u8', size='[1,4]'" would become part of the next
        // key, and ",size" matches nothing.
        while (pos < length
               && (attributes.at(pos).isSpace() || attributes.at(pos) == QLatin1Char(',') || attributes.at(pos) == quote))
            ++pos;
    }
}

void JsonAttr::applyEntry(const QString &key, const QString &value)
{
    using Apply = std::function<void(JsonAttr &, const QString &)>;
    // Built once and shared by all records, which is why the setters take the record as an
    // argument instead of capturing this. For hide any non-zero number counts, while ro and
    // background_image need exactly 1.
    static const QHash<QString, Apply> keys = {
        {QStringLiteral("type"),
         [](JsonAttr &a, const QString &v) {
             a.m_type = v;
             // Integer types reset the digit count, so a digit entry survives only if it comes
             // after type.
             const ValueKind kind = kindOfType(v);
             if (kind == ValueKind::Unsigned || kind == ValueKind::Signed)
                 a.digit = 0;
         }},
        {QStringLiteral("alias"),
         [](JsonAttr &a, const QString &v) {
             a.m_alias = v;
             a.m_baseAlias = v;
         }},
        {QStringLiteral("size"), [](JsonAttr &a, const QString &v) { a.applySize(v); }},
        {QStringLiteral("range"), [](JsonAttr &a, const QString &v) { a.applyRange(v); }},
        {QStringLiteral("digit"), [](JsonAttr &a, const QString &v) { a.applyDigit(v); }},
        {QStringLiteral("dynamic"),
         [](JsonAttr &a, const QString &v) {
             // Zero also clears a dynamic flag set by an earlier size='dynamic'; the later entry
             // decides.
             a.dynamicMode = readIntegerValue(v);
             a.m_dynamic = a.dynamicMode > 0;
         }},
        {QStringLiteral("hide"), [](JsonAttr &a, const QString &v) { a.hide = readIntegerValue(v) != 0; }},
        {QStringLiteral("ro"), [](JsonAttr &a, const QString &v) { a.readOnly = readIntegerValue(v) == 1; }},
        {QStringLiteral("background_image"),
         [](JsonAttr &a, const QString &v) { a.backgroundImage = readIntegerValue(v) == 1; }},
        {QStringLiteral("ui_module"), [](JsonAttr &a, const QString &v) { a.m_uiModule = v; }},
        {QStringLiteral("ui_module_param"), [](JsonAttr &a, const QString &v) { a.m_uiModuleParam = v; }},
        {QStringLiteral("enum_def"), [](JsonAttr &a, const QString &v) { a.enumDef = v; }},
        {QStringLiteral("default"), [](JsonAttr &a, const QString &v) { a.applyDefault(v); }},
        {QStringLiteral("order"), [](JsonAttr &a, const QString &v) { a.order = v; }},
        {QStringLiteral("notes"), [](JsonAttr &a, const QString &v) { a.notes = v; }},
        {QStringLiteral("ref"), [](JsonAttr &a, const QString &v) { a.ref = v; }},
        {QStringLiteral("data_x"), [](JsonAttr &a, const QString &v) { a.applyDataX(v); }},
    };
    const auto entry = keys.constFind(key);
    // Unknown keys are skipped silently.
    if (entry != keys.constEnd())
        entry.value()(*this, value);
}

void JsonAttr::applySize(const QString &value)
{
    int rows = 1, columns = 1;
    bool dynamic = false;
    if (readSize(value, rows, columns, dynamic)) {
        // A valid fixed size does not clear a dynamic flag set earlier. Only the failure path
        // below does, and only for a bracketed value.
        if (dynamic)
            m_dynamic = true;
        m_rows = rows;
        m_columns = columns;
        return;
    }
    qDebug() << "JsonAttr(ERROR): parser size error:" << value;
    if (value.startsWith(QLatin1Char('[')))
        m_dynamic = false;
    m_rows = 1;
    m_columns = 1;
}

void JsonAttr::applyRange(const QString &value)
{
    const QStringList items = splitNumberList(value);
    // Items after the second are ignored, and a bound that isn't a number becomes 0. The order of
    // the two bounds is not checked.
    if (items.size() >= 2) {
        m_minimum = float(readDouble(items.at(0)));
        m_maximum = float(readDouble(items.at(1)));
        return;
    }
    qDebug() << "JsonAttr(ERROR): parser range error:" << value;
    m_minimum = 0;
    m_maximum = 1;
}

void JsonAttr::applyDigit(const QString &value)
{
    digit = readIntegerValue(value);
    if (digit < 0) {
        qDebug() << "JsonAttr(ERROR): parser digit error:" << value;
        digit = 0;
    }
}

void JsonAttr::applyDataX(const QString &value)
{
    // All or nothing: one bad item empties the list, so "1,2,x" leaves no values rather than two.
    dataX.clear();
    const QStringList items = splitNumberList(value);
    if (items.isEmpty()) {
        qDebug() << "JsonAttr(ERROR): parser data_x error:" << value;
        return;
    }
    for (const QString &item : items) {
        bool ok = false;
        const double number = item.toDouble(&ok);
        if (!ok) {
            qDebug() << "JsonAttr(ERROR): parser data_x error:" << item;
            dataX.clear();
            return;
        }
        dataX.append(number);
    }
}

// Read with the type and size the record holds at this point of the string.
void JsonAttr::applyDefault(const QString &value)
{
    const qint64 count = valueCount();
    if (m_type == QLatin1String("bool")) {
        // Only numbers count: "1" gives true, while a word reads as 0 and gives false.
        m_defaultBool = readIntegerValue(value) != 0;
        return;
    }
    if (m_type == QLatin1String("enum")) {
        // Keeps the first item only, or an empty string when there is none.
        m_defaultEnum = splitTextList(value).value(0);
        return;
    }
    switch (kindOfType(m_type)) {
    case ValueKind::Text:
        // A single text is stored as written: brackets, commas and blanks stay part of it, so "a,
        // b" is one string.
        if (count == 1) {
            m_defaultString = value;
            m_defaultStrings.append(value);
        } else {
            QStringList items = splitTextList(value);
            // Cut first, then padded with the last item: "a,b" with a count of 3 gives a,b,b.
            if (items.size() > count)
                items = items.mid(0, int(count));
            // With no item at all the array starts as empty strings.
            const QString fill = items.isEmpty() ? QString() : items.last();
            while (items.size() < count)
                items.append(fill);
            m_defaultStrings = items;
        }
        return;
    case ValueKind::Unsigned:
        // A single value is not split, so "[7]" gives 7 but "1 2" is not a number and gives 0.
        if (count == 1)
            m_defaultUInts.append(readUInt(withoutBrackets(value)));
        else
            appendIntegerDefaults<uint>(m_defaultUInts, value, count, readUInt);
        return;
    case ValueKind::Signed:
        if (count == 1)
            m_defaultInts.append(readInt(withoutBrackets(value)));
        else
            appendIntegerDefaults<int>(m_defaultInts, value, count, readInt);
        return;
    case ValueKind::Floating:
        if (count == 1) {
            m_defaultDoubles.append(readDouble(withoutBrackets(value)));
        } else if (value == QLatin1String("all zeros")) {
            m_defaultDoubles.insert(m_defaultDoubles.size(), int(count), 0.0);
        } else {
            // Every item, even beyond count.
            for (const QString &item : splitNumberList(value))
                m_defaultDoubles.append(readDouble(item));
        }
        return;
    case ValueKind::Other:
        return;
    }
}

void JsonAttr::complete()
{
    const ValueKind kind = kindOfType(m_type);
    // Leaves the array flag untouched for types without a default list, whatever their size.
    if (kind == ValueKind::Other)
        return;
    const qint64 count = valueCount();
    // More than one value makes an array. A dynamic record with a single value counts as one only
    // if neither UI module field was set.
    m_array = count > 1 || (m_dynamic && m_uiModule == kUnknown && m_uiModuleParam == kUnknown);
    // Dynamic records keep just the defaults that were read; padding applies to fixed sizes.
    if (m_dynamic || count <= 1)
        return;
    switch (kind) {
    case ValueKind::Unsigned:
        extendWithLast(m_defaultUInts, count);
        break;
    case ValueKind::Signed:
        extendWithLast(m_defaultInts, count);
        break;
    case ValueKind::Floating:
        // Floating defaults are not padded when read, so this step does it: "1.5,2" with a count
        // of 4 becomes 1.5,2,2,2.
        extendWithLast(m_defaultDoubles, count);
        break;
    case ValueKind::Text:
        // Sized when the default was read; without any item the array starts as empty strings.
        if (m_defaultStrings.isEmpty()) {
            while (m_defaultStrings.size() < count)
                m_defaultStrings.append(QString());
        }
        break;
    case ValueKind::Other:
        break;
    }
}

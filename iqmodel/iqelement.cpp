/*
 * Keeps one typed value in step between a node of a shared cJSON tree and cached Qt members, with
 * its shape held in jsonAttr. The type name in jsonAttr picks the cache member, while the JSON
 * type of the node decides whether a scalar, a flat list or rows are written. The plain setters
 * fill the cache and then the node; setValueFromJson changes the tree first and then refills the
 * cache through reloadValue. The writeShaped overloads put a new array in place of the node, so a
 * node pointer fetched earlier is dead afterwards.
 */
#include "iqelement.h"

#include "cjson_utils.h"

#include <QDebug>

#include <cjson/cJSON.h>

#include <cmath>
#include <cstring>
#include <utility>

namespace {

bool isUnsignedType(const QString &t)
{
    return t == QLatin1String("u8") || t == QLatin1String("u16") || t == QLatin1String("u32");
}
bool isSignedType(const QString &t)
{
    return t == QLatin1String("s8") || t == QLatin1String("s16") || t == QLatin1String("s32");
}
bool isFloatType(const QString &t) { return t == QLatin1String("f32") || t == QLatin1String("f64"); }

// Unsigned values are read from the double view so that values of 2^31 and
// above survive a reload; the integer view saturates at 2147483647.
uint unsignedOf(const cJSON *n)
{
    const double d = n->valuedouble;
    // NaN has to be caught before the conversion, because turning NaN or a value out of range into
    // an unsigned integer is undefined. So -5 gives 0, 3000000000.7 gives 3000000000, and 5e9
    // gives 4294967295.
    if (std::isnan(d) || d <= 0.0)
        return 0;
    if (d >= 4294967295.0)
        return 4294967295u;
    return uint(std::trunc(d));
}

// Lets the generic loader in reloadValue choose the view of a number by the cache's element type.
// There is no general definition, so a new element type needs its own specialization.
template <typename T>
T numberOf(const cJSON *n);
template <>
int numberOf<int>(const cJSON *n)
{
    return n->valueint;
}
template <>
uint numberOf<uint>(const cJSON *n)
{
    return unsignedOf(n);
}
template <>
double numberOf<double>(const cJSON *n)
{
    return n->valuedouble;
}

// A null node or one that is not a number is left alone, so a setter cannot change the JSON type
// of a node. cJSON_SetNumberValue updates the integer and the double view together, with the
// integer view saturating.
void setNumber(cJSON *n, double v)
{
    if (n && cJSON_IsNumber(n))
        cJSON_SetNumberValue(n, v);
}

void setText(cJSON *n, const QString &text)
{
    if (n && cJSON_IsString(n)) {
        const QByteArray bytes = iqjson::bytesOf(text);
        cJSON_SetValuestring(n, bytes.constData());
    }
}

// Calls fn for every leaf of a node: a row counts item by item.
template <typename Fn>
void forEachLeaf(cJSON *node, int topLimit, Fn fn)
{
    int top = 0;
    for (cJSON *item = node->child; item && top < topLimit; item = item->next, ++top) {
        if (cJSON_IsArray(item)) {
            for (cJSON *leaf = item->child; leaf; leaf = leaf->next)
                fn(leaf);
        } else {
            fn(item);
        }
    }
}

// Writes n values into an array node, keeping rows when the node holds rows;
// a flat node is brought to exactly n items (removed from the front, or
// appended with makeFiller()).
template <typename Setter, typename Filler>
void writeArrayNode(cJSON *node, int n, Setter set, Filler makeFiller)
{
    if (!node || !cJSON_IsArray(node))
        return;
    // The first item alone decides between rows and a flat list; an empty array has no first item
    // and is treated as flat.
    cJSON *first = cJSON_GetArrayItem(node, 0);
    if (first && cJSON_IsArray(first)) {
        int k = 0;
        // The row layout is fixed here: surplus values are dropped and surplus leaves keep their
        // content. Writing 7, 8, 9 into [[1,2],[3,4]] gives [[7,8],[9,4]].
        for (cJSON *row = node->child; row && k < n; row = row->next) {
            if (cJSON_IsArray(row)) {
                for (cJSON *leaf = row->child; leaf && k < n; leaf = leaf->next)
                    set(leaf, k++);
            } else {
                set(row, k++);
            }
        }
        return;
    }
    int size = cJSON_GetArraySize(node);
    // Which items go does not matter for the numbers, since the loop below rewrites the ones that
    // stay, and taking the head of a linked list needs no walk. With n = 2, [1,2,3] first becomes
    // [2,3] and then receives both new values.
    while (size > n) {
        cJSON_DeleteItemFromArray(node, 0);
        --size;
    }
    while (size < n) {
        cJSON_AddItemToArray(node, makeFiller());
        ++size;
    }
    int k = 0;
    for (cJSON *item = node->child; item && k < n; item = item->next)
        set(item, k++);
}

} // namespace

// With a tree at hand the declared default is written into it at once, replacing the value the
// node held. Without a root the default is not applied to the cache either.
IQElement::IQElement(const QString &path, const JsonAttr &attr, cJSON *root, IQNodeRegistry *reg)
    : IQObject(path, attr, root, reg)
{
    if (root)
        writeDefault();
}

// Points at the same tree and registry as the other object but writes no default, so the document
// keeps its current value. The cached values are not taken over; copyCacheFrom does that.
IQElement::IQElement(const IQObject &other)
    : IQObject(other.fullPath, other.jsonAttr, other.jsonRoot, other.registry)
{
}

void IQElement::writeDefault()
{
    const QString t = jsonAttr.type();
    if (t == QLatin1String("string")) {
        if (jsonAttr.isArray() && jsonAttr.uiModuleParam() == QLatin1String("unknown")) {
            // The list setter leaves the size at 1 x n; a declared shape stays.
            const int rows = jsonAttr.size(0);
            // Both dimensions must be read before the setter runs. A fixed 2 x 3 list with six
            // defaults becomes 1 x 6 inside setStringList and is put back to 2 x 3 afterwards.
            const int columns = jsonAttr.size(1);
            setStringList(jsonAttr.defaultStrings());
            if (!jsonAttr.isDynamic())
                jsonAttr.setSize(rows, columns);
        }
        else
            setStringValue(jsonAttr.defaultString());
    } else if (isUnsignedType(t)) {
        // Scalars take this way too: writeNumberArray stores the first default when the node is a
        // plain number.
        setUIntArray(jsonAttr.defaultUInts());
    } else if (isSignedType(t)) {
        setIntArray(jsonAttr.defaultInts());
    } else if (isFloatType(t)) {
        setDoubleArray(jsonAttr.defaultDoubles());
    } else if (t == QLatin1String("enum")) {
        setStringValue(jsonAttr.defaultEnum());
    } else if (t == QLatin1String("bool")) {
        setBoolValue(jsonAttr.defaultBool());
    }
}

// Copies values only; path, attributes and the JSON tree of this element stay as they are.
void IQElement::copyCacheFrom(const IQElement &o)
{
    boolVal = o.boolVal;
    stringVal = o.stringVal;
    stringListVal = o.stringListVal;
    intVal = o.intVal;
    uintVal = o.uintVal;
    doubleVal = o.doubleVal;
    intArrayVal = o.intArrayVal;
    uintArrayVal = o.uintArrayVal;
    doubleArrayVal = o.doubleArrayVal;
}

void IQElement::setBoolValue(bool value)
{
    boolVal = value;
    setNumber(jsonNode(), value ? 1.0 : 0.0);
}

void IQElement::setIntValue(int value)
{
    intVal = value;
    setNumber(jsonNode(), double(value));
}

void IQElement::setUIntValue(uint value)
{
    uintVal = value;
    setNumber(jsonNode(), double(value));
}

void IQElement::setDoubleValue(double value)
{
    doubleVal = value;
    setNumber(jsonNode(), value);
}

void IQElement::setStringValue(const QString &value)
{
    stringVal = value;
    setText(jsonNode(), value);
}

template <typename T>
void IQElement::writeNumberArray(const QVector<T> &values, T &single, QVector<T> &cache)
{
    cJSON *node = jsonNode();
    // A number node takes the first value and leaves the list cache alone: {7, 8} stores 7 in the
    // node and in the single value. An empty list changes nothing here.
    if (node && cJSON_IsNumber(node)) {
        if (!values.isEmpty()) {
            single = values.first();
            setNumber(node, double(single));
        }
        return;
    }
    // Reached for a missing node as well, in which case the list lives in the cache alone. Unlike
    // setStringList, this does not touch the size in jsonAttr.
    cache = values;
    writeArrayNode(
        node, values.size(), [&](cJSON *item, int k) { setNumber(item, double(values.at(k))); },
        [] { return cJSON_CreateNumber(0); });
}

void IQElement::setIntArray(const QVector<int> &values) { writeNumberArray(values, intVal, intArrayVal); }

void IQElement::setUIntArray(const QVector<uint> &values) { writeNumberArray(values, uintVal, uintArrayVal); }

void IQElement::setDoubleArray(const QVector<double> &values)
{
    writeNumberArray(values, doubleVal, doubleArrayVal);
}

void IQElement::setStringList(const QStringList &values)
{
    stringListVal = values;
    if (values.size() == 1)
        stringVal = values.first();
    writeArrayNode(
        jsonNode(), values.size(), [&](cJSON *item, int k) { setText(item, values.at(k)); },
        [] { return cJSON_CreateString(""); });
    jsonAttr.setSize(1, values.size());
}

namespace {

// Looks through nested arrays, so [[1],[{}]] gives false and an empty array gives true. Arrays
// with objects go through the patch instead, which keeps the order and spelling of members already
// in the tree.
bool holdsNoObject(const cJSON *array)
{
    for (const cJSON *item = array->child; item; item = item->next)
        if (cJSON_IsObject(item) || (cJSON_IsArray(item) && !holdsNoObject(item)))
            return false;
    return true;
}

// Gives the array node copies of the value's items: for arrays without objects that is what
// applying the patch between the two gives, without one operation per item (a board answer
// can hold hundreds of thousands of values). The node itself stays where it is.
bool takeItems(cJSON *node, const cJSON *value)
{
    cJSON *copy = cJSON_Duplicate(value, 1);
    if (!copy)
        return false;
    // cJSON items link to each other but not to their array, so exchanging the head pointer moves
    // the whole list. The copy then owns the old items and frees them, which ends the life of any
    // pointer to them.
    std::swap(node->child, copy->child);
    cJSON_Delete(copy);
    return true;
}

} // namespace

// Modifies the caller's value when the array has a fixed size, but does not take ownership of it.
void IQElement::setValueFromJson(cJSON *value)
{
    cJSON *node = jsonNode();
    if (!node || !value)
        return;
    if (cJSON_IsArray(node) && !jsonAttr.isDynamic() && cJSON_IsArray(value)) {
        const int m = cJSON_GetArraySize(node);
        int size = cJSON_GetArraySize(value);
        // A short value is filled with copies of its last item: four items in the node and [1,2]
        // given make [1,2,2,2]. An empty value has nothing to repeat and stays empty.
        if (size < m && size > 0) {
            cJSON *last = cJSON_GetArrayItem(value, size - 1);
            while (size < m) {
                cJSON_AddItemToArray(value, cJSON_Duplicate(last, 1));
                ++size;
            }
        }
        // Index m is the first surplus item each time, so the leading m items survive.
        while (size > m) {
            cJSON_DeleteItemFromArray(value, m);
            --size;
        }
    }
    // If the copy cannot be made, takeItems returns false with the node unchanged and the patch
    // below is tried.
    if (cJSON_IsArray(node) && cJSON_IsArray(value) && holdsNoObject(value) && takeItems(node, value)) {
        reloadValue();
        return;
    }
    cJSON *patch = cJSONUtils_GeneratePatchesNoSort(node, value);
    if (!patch)
        return;
    // The generator writes paths relative to the node, but the patch is applied from the root, so
    // each one gets the element's path in front: "/3" turns into fullPath + "/3", and an empty
    // path, meaning the whole node, into fullPath.
    for (cJSON *op = patch->child; op; op = op->next) {
        cJSON *path = cJSON_GetObjectItemCaseSensitive(op, "path");
        if (!path || !cJSON_IsString(path))
            continue;
        QString rel = iqjson::textOf(path->valuestring);
        QString abs;
        if (rel.isEmpty())
            abs = fullPath;
        else if (rel.startsWith(QLatin1Char('/')))
            abs = fullPath + rel;
        else
            abs = fullPath + QLatin1Char('/') + rel;
        const QByteArray bytes = iqjson::bytesOf(abs);
        // Frees the old path item, so `path` must not be used after this; `rel` holds its own
        // text.
        cJSON_ReplaceItemInObjectCaseSensitive(op, "path", cJSON_CreateString(bytes.constData()));
    }
    const int code = cJSONUtils_ApplyPatches(jsonRoot, patch);
    if (code != 0) {
        qDebug() << fullPath;
        qDebug() << "Apply patch failed, code=" << code;
    } else {
        // The cache is refreshed only once every operation has been applied.
        reloadValue();
    }
    cJSON_Delete(patch);
}

bool IQElement::followsDocumentSize() const
{
    return jsonAttr.isDynamic() && jsonAttr.uiModule() == QLatin1String("unknown")
        && jsonAttr.uiModuleParam() == QLatin1String("unknown");
}

// Refills the cache from the tree and writes nothing back. If the node is missing, the cached
// values stay as they were.
void IQElement::reloadValue()
{
    cJSON *node = jsonNode();
    if (!node)
        return;
    const QString t = jsonAttr.type();
    const bool isArrayNode = cJSON_IsArray(node);
    const int n = isArrayNode ? cJSON_GetArraySize(node) : 0;
    const int rows = jsonAttr.size(0);
    const int columns = jsonAttr.size(1);
    // Keeps a fixed-size element from reading more top-level items than its declared shape has
    // room for, or than the node holds.
    const int limit = std::min(rows * columns, n);

    if (t == QLatin1String("bool")) {
        boolVal = node->valueint != 0;
        return;
    }
    if (t == QLatin1String("enum")) {
        stringVal = iqjson::text(node);
        return;
    }
    if (t == QLatin1String("string")) {
        if (followsDocumentSize()) {
            stringListVal.clear();
            if (isArrayNode)
                forEachLeaf(node, n, [&](cJSON *leaf) { stringListVal.append(iqjson::text(leaf)); });
            jsonAttr.setSize(1, n);
        } else if (jsonAttr.isArray()) {
            stringListVal.clear();
            if (isArrayNode)
                forEachLeaf(node, limit, [&](cJSON *leaf) { stringListVal.append(iqjson::text(leaf)); });
            else
                stringListVal.append(iqjson::text(node));
        } else {
            stringVal = iqjson::text(isArrayNode ? cJSON_GetArrayItem(node, 0) : node);
        }
        return;
    }

    // `single` supplies the element type as well as the target; the reference has to be stripped
    // from it before it can select a numberOf specialization.
    auto load = [&](auto &single, auto &cache) {
        using T = std::decay_t<decltype(single)>;
        if (followsDocumentSize()) {
            cache.clear();
            if (isArrayNode)
                forEachLeaf(node, n, [&](cJSON *leaf) { cache.append(numberOf<T>(leaf)); });
            const int mode = jsonAttr.dynamicMode;
            if (mode == 1 || mode == 2) {
                const int fixed = mode == 1 ? rows : columns;
                // One dimension stays and the other follows the item count. With 12 items, mode 1
                // and 3 rows give 3 x 4, and mode 2 with 3 columns gives 4 x 3; 10 items do not
                // divide by 3 and fall back to 1 x 10. The check for a positive size also prevents
                // a division by zero.
                if (fixed > 0 && n % fixed == 0) {
                    if (mode == 1)
                        jsonAttr.setSize(rows, n / rows);
                    else
                        jsonAttr.setSize(n / columns, columns);
                } else {
                    qDebug() << "(" << fullPath << ")Size mismatch: IQ(" << n << ") != Module"
                             << "(" << rows * columns << ")";
                    jsonAttr.setSize(1, n);
                }
            }
        } else if (jsonAttr.isArray()) {
            cache.clear();
            if (isArrayNode)
                forEachLeaf(node, limit, [&](cJSON *leaf) { cache.append(numberOf<T>(leaf)); });
            else
                cache.append(numberOf<T>(node));
        } else {
            cJSON *src = isArrayNode ? cJSON_GetArrayItem(node, 0) : node;
            // An empty array has no first item, so the single value keeps what it had.
            if (src)
                single = numberOf<T>(src);
        }
    };

    if (isUnsignedType(t))
        load(uintVal, uintArrayVal);
    else if (isSignedType(t))
        load(intVal, intArrayVal);
    else if (isFloatType(t))
        load(doubleVal, doubleArrayVal);
    else
        qDebug() << "Unknown type: " << t;
}

// Builds the complete array before the old node is touched. The caller must pass at least one
// column, as the row split divides by it. Rows are produced only if the old node held rows: five
// items at two columns then give rows of 2, 2 and 1.
bool IQElement::rebuildNode(int count, int columns, const std::function<cJSON *(int)> &makeItem)
{
    cJSON *node = jsonNode();
    if (!node)
        return false;
    const int cut = fullPath.lastIndexOf(QLatin1Char('/'));
    cJSON *parent = iqjson::pointer(jsonRoot, cut > 0 ? fullPath.left(cut) : QStringLiteral("/"));
    if (!parent)
        return false;
    // The outer array test is needed because cJSON_GetArrayItem would also return the first member
    // of an object.
    const bool heldRows = cJSON_IsArray(node) && cJSON_IsArray(cJSON_GetArrayItem(node, 0));
    cJSON *array = cJSON_CreateArray();
    cJSON *row = nullptr;
    for (int k = 0; k < count; ++k) {
        if (!heldRows) {
            cJSON_AddItemToArray(array, makeItem(k));
            continue;
        }
        if (k % columns == 0) {
            row = cJSON_CreateArray();
            cJSON_AddItemToArray(array, row);
        }
        cJSON_AddItemToArray(row, makeItem(k));
    }
    // cJSON_ReplaceItemViaPointer does not copy the name, and a member without one could no longer
    // be found by its path. The buffer comes from cJSON_malloc because cJSON_Delete will release
    // it. Array elements have no name and skip this.
    if (node->string) {
        // The replacement carries the member name; the replaced node frees its own.
        const size_t length = std::strlen(node->string) + 1;
        array->string = static_cast<char *>(cJSON_malloc(length));
        std::memcpy(array->string, node->string, length);
    }
    // On success the old node is freed and the parent owns the array; on failure the array still
    // belongs to this function.
    if (!cJSON_ReplaceItemViaPointer(parent, node, array)) {
        cJSON_Delete(array);
        return false;
    }
    return true;
}

template <typename T>
bool IQElement::writeShapedNumbers(int rows, int columns, QVector<T> values, QVector<T> &cache, T &single)
{
    if (!jsonAttr.isArray() || rows < 1 || columns < 1)
        return false;
    // The product is formed in 64 bits because 65536 x 65536 would overflow an int and could slip
    // past the limit.
    const qint64 count = qint64(rows) * columns;
    if (count > JsonAttr::kMaxValueCount)
        return false;
    // Missing values become zero: {1, 2, 3} for 2 x 2 is stored as 1, 2, 3, 0. The list is a
    // by-value parameter, so the caller's copy is not padded.
    if (values.size() < count)
        values.resize(int(count));
    if (!rebuildNode(values.size(), columns, [&](int k) { return cJSON_CreateNumber(double(values.at(k))); }))
        return false;
    // Cache and shape change only after the tree has accepted the array, so a failure leaves all
    // three as they were. At least one value exists here, which first() requires.
    cache = values;
    single = values.first();
    jsonAttr.setSize(rows, columns);
    return true;
}

bool IQElement::writeShaped(int rows, int columns, const QVector<int> &values)
{
    // The type test comes first, so an element of another number family returns false with nothing
    // changed.
    return isSignedType(jsonAttr.type()) && writeShapedNumbers(rows, columns, values, intArrayVal, intVal);
}

bool IQElement::writeShaped(int rows, int columns, const QVector<uint> &values)
{
    return isUnsignedType(jsonAttr.type()) && writeShapedNumbers(rows, columns, values, uintArrayVal, uintVal);
}

bool IQElement::writeShaped(int rows, int columns, const QVector<double> &values)
{
    return isFloatType(jsonAttr.type()) && writeShapedNumbers(rows, columns, values, doubleArrayVal, doubleVal);
}

bool IQElement::writeShaped(int rows, int columns, const QStringList &values)
{
    if (jsonAttr.type() != QLatin1String("string") || !jsonAttr.isArray() || rows < 1 || columns < 1)
        return false;
    const qint64 count = qint64(rows) * columns;
    if (count > JsonAttr::kMaxValueCount)
        return false;
    QStringList padded = values;
    while (padded.size() < count)
        padded.append(QString());
    const bool written = rebuildNode(padded.size(), columns, [&](int k) {
        const QByteArray bytes = iqjson::bytesOf(padded.at(k));
        return cJSON_CreateString(bytes.constData());
    });
    if (!written)
        return false;
    stringListVal = padded;
    stringVal = padded.first();
    jsonAttr.setSize(rows, columns);
    return true;
}

// Changes the cached list and the shape but leaves the JSON node alone.
bool IQElement::resize(int rows, int columns)
{
    if (!jsonAttr.isArray()) {
        qDebug() << "This element is not an array!";
        return false;
    }
    const QString t = jsonAttr.type();
    const qint64 count64 = qint64(rows) * qint64(columns);
    // A product that is not positive, or that reaches 16777216, counts as zero and empties a
    // numeric cache: 4096 x 4096 does so, 4096 x 4095 does not.
    const int count = count64 > 0 && count64 < (1 << 24) ? int(count64) : 0;
    if (isUnsignedType(t)) {
        uintArrayVal.resize(count);
    } else if (isSignedType(t)) {
        intArrayVal.resize(count);
    } else if (isFloatType(t)) {
        doubleArrayVal.resize(count);
    } else if (t == QLatin1String("string")) {
        // Strings are adjusted by the difference between the old and new shape, not by the list's
        // actual length. Going from 2 x 3 to 2 x 2 drops the last two texts; the empty check
        // covers a list shorter than its declared shape.
        const int m = jsonAttr.size(0) * jsonAttr.size(1);
        if (m > count) {
            for (int k = 0; k < m - count && !stringListVal.isEmpty(); ++k)
                stringListVal.removeLast();
        } else {
            for (int k = 0; k < count - m; ++k)
                stringListVal.append(QString());
        }
    } else {
        // Other types have no list to resize; they report success and keep their declared shape.
        return true;
    }
    jsonAttr.setSize(rows, columns);
    return true;
}

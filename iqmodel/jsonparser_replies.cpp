// Board answers into the model. Every answer is checked whole before the
// first change: a handler "prepares" a change (validating and converting the
// value) and the change is committed only when everything fits.
#include "jsonparser.h"

#include <QDebug>
#include <QVector>

#include <cjson/cJSON.h>

#include <climits>
#include <cmath>
#include <functional>
#include <memory>

namespace {

using Commit = std::function<void()>;
// Validates value for node; on success sets commit to the change.
using Prepare = bool (*)(IQObject *node, cJSON *value, Commit &commit);

bool refuse(const IQObject *node)
{
    qDebug() << "Value does not fit the type" << node->jsonAttr.type() << "of:" << node->fullPath;
    return false;
}

// ---------------------------------------------------------------- items

// The leaves of an array value, rows read item by item, at most limit.
// False when an item is neither a value nor a row of values.
bool collectLeaves(cJSON *array, int limit, QVector<cJSON *> &out)
{
    // The limit is tested in both loops, so reading can stop inside a row: with limit 4,
    // [[1,2,3],[4,5]] gives 1, 2, 3, 4. Items past the limit are not looked at, whatever their
    // kind.
    for (cJSON *item = array->child; item && out.size() < limit; item = item->next) {
        if (cJSON_IsObject(item))
            return false;
        if (!cJSON_IsArray(item)) {
            out.append(item);
            continue;
        }
        for (cJSON *leaf = item->child; leaf && out.size() < limit; leaf = leaf->next) {
            if (cJSON_IsArray(leaf) || cJSON_IsObject(leaf))
                return false;
            out.append(leaf);
        }
    }
    return true;
}

enum class Shape { Dynamic, Array, Scalar };

// The dynamic flag is tested first, so it wins when an attribute is both dynamic and an array.
Shape shapeOf(const JsonAttr &attr)
{
    if (attr.isDynamic())
        return Shape::Dynamic;
    return attr.isArray() ? Shape::Array : Shape::Scalar;
}

// The items the element takes from value. A dynamic element takes all of
// them (none from an empty array); an array element at most its declared
// size; a scalar the first. A non-array value is one item.
bool itemsFor(const JsonAttr &attr, cJSON *value, QVector<cJSON *> &items)
{
    const Shape shape = shapeOf(attr);
    if (!cJSON_IsArray(value)) {
        items.append(value);
        return true;
    }
    const int limit = shape == Shape::Dynamic ? INT_MAX
        : shape == Shape::Array              ? attr.size(0) * attr.size(1)
                                             : 1;
    if (!collectLeaves(value, limit, items))
        return false;
    // Array and scalar elements refuse a value without items. The scalar commit in prepareElement
    // depends on this, since it calls values.first().
    return shape == Shape::Dynamic || !items.isEmpty();
}

// ---------------------------------------------------------------- classes

// How each value class reads one item and hands values to the element.
struct StringClass
{
    using Value = QString;
    using List = QStringList;
    static bool read(const cJSON *item, QString &out)
    {
        if (!cJSON_IsString(item) || !item->valuestring)
            return false;
        out = iqjson::textOf(item->valuestring);
        return true;
    }
    static void setOne(IQElement *e, const QString &v) { e->setStringValue(v); }
    static void setAll(IQElement *e, const QStringList &v) { e->setStringList(v); }
    // prepareElement reads this to decide whether a dynamic commit must follow setAll with
    // setSize(1, count); for texts it does not.
    static constexpr bool setsItsOwnSize = true;
};

struct UnsignedClass
{
    using Value = uint;
    using List = QVector<uint>;
    // Read from the double view: the integer view saturates at 2^31 - 1.
    static bool read(const cJSON *item, uint &out)
    {
        if (!cJSON_IsNumber(item))
            return false;
        const double d = item->valuedouble;
        // Written as a negated range so that NaN is refused as well. The bound is the largest
        // 32-bit value: 3.9 becomes 3, 4294967295 passes, -1 is refused.
        if (!(d >= 0.0 && d <= 4294967295.0))
            return false;
        out = uint(std::trunc(d));
        return true;
    }
    static void setOne(IQElement *e, uint v) { e->setUIntValue(v); }
    static void setAll(IQElement *e, const QVector<uint> &v) { e->setUIntArray(v); }
    static constexpr bool setsItsOwnSize = false;
};

struct SignedClass
{
    using Value = int;
    using List = QVector<int>;
    static bool read(const cJSON *item, int &out)
    {
        if (!cJSON_IsNumber(item))
            return false;
        // cJSON has already converted the number: the fraction is cut off, so -2.7 gives -2, and
        // values beyond the int range are held at its nearest end.
        out = item->valueint;
        return true;
    }
    static void setOne(IQElement *e, int v) { e->setIntValue(v); }
    static void setAll(IQElement *e, const QVector<int> &v) { e->setIntArray(v); }
    static constexpr bool setsItsOwnSize = false;
};

struct DoubleClass
{
    using Value = double;
    using List = QVector<double>;
    static bool read(const cJSON *item, double &out)
    {
        if (!cJSON_IsNumber(item))
            return false;
        out = item->valuedouble;
        return true;
    }
    static void setOne(IQElement *e, double v) { e->setDoubleValue(v); }
    static void setAll(IQElement *e, const QVector<double> &v) { e->setDoubleArray(v); }
    static constexpr bool setsItsOwnSize = false;
};

// Selects the items by the element's shape, converts all of them and only then builds the commit,
// so one unreadable item refuses the whole value with the element untouched. The commit owns
// copies of the converted values and does not refer to the JSON any more.
template <typename Class>
bool prepareElement(IQObject *node, cJSON *value, Commit &commit)
{
    auto *element = qobject_cast<IQElement *>(node);
    QVector<cJSON *> items;
    if (!element || !itemsFor(node->jsonAttr, value, items))
        return refuse(node);
    typename Class::List values;
    for (const cJSON *item : items) {
        typename Class::Value v;
        if (!Class::read(item, v))
            return refuse(node);
        values.append(v);
    }
    switch (shapeOf(node->jsonAttr)) {
    case Shape::Dynamic:
        // A dynamic element becomes one row as long as the new list: five numbers give 1 x 5. For
        // an empty list setSize is called with 0 columns, which it refuses.
        commit = [element, values] {
            Class::setAll(element, values);
            if (!Class::setsItsOwnSize)
                element->jsonAttr.setSize(1, values.size());
        };
        break;
    case Shape::Array:
        commit = [element, values] {
            // The size is taken before setAll and put back after it, so a 2 x 3 element given four
            // values still reports 2 x 3.
            const int rows = element->jsonAttr.size(0);
            const int columns = element->jsonAttr.size(1);
            Class::setAll(element, values);
            element->jsonAttr.setSize(rows, columns); // the declared size stays
        };
        break;
    case Shape::Scalar:
        commit = [element, values] { Class::setOne(element, values.first()); };
        break;
    }
    return true;
}

bool prepareBool(IQObject *node, cJSON *value, Commit &commit)
{
    auto *element = qobject_cast<IQElement *>(node);
    if (!element || !(cJSON_IsNumber(value) || cJSON_IsBool(value)))
        return refuse(node);
    // A number counts by its int view: 2 is on, 0 is off, and so is 0.5, whose int view is 0.
    const bool on = cJSON_IsTrue(value) || (cJSON_IsNumber(value) && value->valueint != 0);
    commit = [element, on] { element->setBoolValue(on); };
    return true;
}

bool prepareEnum(IQObject *node, cJSON *value, Commit &commit)
{
    auto *element = qobject_cast<IQElement *>(node);
    QString text;
    // An enum is handed over as its text; a number is refused, and so is an array, as no item
    // selection takes place here.
    if (!element || !StringClass::read(value, text))
        return refuse(node);
    commit = [element, text] { element->setStringValue(text); };
    return true;
}

bool prepareStruct(IQObject *node, cJSON *value, Commit &commit)
{
    auto *group = qobject_cast<IQGroup *>(node);
    if (!group || !cJSON_IsObject(value))
        return refuse(node);
    // Unlike the element commits, this one holds a raw pointer into the parsed answer, so it has
    // to run before the caller's JsonDocument goes away; the same holds for prepareStructList.
    // Only the kind of the value is checked here, not its members.
    commit = [group, value] { group->updateFromJson(value); };
    return true;
}

// An empty array is accepted: the list then has no item.
bool prepareStructList(IQObject *node, cJSON *value, Commit &commit)
{
    auto *array = qobject_cast<IQGroupArray *>(node);
    if (!array || !cJSON_IsArray(value))
        return refuse(node);
    commit = [array, value] { array->updateFromJson(value); };
    return true;
}

// Ties a type word to its validation. leaf tells single elements from groups, so that
// getJsonParamForNoGroupParam can shut out nested structs and lists.
struct TypeHandler
{
    const char *type;
    Prepare prepare;
    bool leaf;
};

const TypeHandler kTypeHandlers[] = {
    {"struct", prepareStruct, false},
    {"struct_list", prepareStructList, false},
    {"bool", prepareBool, true},
    {"enum", prepareEnum, true},
    {"string", prepareElement<StringClass>, true},
    {"u32", prepareElement<UnsignedClass>, true},
    {"u16", prepareElement<UnsignedClass>, true},
    {"u8", prepareElement<UnsignedClass>, true},
    {"s32", prepareElement<SignedClass>, true},
    {"s16", prepareElement<SignedClass>, true},
    {"s8", prepareElement<SignedClass>, true},
    {"f32", prepareElement<DoubleClass>, true},
    {"f64", prepareElement<DoubleClass>, true},
};

const TypeHandler *handlerFor(const QString &type, bool leavesOnly)
{
    for (const TypeHandler &h : kTypeHandlers)
        if (type == QLatin1String(h.type) && (h.leaf || !leavesOnly))
            return &h;
    return nullptr;
}

struct JsonDeleter
{
    void operator()(cJSON *node) const { cJSON_Delete(node); }
};
using JsonDocument = std::unique_ptr<cJSON, JsonDeleter>;

} // namespace

// Parses the answer and leads from its text to the model node. parsed is set as soon as the text
// parses, also when a later check returns null, so the caller must take ownership of it before
// looking at the result; value points into the same tree and lives no longer than it does.
IQObject *JsonParser::answerTarget(const QString &answer, cJSON *&parsed, cJSON *&value)
{
    parsed = nullptr;
    value = nullptr;
    if (answer.isEmpty()) {
        qDebug() << "Get Json string is empty!";
        return nullptr;
    }
    iqjson::Parsed whole = iqjson::parse(answer);
    if (whole.refused()) {
        qDebug().noquote() << whole.refusal().describe(QStringLiteral("Board answer"));
        return nullptr;
    }
    parsed = whole.take();
    // Only the first item of the array is used. The cJSON type tests accept null, so a missing
    // step falls through to the path error below.
    cJSON *first = cJSON_IsArray(parsed) ? parsed->child : nullptr;
    cJSON *path = cJSON_IsObject(first) ? cJSON_GetObjectItemCaseSensitive(first, "path") : nullptr;
    if (!cJSON_IsString(path) || !path->valuestring) {
        qDebug() << "Can not find object in Json string: path.";
        return nullptr;
    }
    value = cJSON_GetObjectItemCaseSensitive(first, "value");
    if (!value) {
        qDebug() << "Can not find object in Json string: value.";
        return nullptr;
    }
    const QString target = iqjson::textOf(path->valuestring);
    IQObject *node = document->GetObject(target);
    if (!node) {
        qDebug() << "Can not find object: " << target;
        return nullptr;
    }
    // The lookup result counts only if the node's own path equals the requested one, character for
    // character; otherwise the value could go to a different node.
    if (node->fullPath != target) {
        qDebug() << "pObject->fullPath(" << node->fullPath << ") != target(" << target << ")";
        return nullptr;
    }
    return node;
}

bool JsonParser::getJsonParam(const QString &answer)
{
    cJSON *parsed = nullptr;
    cJSON *value = nullptr;
    IQObject *node = answerTarget(answer, parsed, value);
    // Declared before the null check so the tree is freed on every return, and it outlives
    // commit(), which for groups reads from value.
    const JsonDocument owner(parsed);
    if (!node)
        return false;
    const TypeHandler *handler = handlerFor(node->jsonAttr.type(), false);
    if (!handler) {
        qDebug() << "Unknown type: " << node->jsonAttr.type();
        return false;
    }
    Commit commit;
    if (!handler->prepare(node, value, commit))
        return false;
    commit();
    return true;
}

bool JsonParser::getJsonParamForNoGroupParam(const QString &answer)
{
    cJSON *parsed = nullptr;
    cJSON *value = nullptr;
    IQObject *node = answerTarget(answer, parsed, value);
    const JsonDocument owner(parsed);
    if (!node)
        return false;
    if (!cJSON_IsObject(value) || !value->child) {
        qDebug() << "Can not find any child node.";
        return false;
    }
    auto *group = qobject_cast<IQGroup *>(node);
    if (!node->isGroupKind() || !group) {
        qDebug() << "This function only support struct input.";
        return false;
    }

    // First every member is checked; a null commit marks an unknown type,
    // which stops the second pass where it stands.
    struct Change
    {
        IQElement *leaf;
        Commit commit;
    };
    QVector<Change> changes;
    // Members the group has no element for are skipped without a log line. A value that does not
    // fit returns from this pass, when no leaf has been changed yet.
    for (cJSON *member = value->child; member; member = member->next) {
        IQElement *leaf = group->getElement(iqjson::textOf(member->string));
        if (!leaf)
            continue;
        Change change{leaf, Commit()};
        if (const TypeHandler *handler = handlerFor(leaf->jsonAttr.type(), true))
            if (!handler->prepare(leaf, member, change.commit))
                return false;
        changes.append(change);
    }
    for (const Change &change : changes) {
        // Changes are made in member order. If the second of three members has an unknown type,
        // the first is already set, the third is not, and the result is false.
        if (!change.commit) {
            qDebug() << "Unknown type: " << change.leaf->jsonAttr.type();
            return false;
        }
        change.commit();
    }
    return true;
}

// Typed value access by path: every member looks the node up, checks it in a
// fixed order (lookup, array flag, count, type word, size) and only then reads
// the element's cache or calls its setter.
#include "iqgroupfilter.h"

#include <QDebug>
#include <QVector>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The type words a member accepts.
struct TypeClass
{
    // Unfilled slots hold nullptr and may stand at any position, as accepts steps over them one by
    // one.
    const char *words[3];
    bool accepts(const QString &type) const
    {
        // Without the null test an unfilled slot would compare as an empty Latin-1 string, and a
        // node with an empty type word would be accepted.
        for (const char *w : words)
            if (w && type == QLatin1String(w))
                return true;
        return false;
    }
};

const TypeClass kBoolTypes{{"bool", nullptr, nullptr}};
const TypeClass kUnsignedTypes{{"u8", "u16", "u32"}};
const TypeClass kSignedTypes{{"s8", "s16", "s32"}};
const TypeClass kFloatTypes{{"f32", "f64", nullptr}};
// Scalar text members take an enum node as well as a string one, while the list members use
// kStringTypes and so refuse enum.
const TypeClass kTextTypes{{"string", "enum", nullptr}};
const TypeClass kStringTypes{{"string", nullptr, nullptr}};

// Width of each integer type word, for cutting written values to the node.
struct IntegerWidth
{
    const char *type;
    int bits;
    bool isSigned;
};
// Widths must stay below 64, since cutToNodeWidth shifts a 64-bit one by them.
const IntegerWidth kIntegerWidths[] = {
    {"u8", 8, false}, {"u16", 16, false}, {"u32", 32, false},
    {"s8", 8, true},  {"s16", 16, true},  {"s32", 32, true},
};

// Cuts a value to the width of the node's type word and extends it back.
qint64 cutToNodeWidth(const QString &type, qint64 value)
{
    for (const IntegerWidth &w : kIntegerWidths) {
        if (type != QLatin1String(w.type))
            continue;
        // The shift runs on quint64 so that a width of 32 is well defined. For u8, 300 becomes 300
        // & 255 = 44. For s8, 200 stays 200 in low, its top bit is set, and filling the bits above
        // the mask turns it into -56.
        const quint64 mask = (quint64(1) << w.bits) - 1;
        const quint64 low = quint64(value) & mask;
        if (w.isSigned && (low >> (w.bits - 1)) != 0)
            return qint64(low | ~mask);
        return qint64(low);
    }
    // A type word outside the table lets the value through uncut. The callers cut only after their
    // type test, which admits just the words listed in the table.
    return value;
}

// How the count a caller passes meets the node's declared size.
enum class SizePolicy { Smaller, Bigger, CalibSize };

struct SizePolicyRule
{
    SizePolicy policy;
    const char *line;
    // When true, the size lines are printed for dynamic nodes too; otherwise a dynamic node may
    // differ from its declared size without a log line.
    bool logsForDynamic;
};
const SizePolicyRule kSizePolicies[] = {
    {SizePolicy::Smaller, "Use the smaller one", false},
    {SizePolicy::Bigger, "Use the bigger one", false},
    {SizePolicy::CalibSize, "Use the calib size", true},
};

// The product of both dimensions, because callers pass flat buffers: a node of 2 by 3 has a
// declared size of 6.
int declaredSize(const IQObject *node)
{
    return node->jsonAttr.size(0) * node->jsonAttr.size(1);
}

// Number of values to read or write; logs the size lines on a difference.
int applySizePolicy(const IQObject *node, int count, SizePolicy policy)
{
    const int declared = declaredSize(node);
    // Stays null for a policy without a row, and a size difference dereferences it below, so a new
    // SizePolicy enumerator needs a row in kSizePolicies.
    const SizePolicyRule *rule = nullptr;
    for (const SizePolicyRule &r : kSizePolicies)
        if (r.policy == policy)
            rule = &r;
    if (count != declared && (rule->logsForDynamic || !node->jsonAttr.isDynamic())) {
        qDebug() << "JsonIQ size (" << declared << ") != CalibData size (" << count << ")";
        qDebug() << rule->line;
    }
    // With 4 declared and 6 passed, Smaller gives 4 while Bigger and CalibSize give 6. With 4
    // declared and 2 passed, Bigger gives 4 and the other two give 2. Under Bigger the result can
    // therefore exceed the caller's buffer.
    switch (policy) {
    case SizePolicy::Smaller:
        return std::min(declared, count);
    case SizePolicy::Bigger:
        return std::max(declared, count);
    case SizePolicy::CalibSize:
        break;
    }
    return count;
}

// Lookup: a companion "_len" path has no node of its own and fails silently.
IQObject *lookup(const IQGroupFilter &doc, const QString &path)
{
    IQObject *node = doc.GetObject(path);
    if (!node && !iqjson::containsLen(path))
        qDebug() << "Can not find member: " << path;
    return node;
}

bool checkArray(const IQObject *node, const QString &path)
{
    if (node->jsonAttr.isArray())
        return true;
    qDebug() << "This element is not a array: " << path;
    return false;
}

// Returns false in every case, so a bool member can log and fail in a single return statement.
bool refuseArguments(const char *member, const QString &path, const char *what, qint64 value)
{
    qDebug().nospace() << member << " " << what << " " << value << ": " << path;
    return false;
}

// The element behind a node whose type word the member accepts. Groups never
// pass: their type words are in no class, so they get the member's type line.
IQElement *acceptedLeaf(IQObject *node, const char *member, const TypeClass &types)
{
    const QString type = node->jsonAttr.type();
    if (!types.accepts(type) || !node->isElementKind()) {
        qDebug().nospace() << member << " not support type: " << type;
        return nullptr;
    }
    // The cast yields null without a log line if the object is not an IQElement; callers treat
    // that like a refused type.
    return qobject_cast<IQElement *>(node);
}

// Lookup and type test of the scalar members.
IQElement *scalarLeaf(const IQGroupFilter &doc, const QString &path, const void *value, const char *member,
                      const TypeClass &types)
{
    IQObject *node = lookup(doc, path);
    if (!node)
        return nullptr;
    // Tested after the lookup, so an unknown path is reported as such even when the buffer is
    // missing too.
    if (!value) {
        refuseArguments(member, path, "has no value buffer, size", 0);
        return nullptr;
    }
    return acceptedLeaf(node, member, types);
}

// Array members up to the type test; count < 0 or a missing buffer fail.
struct ArrayCall
{
    // Kept beside element because applySizePolicy works on the node, while values are read and
    // written through element.
    IQObject *node = nullptr;
    IQElement *element = nullptr;
    // Starts as true, so the early returns in arrayCall report failure without setting anything.
    bool failed = true;
    bool empty = false; // a reader asked for no value
};

ArrayCall arrayCall(const IQGroupFilter &doc, const QString &path, const void *buffer, int count, const char *member,
                    const TypeClass &types, bool isReader)
{
    ArrayCall call;
    call.node = lookup(doc, path);
    if (!call.node || !checkArray(call.node, path))
        return call;
    // A null buffer is allowed with a count of 0, as no value would be read from or written to it.
    if (count < 0 || (count > 0 && !buffer)) {
        refuseArguments(member, path, "refuses count", count);
        return call;
    }
    // Leaves before the type test, so a request for no values succeeds on an array of any type.
    // The element stays null here, which is why readers must test empty before they use it.
    // Writers go on with a count of 0.
    if (isReader && count == 0) {
        call.failed = false;
        call.empty = true;
        return call;
    }
    call.element = acceptedLeaf(call.node, member, types);
    call.failed = call.element == nullptr;
    return call;
}

double roundToDigit(double value, int digit)
{
    // Rounds by printing with a fixed number of decimals and parsing the text again: 1.23456 with
    // digit 2 becomes "1.23" and then 1.23. A negative digit means six decimals, which also strips
    // the noise of a float such as 0.1f widened to double.
    return QString::number(value, 'f', digit < 0 ? 6 : digit).toDouble();
}

// Rounds count caller values into out; refuses values that are not finite
// (the file would get "null", read back as 0).
template <typename Float>
bool roundValues(const Float *values, int count, int digit, const char *member, const QString &path,
                 QVector<double> &out)
{
    // On a refusal out already holds the values before the bad index. Callers must drop it and
    // return before their setter, so the node keeps its old content as a whole.
    for (int k = 0; k < count; ++k) {
        const double v = double(values[k]);
        if (!std::isfinite(v)) {
            qDebug().nospace() << member << " refuses a value that is not a finite number at index " << k
                               << ": " << path;
            return false;
        }
        out.append(roundToDigit(v, digit));
    }
    return true;
}

// Shared by the float and double array writers; the policy alone decides how a buffer of another
// length than the node is handled.
template <typename Float>
bool writeFloats(IQGroupFilter &doc, const QString &path, const Float *values, int count, const char *member,
                 SizePolicy policy)
{
    const ArrayCall call = arrayCall(doc, path, values, count, member, kFloatTypes, false);
    if (call.failed)
        return false;
    const int n = applySizePolicy(call.node, count, policy);
    QVector<double> rounded;
    rounded.reserve(n);
    // Limited to count because under Bigger n may be larger than the caller's buffer. With 4
    // declared and 2 passed, two values are rounded here and positions 2 and 3 come from the node.
    if (!roundValues(values, std::min(n, count), call.element->jsonAttr.digit, member, path, rounded))
        return false;
    // Positions beyond the caller's values keep what the node holds.
    const QVector<double> held = n > count ? call.element->doubleArray() : QVector<double>();
    // Runs only when n exceeds count. Held values are taken over without rounding, and positions
    // the node does not hold either are filled with 0.0.
    for (int k = count; k < n; ++k)
        rounded.append(k < held.size() ? held.at(k) : 0.0);
    call.element->setDoubleArray(rounded);
    return true;
}

} // namespace

// ---------------------------------------------------------------- scalars

bool IQGroupFilter::ReadBoolValueFromJsonIQ(const QString &path, bool *value)
{
    // The caller's variable is written only on success, so after false it still has its former
    // content.
    IQElement *e = scalarLeaf(*this, path, value, "ReadBoolValueFromJsonIQ", kBoolTypes);
    if (!e)
        return false;
    *value = e->boolValue();
    return true;
}

bool IQGroupFilter::readUIntValue(const QString &path, const IntegerBuffer &value)
{
    // The buffer brings its own store function, called with the pointer and an index; a scalar is
    // handled as index 0.
    IQElement *e = scalarLeaf(*this, path, value.out, "ReadUIntValueFromJsonIQ", kUnsignedTypes);
    if (!e)
        return false;
    value.store(value.out, 0, qint64(e->uintValue()));
    return true;
}

// The node's value is a double and is narrowed to float here, so digits beyond float precision are
// lost.
bool IQGroupFilter::ReadFloatValueFromJsonIQ(const QString &path, float *value)
{
    IQElement *e = scalarLeaf(*this, path, value, "ReadFloatValueFromJsonIQ", kFloatTypes);
    if (!e)
        return false;
    *value = float(e->doubleValue());
    return true;
}

// The capacity counts the terminating zero byte. A text that does not fit is shortened and the
// call still returns true.
bool IQGroupFilter::ReadStringValueFromJsonIQ(const QString &path, char *text, int capacity)
{
    const char *member = "ReadStringValueFromJsonIQ";
    IQObject *node = lookup(*this, path);
    if (!node)
        return false;
    if (!text || capacity < 1)
        return refuseArguments(member, path, "refuses capacity", capacity);
    IQElement *e = acceptedLeaf(node, member, kTextTypes);
    if (!e)
        return false;
    const QByteArray bytes = e->stringValue().toUtf8();
    // One byte stays free for the terminator, so a capacity of 1 gives an empty text. For "aé",
    // three bytes long, a capacity of 3 gives cut = 2; byte 2 is a continuation byte, cut drops to
    // 1, and the result is "a" rather than half a character.
    int cut = std::min(int(bytes.size()), capacity - 1);
    // Never end inside a UTF-8 sequence: back up to its lead byte.
    while (cut > 0 && cut < bytes.size() && (uchar(bytes.at(cut)) & 0xC0) == 0x80)
        --cut;
    memcpy(text, bytes.constData(), size_t(cut));
    text[cut] = '\0';
    return true;
}

// Hands out the whole text without a length limit. The address of a reference is not null, so the
// buffer test in scalarLeaf passes.
bool IQGroupFilter::ReadStringValueFromJsonIQ(const QString &path, QString &text)
{
    IQElement *e = scalarLeaf(*this, path, &text, "ReadStringValueFromJsonIQ", kTextTypes);
    if (!e)
        return false;
    text = e->stringValue();
    return true;
}

bool IQGroupFilter::WriteBoolValueToJsonIQ(const QString &path, const bool *value)
{
    IQElement *e = scalarLeaf(*this, path, value, "WriteBoolValueToJsonIQ", kBoolTypes);
    if (!e)
        return false;
    e->setBoolValue(*value);
    return true;
}

// A value too large for the node is cut, not refused, and the call still returns true: 65537
// written to a u16 node is stored as 1.
bool IQGroupFilter::writeUIntValue(const QString &path, const IntegerBuffer &value)
{
    IQElement *e = scalarLeaf(*this, path, value.in, "WriteUIntValueToJsonIQ", kUnsignedTypes);
    if (!e)
        return false;
    // Every unsigned width goes through the unsigned cache, so uintValue() follows.
    e->setUIntValue(uint(cutToNodeWidth(e->jsonAttr.type(), value.load(value.in, 0))));
    return true;
}

bool IQGroupFilter::WriteFloatValueToJsonIQ(const QString &path, const float *value)
{
    const char *member = "WriteFloatValueToJsonIQ";
    IQElement *e = scalarLeaf(*this, path, value, member, kFloatTypes);
    if (!e)
        return false;
    // A scalar goes through roundValues as an array of one, which gives it the same finite test
    // and rounding as the array writers. After success the vector holds exactly one value, so
    // first() is valid.
    QVector<double> rounded;
    if (!roundValues(value, 1, e->jsonAttr.digit, member, path, rounded))
        return false;
    e->setDoubleValue(rounded.first());
    return true;
}

bool IQGroupFilter::WriteStringValueToJsonIQ(const QString &path, const QString &value)
{
    IQElement *e = scalarLeaf(*this, path, &value, "WriteStringValueToJsonIQ", kTextTypes);
    if (!e)
        return false;
    e->setStringValue(value);
    return true;
}

// ---------------------------------------------------------------- arrays

int IQGroupFilter::readIntegerArray(const QString &path, const IntegerBuffer &values, int count, bool unsignedClass)
{
    // The flag picks the name used in log lines and, below, the accepted type words and the cache
    // that is read.
    const char *member = unsignedClass ? "ReadUIntArrayFromJsonIQ" : "ReadIntArrayFromJsonIQ";
    const ArrayCall call =
        arrayCall(*this, path, values.out, count, member, unsignedClass ? kUnsignedTypes : kSignedTypes, true);
    if (call.failed)
        return -1;
    if (call.empty)
        return 0;
    if (unsignedClass) {
        const QVector<uint> held = call.element->uintArray();
        // In this branch an empty cache is a failure and gives -1, whereas the signed branch below
        // returns 0 for it.
        if (held.isEmpty()) {
            qDebug() << "This element is not a array: " << path;
            return -1;
        }
        // Bounded by the caller's count, the declared size and the values really held. With 10
        // asked, 8 declared and 5 held, 5 are stored and the rest of the buffer is left alone.
        const int n = std::min(applySizePolicy(call.node, count, SizePolicy::Smaller), int(held.size()));
        for (int k = 0; k < n; ++k)
            values.store(values.out, k, qint64(held.at(k)));
        return n;
    }
    const QVector<int> held = call.element->intArray();
    const int n = std::min(applySizePolicy(call.node, count, SizePolicy::Smaller), int(held.size()));
    for (int k = 0; k < n; ++k)
        values.store(values.out, k, qint64(held.at(k)));
    return n;
}

// Uses the same return values as readIntegerArray: the number copied, 0 for an empty request, -1
// on failure.
int IQGroupFilter::ReadFloatArrayFromJsonIQ(const QString &path, float *values, int count)
{
    const ArrayCall call = arrayCall(*this, path, values, count, "ReadFloatArrayFromJsonIQ", kFloatTypes, true);
    if (call.failed)
        return -1;
    if (call.empty)
        return 0;
    const QVector<double> held = call.element->doubleArray();
    const int n = std::min(applySizePolicy(call.node, count, SizePolicy::Smaller), int(held.size()));
    for (int k = 0; k < n; ++k)
        values[k] = float(held.at(k));
    return n;
}

// Appends to the list without clearing it, so the caller must pass an empty one to get only the
// node's texts. The result does not tell how many were added; fewer than count is still a success.
bool IQGroupFilter::ReadStringListFromJsonIQ(const QString &path, QStringList &values, int count)
{
    const ArrayCall call = arrayCall(*this, path, &values, count, "ReadStringListFromJsonIQ", kStringTypes, true);
    if (call.failed)
        return false;
    if (call.empty)
        return true;
    const QStringList held = call.element->stringList();
    const int n = std::min(applySizePolicy(call.node, count, SizePolicy::Smaller), int(held.size()));
    for (int k = 0; k < n; ++k)
        values.append(held.at(k));
    return true;
}

bool IQGroupFilter::writeIntegerArray(const QString &path, const IntegerBuffer &values, int count,
                                      bool unsignedClass)
{
    const char *member = unsignedClass ? "WriteUIntArrayToJsonIQ" : "WriteIntArrayToJsonIQ";
    const ArrayCall call =
        arrayCall(*this, path, values.in, count, member, unsignedClass ? kUnsignedTypes : kSignedTypes, false);
    if (call.failed)
        return false;
    // Surplus caller values are dropped, but a short buffer is not padded: with 4 declared and 2
    // passed, the setter gets two values. A count of 0 therefore hands it an empty vector.
    const int n = applySizePolicy(call.node, count, SizePolicy::Smaller);
    // The width comes from the node's type word, not from the caller's integer type.
    const QString type = call.element->jsonAttr.type();
    if (unsignedClass) {
        QVector<uint> out(n);
        for (int k = 0; k < n; ++k)
            out[k] = uint(cutToNodeWidth(type, values.load(values.in, k)));
        call.element->setUIntArray(out);
    } else {
        QVector<int> out(n);
        for (int k = 0; k < n; ++k)
            out[k] = int(cutToNodeWidth(type, values.load(values.in, k)));
        call.element->setIntArray(out);
    }
    return true;
}

bool IQGroupFilter::WriteFloatArrayToJsonIQ(const QString &path, const float *values, int count)
{
    return writeFloats(*this, path, values, count, "WriteFloatArrayToJsonIQ", SizePolicy::Smaller);
}

// Unlike the plain writer this keeps the node's tail when the buffer is short, and writes all
// values when it is longer than the declared size.
bool IQGroupFilter::WriteFloatArrayToJsonIQExpand(const QString &path, const float *values, int count)
{
    return writeFloats(*this, path, values, count, "WriteFloatArrayToJsonIQExpand", SizePolicy::Bigger);
}

// Doubles are rounded to the node's digit just as floats are, so the extra precision of the caller
// does not reach the node.
bool IQGroupFilter::WriteDoubleArrayToJsonIQ(const QString &path, const double *values, int count)
{
    return writeFloats(*this, path, values, count, "WriteDoubleArrayToJsonIQ", SizePolicy::Smaller);
}

bool IQGroupFilter::WriteStringListToJsonIQ(const QString &path, const QStringList &values, int count)
{
    const char *member = "WriteStringListToJsonIQ";
    const ArrayCall call = arrayCall(*this, path, &values, count, member, kStringTypes, false);
    if (call.failed)
        return false;
    // mid() would quietly return a shorter list for such a count, so the mismatch is refused
    // before anything is written.
    if (count > values.size())
        return refuseArguments(member, path, "refuses a count above the list size, count", count);
    // Under CalibSize n equals count; the call serves to log a size difference, and the declared
    // size does not limit the list.
    const int n = applySizePolicy(call.node, count, SizePolicy::CalibSize);
    call.element->setStringList(values.mid(0, n));
    return true;
}

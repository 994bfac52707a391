#include "cjson_utils.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

enum class NameMatch { Exact, ExactThenIgnoreCase };

const char *memberName(const cJSON *item)
{
    return item->string ? item->string : "";
}

unsigned char asciiLower(unsigned char c)
{
    // Only ASCII letters fold; bytes >= 0x80 (Latin-1 letters) compare exactly.
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

int compareIgnoreAsciiCase(const char *a, const char *b)
{
    const auto *pa = reinterpret_cast<const unsigned char *>(a);
    const auto *pb = reinterpret_cast<const unsigned char *>(b);
    for (;; ++pa, ++pb) {
        const unsigned char ca = asciiLower(*pa);
        const unsigned char cb = asciiLower(*pb);
        if (ca != cb)
            return ca < cb ? -1 : 1;
        if (ca == 0)
            return 0;
    }
}

// Case-insensitive order, ties broken by the exact bytes, so "a" and "A" stay distinct keys.
int compareMemberNames(const char *a, const char *b)
{
    const int folded = compareIgnoreAsciiCase(a, b);
    if (folded != 0)
        return folded;
    return std::strcmp(a, b);
}

cJSON *findMember(const cJSON *object, const std::string &name, NameMatch match)
{
    for (cJSON *child = object->child; child; child = child->next) {
        if (name == memberName(child))
            return child;
    }
    if (match == NameMatch::ExactThenIgnoreCase) {
        for (cJSON *child = object->child; child; child = child->next) {
            if (compareIgnoreAsciiCase(name.c_str(), memberName(child)) == 0)
                return child;
        }
    }
    return nullptr;
}

enum class IndexParse { Ok, Malformed, TooLarge };

// Decimal digits only, no sign and no leading zero.
IndexParse parseArrayIndex(const std::string &segment, std::size_t &index)
{
    if (segment.empty() || (segment.size() > 1 && segment[0] == '0'))
        return IndexParse::Malformed;
    std::size_t value = 0;
    for (const char c : segment) {
        if (c < '0' || c > '9')
            return IndexParse::Malformed;
        const std::size_t digit = static_cast<std::size_t>(c - '0');
        if (value > (SIZE_MAX - digit) / 10)
            return IndexParse::TooLarge;
        value = value * 10 + digit;
    }
    index = value;
    return IndexParse::Ok;
}

cJSON *arrayItemAt(const cJSON *array, std::size_t index)
{
    cJSON *item = array->child;
    for (; item && index > 0; --index)
        item = item->next;
    return item;
}

// Decodes one reference token starting at `p` (just after its '/'); leaves `p` on the
// next '/' or the terminating NUL. False on a '~' not followed by '0' or '1'.
bool decodeSegment(const char *&p, std::string &segment)
{
    segment.clear();
    for (; *p && *p != '/'; ++p) {
        if (*p == '~') {
            if (p[1] == '0')
                segment += '~';
            else if (p[1] == '1')
                segment += '/';
            else
                return false;
            ++p;
        } else {
            segment += *p;
        }
    }
    return true;
}

bool isWellFormedPointer(const char *pointer)
{
    if (*pointer == '\0')
        return true;
    if (*pointer != '/')
        return false;
    std::string segment;
    const char *p = pointer;
    while (*p == '/') {
        ++p;
        if (!decodeSegment(p, segment))
            return false;
    }
    return true;
}

cJSON *childFor(const cJSON *container, const std::string &segment, NameMatch match)
{
    if (cJSON_IsObject(container))
        return findMember(container, segment, match);
    if (cJSON_IsArray(container)) {
        std::size_t index = 0;
        if (parseArrayIndex(segment, index) != IndexParse::Ok)
            return nullptr;
        return arrayItemAt(container, index);
    }
    return nullptr;
}

// Walks `length` bytes of `pointer` (a prefix of a whole pointer) from `root`.
cJSON *resolvePointer(cJSON *root, const char *pointer, std::size_t length, NameMatch match)
{
    const std::string text(pointer, length);
    if (text.empty())
        return root;
    if (text[0] != '/')
        return nullptr;
    std::string segment;
    const char *p = text.c_str();
    cJSON *current = root;
    while (*p == '/') {
        ++p;
        if (!decodeSegment(p, segment))
            return nullptr;
        current = childFor(current, segment, match);
        if (!current)
            return nullptr;
    }
    return current;
}

// A deep copy with no member name, ready to be linked anywhere.
cJSON *detachedCopy(const cJSON *value)
{
    cJSON *copy = cJSON_Duplicate(value, 1);
    if (!copy)
        return nullptr;
    if (copy->string && !(copy->type & cJSON_StringIsConst))
        cJSON_free(copy->string);
    copy->string = nullptr;
    copy->type &= ~cJSON_StringIsConst;
    return copy;
}

// Gives `target` the content of `replacement` while keeping the node itself, its
// member name and its siblings, so pointers held by the caller stay valid.
void overwriteInPlace(cJSON *target, cJSON *replacement)
{
    if (!(target->type & cJSON_IsReference)) {
        if (target->child)
            cJSON_Delete(target->child);
        if (target->valuestring)
            cJSON_free(target->valuestring);
    }
    const int keptFlags = target->type & cJSON_StringIsConst;
    target->child = replacement->child;
    target->valuestring = replacement->valuestring;
    target->valueint = replacement->valueint;
    target->valuedouble = replacement->valuedouble;
    target->type = (replacement->type & ~(cJSON_StringIsConst | cJSON_IsReference)) | keptFlags;
    replacement->child = nullptr;
    replacement->valuestring = nullptr;
    cJSON_Delete(replacement);
}

enum class PatchOp { Add, Remove, Replace };

// Links `item` in front of `next`, an element of `array`. cJSON keeps the last element in
// the first element's `prev`, which stays true here. (The library's own insert refuses
// middle positions in the packaged version.)
void insertBefore(cJSON *array, cJSON *next, cJSON *item)
{
    item->next = next;
    item->prev = next->prev;
    if (next == array->child)
        array->child = item;
    else
        next->prev->next = item;
    next->prev = item;
}

// Where the previous op left off in an array, so that a run of ops over consecutive
// indices (what the generator emits) walks each list once instead of once per op. It is
// valid only straight after an op on that same array: every other op clears it, so it
// never points into a list that was freed or changed meanwhile.
struct ArrayCursor {
    const cJSON *array = nullptr;
    std::size_t index = 0;
    cJSON *item = nullptr;

    void clear() { *this = ArrayCursor(); }
    void set(const cJSON *a, std::size_t i, cJSON *it)
    {
        array = a;
        index = i;
        item = it;
    }
};

// Walks to `index`. Returns the item there, or null with `atEnd` telling whether `index`
// is exactly the size of the array.
cJSON *walkTo(const cJSON *array, std::size_t index, const ArrayCursor &cursor, bool &atEnd)
{
    cJSON *item = array->child;
    std::size_t position = 0;
    if (cursor.array == array && cursor.item && cursor.index <= index) {
        item = cursor.item;
        position = cursor.index;
    }
    while (item && position < index) {
        item = item->next;
        ++position;
    }
    atEnd = !item && position == index;
    return item;
}

// `previous` is where the op before this one left off; `cursor` receives where this one does.
int applyToArray(cJSON *array, const std::string &segment, PatchOp op, const cJSON *value,
                 const ArrayCursor &previous, ArrayCursor &cursor)
{
    const bool append = segment == "-";
    std::size_t index = 0;
    if (!append) {
        switch (parseArrayIndex(segment, index)) {
        case IndexParse::Malformed:
            return CJSONUTILS_PATCH_BAD_INDEX;
        case IndexParse::TooLarge:
            return CJSONUTILS_PATCH_INDEX_PAST_END;
        case IndexParse::Ok:
            break;
        }
    } else if (op != PatchOp::Add) {
        return CJSONUTILS_PATCH_INDEX_PAST_END;
    }

    bool atEnd = append;
    cJSON *item = append ? nullptr : walkTo(array, index, previous, atEnd);
    if (!item && !(op == PatchOp::Add && atEnd))
        return CJSONUTILS_PATCH_INDEX_PAST_END;

    if (op == PatchOp::Remove) {
        // The element before the removed one keeps its index.
        const bool hasPrevious = index > 0 && item != array->child;
        cJSON *before = hasPrevious ? item->prev : nullptr;
        cJSON_Delete(cJSON_DetachItemViaPointer(array, item));
        if (before)
            cursor.set(array, index - 1, before);
        return CJSONUTILS_PATCH_OK;
    }
    cJSON *copy = detachedCopy(value);
    if (!copy)
        return CJSONUTILS_PATCH_NO_MEMORY;
    if (op == PatchOp::Replace) {
        cJSON_ReplaceItemViaPointer(array, item, copy);
    } else if (item) {
        insertBefore(array, item, copy);
    } else if (!cJSON_AddItemToArray(array, copy)) {
        cJSON_Delete(copy);
        return CJSONUTILS_PATCH_NO_MEMORY;
    }
    // An append through "-" does not know its index; it leaves no cursor.
    if (!append)
        cursor.set(array, index, copy);
    return CJSONUTILS_PATCH_OK;
}

int applyToObject(cJSON *object, const std::string &segment, PatchOp op, const cJSON *value, NameMatch match)
{
    cJSON *existing = findMember(object, segment, match);
    if (op == PatchOp::Remove) {
        if (!existing)
            return CJSONUTILS_PATCH_NO_TARGET;
        cJSON_Delete(cJSON_DetachItemViaPointer(object, existing));
        return CJSONUTILS_PATCH_OK;
    }
    if (!existing && op == PatchOp::Replace)
        return CJSONUTILS_PATCH_NO_TARGET;
    cJSON *copy = detachedCopy(value);
    if (!copy)
        return CJSONUTILS_PATCH_NO_MEMORY;
    if (existing) {
        // Same position, and the name as the document spells it.
        overwriteInPlace(existing, copy);
        return CJSONUTILS_PATCH_OK;
    }
    if (!cJSON_AddItemToObject(object, segment.c_str(), copy)) {
        cJSON_Delete(copy);
        return CJSONUTILS_PATCH_NO_MEMORY;
    }
    return CJSONUTILS_PATCH_OK;
}

int applyOne(cJSON *object, const cJSON *operation, NameMatch match, ArrayCursor &cursor)
{
    // Only an op on an array may leave a cursor behind.
    const ArrayCursor previous = cursor;
    cursor.clear();
    const cJSON *path = cJSON_GetObjectItemCaseSensitive(operation, "path");
    if (!cJSON_IsString(path) || !path->valuestring)
        return CJSONUTILS_PATCH_BAD_PATH;
    const cJSON *opItem = cJSON_GetObjectItemCaseSensitive(operation, "op");
    if (!cJSON_IsString(opItem) || !opItem->valuestring)
        return CJSONUTILS_PATCH_BAD_OP;
    PatchOp op;
    if (std::strcmp(opItem->valuestring, "add") == 0)
        op = PatchOp::Add;
    else if (std::strcmp(opItem->valuestring, "remove") == 0)
        op = PatchOp::Remove;
    else if (std::strcmp(opItem->valuestring, "replace") == 0)
        op = PatchOp::Replace;
    else
        return CJSONUTILS_PATCH_BAD_OP;
    const cJSON *value = cJSON_GetObjectItemCaseSensitive(operation, "value");
    if (op != PatchOp::Remove && !value)
        return CJSONUTILS_PATCH_MISSING_VALUE;

    const char *pointer = path->valuestring;
    if (!isWellFormedPointer(pointer))
        return CJSONUTILS_PATCH_BAD_PATH;
    if (*pointer == '\0') {
        if (op == PatchOp::Remove)
            return CJSONUTILS_PATCH_NO_TARGET;
        cJSON *copy = detachedCopy(value);
        if (!copy)
            return CJSONUTILS_PATCH_NO_MEMORY;
        overwriteInPlace(object, copy);
        return CJSONUTILS_PATCH_OK;
    }

    const char *lastSlash = std::strrchr(pointer, '/');
    cJSON *parent = resolvePointer(object, pointer, static_cast<std::size_t>(lastSlash - pointer), match);
    if (!parent || !(cJSON_IsArray(parent) || cJSON_IsObject(parent)))
        return CJSONUTILS_PATCH_NO_PARENT;
    std::string segment;
    const char *p = lastSlash + 1;
    decodeSegment(p, segment); // checked by isWellFormedPointer
    if (cJSON_IsArray(parent))
        return applyToArray(parent, segment, op, value, previous, cursor);
    return applyToObject(parent, segment, op, value, match);
}

int applyPatches(cJSON *object, const cJSON *patches, NameMatch match)
{
    if (!cJSON_IsArray(patches))
        return CJSONUTILS_PATCH_NOT_AN_ARRAY_OR_OBJECT;
    if (!object)
        return CJSONUTILS_PATCH_NO_PARENT;
    try {
        ArrayCursor cursor;
        for (const cJSON *operation = patches->child; operation; operation = operation->next) {
            if (!cJSON_IsObject(operation))
                return CJSONUTILS_PATCH_NOT_AN_ARRAY_OR_OBJECT;
            const int result = applyOne(object, operation, match, cursor);
            if (result != CJSONUTILS_PATCH_OK)
                return result;
        }
    } catch (...) {
        return CJSONUTILS_PATCH_NO_MEMORY;
    }
    return CJSONUTILS_PATCH_OK;
}

void appendEscaped(std::string &path, const char *name)
{
    path += '/';
    for (const char *p = name; *p; ++p) {
        if (*p == '~')
            path += "~0";
        else if (*p == '/')
            path += "~1";
        else
            path += *p;
    }
}

bool numbersDiffer(const cJSON *a, const cJSON *b)
{
    if (a->valueint != b->valueint)
        return true;
    const double larger = std::max(std::fabs(a->valuedouble), std::fabs(b->valuedouble));
    return std::fabs(a->valuedouble - b->valuedouble) > larger * DBL_EPSILON;
}

bool textsDiffer(const cJSON *a, const cJSON *b)
{
    return std::strcmp(a->valuestring ? a->valuestring : "", b->valuestring ? b->valuestring : "") != 0;
}

// Appends ops to `patches` while walking two trees; `path` grows and shrinks with the walk.
class PatchGenerator
{
public:
    explicit PatchGenerator(cJSON *patches) : m_patches(patches) {}

    void compare(const cJSON *from, const cJSON *to)
    {
        const int type = from->type & 0xFF;
        if (type != (to->type & 0xFF)) {
            emit("replace", m_path, to);
            return;
        }
        switch (type) {
        case cJSON_Number:
            if (numbersDiffer(from, to))
                emit("replace", m_path, to);
            return;
        case cJSON_String:
        case cJSON_Raw:
            if (textsDiffer(from, to))
                emit("replace", m_path, to);
            return;
        case cJSON_Array:
            compareArrays(from, to);
            return;
        case cJSON_Object:
            compareObjects(from, to);
            return;
        default:
            return; // equal literals
        }
    }

private:
    void compareArrays(const cJSON *from, const cJSON *to)
    {
        const std::size_t base = m_path.size();
        std::size_t index = 0;
        const cJSON *a = from->child;
        const cJSON *b = to->child;
        // Parallel walk: indexed access would make long arrays quadratic.
        for (; a && b; a = a->next, b = b->next, ++index) {
            m_path += '/';
            m_path += std::to_string(index);
            compare(a, b);
            m_path.resize(base);
        }
        if (a) {
            // Each removal shifts the rest down, so all of them name the first surplus index.
            const std::string removePath = m_path + '/' + std::to_string(index);
            for (; a; a = a->next)
                emit("remove", removePath, nullptr);
        }
        if (b) {
            const std::string appendPath = m_path + "/-";
            for (; b; b = b->next)
                emit("add", appendPath, b);
        }
    }

    static std::vector<const cJSON *> sortedMembers(const cJSON *object)
    {
        std::vector<const cJSON *> members;
        for (const cJSON *child = object->child; child; child = child->next)
            members.push_back(child);
        std::stable_sort(members.begin(), members.end(), [](const cJSON *x, const cJSON *y) {
            return compareMemberNames(memberName(x), memberName(y)) < 0;
        });
        return members;
    }

    // Members are paired by name ignoring ASCII case; inside a group of names that differ
    // only in case each name pairs with its exact twin. A group's removals come before its
    // additions, so a case-insensitive apply of the patch never lands on a stale twin.
    void compareObjects(const cJSON *from, const cJSON *to)
    {
        const std::vector<const cJSON *> a = sortedMembers(from);
        const std::vector<const cJSON *> b = sortedMembers(to);
        std::size_t i = 0;
        std::size_t j = 0;
        while (i < a.size() || j < b.size()) {
            int order;
            if (i == a.size())
                order = 1;
            else if (j == b.size())
                order = -1;
            else
                order = compareIgnoreAsciiCase(memberName(a[i]), memberName(b[j]));
            if (order < 0) {
                emitMemberOp("remove", a[i++], nullptr);
            } else if (order > 0) {
                emitMemberOp("add", b[j], b[j]);
                ++j;
            } else {
                const char *groupName = memberName(a[i]);
                std::size_t iEnd = i;
                while (iEnd < a.size() && compareIgnoreAsciiCase(memberName(a[iEnd]), groupName) == 0)
                    ++iEnd;
                std::size_t jEnd = j;
                while (jEnd < b.size() && compareIgnoreAsciiCase(memberName(b[jEnd]), groupName) == 0)
                    ++jEnd;
                compareCaseGroup(a, i, iEnd, b, j, jEnd);
                i = iEnd;
                j = jEnd;
            }
        }
    }

    void compareCaseGroup(const std::vector<const cJSON *> &a, std::size_t i, std::size_t iEnd,
                          const std::vector<const cJSON *> &b, std::size_t j, std::size_t jEnd)
    {
        std::vector<const cJSON *> additions;
        while (i < iEnd || j < jEnd) {
            int order;
            if (i == iEnd)
                order = 1;
            else if (j == jEnd)
                order = -1;
            else
                order = std::strcmp(memberName(a[i]), memberName(b[j]));
            if (order < 0) {
                emitMemberOp("remove", a[i++], nullptr);
            } else if (order > 0) {
                additions.push_back(b[j++]);
            } else {
                const std::size_t base = m_path.size();
                appendEscaped(m_path, memberName(a[i]));
                compare(a[i++], b[j++]);
                m_path.resize(base);
            }
        }
        for (const cJSON *member : additions)
            emitMemberOp("add", member, member);
    }

    void emitMemberOp(const char *op, const cJSON *member, const cJSON *value)
    {
        const std::size_t base = m_path.size();
        appendEscaped(m_path, memberName(member));
        emit(op, m_path, value);
        m_path.resize(base);
    }

    void emit(const char *op, const std::string &path, const cJSON *value)
    {
        cJSON *operation = cJSON_CreateObject();
        if (!operation)
            throw std::bad_alloc();
        if (!cJSON_AddItemToArray(m_patches, operation)) {
            cJSON_Delete(operation);
            throw std::bad_alloc();
        }
        if (!cJSON_AddStringToObject(operation, "op", op) || !cJSON_AddStringToObject(operation, "path", path.c_str()))
            throw std::bad_alloc();
        if (value) {
            cJSON *copy = detachedCopy(value);
            if (!copy)
                throw std::bad_alloc();
            if (!cJSON_AddItemToObject(operation, "value", copy)) {
                cJSON_Delete(copy);
                throw std::bad_alloc();
            }
        }
    }

    cJSON *m_patches;
    std::string m_path;
};

cJSON *generatePatches(const cJSON *from, const cJSON *to)
{
    if (!from || !to)
        return nullptr;
    cJSON *patches = cJSON_CreateArray();
    if (!patches)
        return nullptr;
    try {
        PatchGenerator(patches).compare(from, to);
    } catch (...) {
        cJSON_Delete(patches);
        return nullptr;
    }
    return patches;
}

} // namespace

extern "C" {

cJSON *cJSONUtils_GetPointerCaseSensitive(cJSON *object, const char *pointer)
{
    if (!object || !pointer)
        return nullptr;
    try {
        return resolvePointer(object, pointer, std::strlen(pointer), NameMatch::Exact);
    } catch (...) {
        return nullptr;
    }
}

int cJSONUtils_ApplyPatches(cJSON *object, const cJSON *patches)
{
    return applyPatches(object, patches, NameMatch::ExactThenIgnoreCase);
}

int cJSONUtils_ApplyPatchesCaseSensitive(cJSON *object, const cJSON *patches)
{
    return applyPatches(object, patches, NameMatch::Exact);
}

cJSON *cJSONUtils_GeneratePatches(cJSON *from, cJSON *to)
{
    return generatePatches(from, to);
}

// No deep copies of the inputs are needed: the generator sorts pointer arrays, never the trees.
cJSON *cJSONUtils_GeneratePatchesNoSort(cJSON *from, cJSON *to)
{
    return generatePatches(from, to);
}

} // extern "C"

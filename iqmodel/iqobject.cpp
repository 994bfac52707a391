/*
 * Mirrors a cJSON document as a tree of groups, group arrays and elements, fills the tree from
 * JSON and edits arrays in both at once. A node reaches its JSON value through its full path, and
 * the registry's pathMap maps such paths to nodes. Loading goes down from updateFromJson, matching
 * JSON members to nodes by name and growing or trimming arrays to the incoming length. Array edits
 * must keep JSON elements, items, paths and pathMap in step: entries are removed while nodes still
 * have their old paths and added once the new paths are set. Nodes that are dropped from the tree
 * are only unregistered, and the registry deletes what it owns at its end.
 */
#include "iqobject.h"

#include "cjson_utils.h"
#include "iqelement.h"
#include "iqgroupfilter.h"

#include <QDebug>

#include <algorithm>
#include <cstring>

#include <cjson/cJSON.h>

namespace iqjson {

// A null node, a node of another type and a string node without text all give the same null
// QString.
QString text(const cJSON *node)
{
    if (!node || !cJSON_IsString(node) || !node->valuestring)
        return QString();
    return iqjson::textOf(node->valuestring);
}

cJSON *pointer(cJSON *root, const QString &path)
{
    if (!root)
        return nullptr;
    // Handled apart because in a JSON Pointer "/" means a member with an empty name, not the
    // document itself.
    if (path == QLatin1String("/"))
        return root;
    // The named variable keeps the bytes alive while the pointer lookup reads them.
    const QByteArray bytes = bytesOf(path);
    return cJSONUtils_GetPointerCaseSensitive(root, bytes.constData());
}

// Matches anywhere in the text, so "/a_len/b" and "x_length" count too. Callers use it to keep a
// failed search for a length member out of the logs.
bool containsLen(const QString &s) { return s.contains(QLatin1String("_len")); }

// A parent of "/" already ends in a slash: "/" and "a" give "/a", while "/a" and "b" give "/a/b".
QString memberPath(const QString &parent, const QString &member)
{
    return parent.endsWith(QLatin1Char('/')) ? parent + member : parent + QLatin1Char('/') + member;
}

// The first key in document order that contains the word wins, and case matters.
cJSON *memberContaining(cJSON *object, const char *word)
{
    if (!object)
        return nullptr;
    for (cJSON *m = object->child; m; m = m->next)
        if (m->string && strstr(m->string, word))
            return m;
    return nullptr;
}

// The type word alone selects the cast, so a node must have been created as the class that fits
// its type word.
void updateNode(IQObject *node, cJSON *value)
{
    if (node->isGroupKind())
        static_cast<IQGroup *>(node)->updateFromJson(value);
    else if (node->isGroupArrayKind())
        static_cast<IQGroupArray *>(node)->updateFromJson(value);
    else
        static_cast<IQElement *>(node)->setValueFromJson(value);
}

} // namespace iqjson

// ---------------------------------------------------------------- registry

IQNodeRegistry::~IQNodeRegistry()
{
    // Emptied first so that no entry points at a deleted node. Deleting through owned also reaches
    // nodes outside the tree.
    pathMap.clear();
    for (IQObject *node : owned)
        delete node;
}

int IQNodeRegistry::ownedCount() const
{
    QMutexLocker lock(&ownedMutex);
    return int(owned.size());
}

// ---------------------------------------------------------------- IQObject

IQObject::IQObject(const QString &path, const JsonAttr &attr, cJSON *root, IQNodeRegistry *reg)
    : fullPath(path), jsonAttr(attr), jsonRoot(root), registry(reg)
{
}

QString IQObject::name() const { return jsonAttr.name(); }

bool IQObject::isName(const QString &n) const { return name() == n; }

// The kind follows the type word in jsonAttr, not the C++ class, so changing the attributes can
// change the kind.
bool IQObject::isGroupKind() const { return jsonAttr.type() == QLatin1String("struct"); }

bool IQObject::isGroupArrayKind() const { return jsonAttr.type() == QLatin1String("struct_list"); }

// Everything that is neither "struct" nor "struct_list" counts as an element, an unknown or empty
// type word included.
bool IQObject::isElementKind() const { return !isGroupKind() && !isGroupArrayKind(); }

// Resolved anew on each call, so it follows changes to fullPath and to the array order. A null
// root gives null.
cJSON *IQObject::jsonNode() const { return iqjson::pointer(jsonRoot, fullPath); }

// ---------------------------------------------------------------- IQGroup

IQGroup::IQGroup(const QString &path, const JsonAttr &attr, cJSON *root, IQNodeRegistry *reg)
    : IQObject(path, attr, root, reg)
{
}

// Takes over path, attributes, root and registry of the other node but not its children; the view
// starts out empty.
IQGroup::IQGroup(const IQObject &other)
    : IQObject(other.fullPath, other.jsonAttr, other.jsonRoot, other.registry)
{
    viewNode = true;
}

void IQGroup::registerPath(IQObject *node)
{
    // A view lists nodes of the tree; their entries are already there.
    if (viewNode || !registry)
        return;
    // A later node with the same path replaces the earlier entry, unlike the name index, where the
    // first one stays.
    registry->pathMap[node->fullPath] = node;
}

void IQGroup::appendElement(IQElement *node) { appendChild(node); }
void IQGroup::appendGroup(IQGroup *node) { appendChild(node); }
void IQGroup::appendGroupArray(IQGroupArray *node) { appendChild(node); }

void IQGroup::appendChild(IQObject *node)
{
    children.append(node);
    registerPath(node);
}

// Indexes only the children added since the last call, with indexedChildren as the mark. This
// relies on children growing at the end only; removing or reordering them would leave stale
// entries. Elements and groups have separate indexes, so one of each may share a name.
void IQGroup::updateNameIndex() const
{
    for (; indexedChildren < children.size(); ++indexedChildren) {
        IQObject *child = children.at(indexedChildren);
        auto &index = child->isElementKind() ? firstElementByName : firstGroupByName;
        const QString n = child->name();
        // Of several children with the same name, the first one appended is the one found.
        if (!index.contains(n))
            index.insert(n, child);
    }
}

IQElement *IQGroup::getElement(const QString &n) const
{
    IQObject *found = nullptr;
    {
        // Even a const lookup may extend the index, so both steps run under the lock. The block
        // ends before the log line, which needs no lock.
        QMutexLocker lock(&nameIndexMutex);
        updateNameIndex();
        found = firstElementByName.value(n, nullptr);
    }
    if (found)
        return static_cast<IQElement *>(found);
    if (!iqjson::containsLen(n))
        qDebug() << "Can not find element: " << n;
    return nullptr;
}

// May return a struct or a struct_list node, so callers test the kind before casting. A miss is
// silent here, unlike in getElement.
IQObject *IQGroup::getGroup(const QString &n) const
{
    QMutexLocker lock(&nameIndexMutex);
    updateNameIndex();
    return firstGroupByName.value(n, nullptr);
}

namespace {

// Walks one group for resizeArrayTable; false when a struct_list is a direct child.
bool resizeTableMembers(IQGroup *group, int rows, int columns)
{
    // Children are handled in order, so those ahead of a struct_list are already resized when it
    // ends the walk. The result of a nested group is not passed up.
    for (IQObject *child : group->children) {
        if (child->isGroupArrayKind()) {
            qDebug() << QString("This is not an array table! (" + group->fullPath + ")");
            return false;
        }
        if (child->isGroupKind())
            resizeTableMembers(static_cast<IQGroup *>(child), rows, columns);
        else
            static_cast<IQElement *>(child)->resize(rows, columns);
    }
    return true;
}

} // namespace

bool IQGroup::resizeArrayTable(int rows, int columns)
{
    if (jsonAttr.uiModule() != QLatin1String("array_table_ui")) {
        qDebug() << QString("This is not an array table! (" + fullPath + ")");
        return false;
    }
    return resizeTableMembers(this, rows, columns);
}

void IQGroup::updateFromJson(cJSON *object)
{
    if (!object)
        return;
    // Driven by the JSON members, not by the children: a node without a member in the object keeps
    // its value.
    for (cJSON *m = object->child; m; m = m->next) {
        if (!m->string)
            continue;
        const QString memberName = iqjson::textOf(m->string);
        const QString path = iqjson::memberPath(fullPath, memberName);
        // Groups are asked first because getElement logs a miss, which would print a line for each
        // group member.
        if (IQObject *g = getGroup(memberName)) {
            if (g->isGroupKind())
                static_cast<IQGroup *>(g)->updateFromJson(m);
            else
                static_cast<IQGroupArray *>(g)->updateFromJson(m);
            continue;
        }
        if (IQElement *e = getElement(memberName)) {
            e->setValueFromJson(m);
            continue;
        }
        if (!iqjson::containsLen(path))
            IQGroupFilter::AppendMismatchLine("Can not find member: " + path, "MismatchParam.txt");
    }
}

// ---------------------------------------------------------------- IQGroupArray

IQGroupArray::IQGroupArray(const QString &path, const JsonAttr &attr, cJSON *root, IQNodeRegistry *reg)
    : IQGroup(path, attr, root, reg)
{
    // An array starts with one empty item, so items.size() is 1 before any member is added.
    items.append(QList<IQObject *>());
}

IQGroupArray::IQGroupArray(const IQObject &other) : IQGroup(other)
{
    items.append(QList<IQObject *>());
}

bool IQGroupArray::appendIndexed(int index, IQObject *node)
{
    // An index equal to the size opens the next item, but gaps are refused: with 2 items, 0 to 2
    // are accepted and 3 is not. Nothing is logged for a refusal.
    if (index < 0 || index > items.size())
        return false;
    if (index == items.size())
        items.append(QList<IQObject *>());
    items[index].append(node);
    registerPath(node);
    return true;
}

bool IQGroupArray::appendElement(int index, IQElement *node) { return appendIndexed(index, node); }
bool IQGroupArray::appendGroup(int index, IQGroup *node) { return appendIndexed(index, node); }
bool IQGroupArray::appendGroupArray(int index, IQGroupArray *node) { return appendIndexed(index, node); }

bool IQGroupArray::appendByPath(IQObject *node, const char *what)
{
    const QStringList parts = node->fullPath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // Split parts are never empty, so ParseIndex reads only written digits.
    const int index = parts.size() >= 2 ? IQGroupFilter::ParseIndex(parts.at(parts.size() - 2)) : -1;
    if (index < 0) {
        qDebug() << what << node->fullPath << "| invalid index";
        return false;
    }
    return appendIndexed(index, node);
}

bool IQGroupArray::appendElement(IQElement *node) { return appendByPath(node, "IQGroupArray::appendElement: "); }
bool IQGroupArray::appendGroup(IQGroup *node) { return appendByPath(node, "IQGroupArray::appendGroup: "); }
bool IQGroupArray::appendGroupArray(IQGroupArray *node)
{
    return appendByPath(node, "IQGroupArray::appendGroupArray: ");
}

// Adds empty items up to and including index, in the tree only; the JSON array is not touched. A
// negative index adds nothing.
void IQGroupArray::ensureItem(int index)
{
    while (items.size() <= index)
        items.append(QList<IQObject *>());
}

// Elements are passed over even if their name matches; an index out of range or a missing name
// gives null.
IQObject *IQGroupArray::getItemObject(int index, const QString &n) const
{
    if (index < 0 || index >= items.size())
        return nullptr;
    for (IQObject *node : items.at(index)) {
        if (!node->isElementKind() && node->isName(n))
            return node;
    }
    return nullptr;
}

void IQGroupArray::updateArrayEntityIndex(const QString &arrayPath, int index, IQObject *node)
{
    if (arrayPath.size() >= node->fullPath.size()) {
        qDebug() << "parentPathStrLen >= objectPathStrLen!";
        return;
    }
    // For the array "/m/list" and the node "/m/list/3/gain/x" the tail is "3/gain/x". With index 2
    // the path becomes "/m/list/2/gain/x". Only the lengths are compared above, so the node must
    // really lie below arrayPath.
    const QString tail = node->fullPath.mid(arrayPath.size() + 1);
    const int slash = tail.indexOf(QLatin1Char('/'));
    if (slash < 0) {
        qDebug() << "updateArrayEntityIndex can not find symbol '/'";
        return;
    }
    node->fullPath = arrayPath + QLatin1Char('/') + QString::number(index) + QLatin1Char('/') + tail.mid(slash + 1);
    // Descendants get the same array path and index, as only the part right after the array's path
    // changes; the indexes of nested arrays stay.
    for (IQObject *child : node->children)
        updateArrayEntityIndex(arrayPath, index, child);
    // A struct_list keeps its members in items rather than in children, so a walk over a subtree
    // has to visit both.
    if (node->isGroupArrayKind()) {
        for (const QList<IQObject *> &item : static_cast<IQGroupArray *>(node)->items)
            for (IQObject *member : item)
                updateArrayEntityIndex(arrayPath, index, member);
    }
}

// Call it once the paths in the subtree are final, as each node is entered under its current
// fullPath.
void IQGroupArray::registerSubtree(IQObject *node)
{
    if (!registry)
        return;
    registry->pathMap[node->fullPath] = node;
    for (IQObject *child : node->children)
        registerSubtree(child);
    if (node->isGroupArrayKind()) {
        for (const QList<IQObject *> &item : static_cast<IQGroupArray *>(node)->items)
            for (IQObject *member : item)
                registerSubtree(member);
    }
}

// Must run before paths change: entries are removed by the node's current fullPath, and an entry
// under an older path would stay behind.
void IQGroupArray::unregisterSubtree(IQObject *node)
{
    if (!registry)
        return;
    registry->pathMap.remove(node->fullPath);
    for (IQObject *child : node->children)
        unregisterSubtree(child);
    if (node->isGroupArrayKind()) {
        for (const QList<IQObject *> &item : static_cast<IQGroupArray *>(node)->items)
            for (IQObject *member : item)
                unregisterSubtree(member);
    }
}

void IQGroupArray::replacePathPrefix(IQObject *node, const QString &oldPrefix, const QString &newPrefix)
{
    // With "/a/0" replaced by "/a/3", "/a/0/b" becomes "/a/3/b". The prefix has no closing slash,
    // so callers must pass only nodes of the item it names.
    if (node->fullPath.startsWith(oldPrefix))
        node->fullPath = newPrefix + node->fullPath.mid(oldPrefix.size());
    for (IQObject *child : node->children)
        replacePathPrefix(child, oldPrefix, newPrefix);
    if (node->isGroupArrayKind()) {
        for (const QList<IQObject *> &item : static_cast<IQGroupArray *>(node)->items)
            for (IQObject *member : item)
                replacePathPrefix(member, oldPrefix, newPrefix);
    }
}

// Does not set the path of the target, unlike copyGroup and copyGroupArray.
void IQGroupArray::copyElement(const IQElement *source, IQElement *target)
{
    target->jsonAttr = source->jsonAttr;
    target->jsonRoot = source->jsonRoot;
    target->copyCacheFrom(*source);
}

// Makes an adopted copy of a node of any kind, members included; registers nothing.
IQObject *IQGroupArray::copyNode(const IQObject *source)
{
    // The copy still has the source's path. The caller must move it with replacePathPrefix and
    // then call registerSubtree. The null root given to a group is filled in by copyGroup or
    // copyGroupArray.
    if (source->isGroupKind()) {
        auto *copy = registry->adopt(new IQGroup(source->fullPath, source->jsonAttr, nullptr, registry));
        copyGroup(static_cast<const IQGroup *>(source), copy);
        return copy;
    }
    if (source->isGroupArrayKind()) {
        auto *copy = registry->adopt(new IQGroupArray(source->fullPath, source->jsonAttr, nullptr, registry));
        copyGroupArray(static_cast<const IQGroupArray *>(source), copy);
        return copy;
    }
    auto *copy = registry->adopt(new IQElement(*source));
    copyElement(static_cast<const IQElement *>(source), copy);
    return copy;
}

void IQGroupArray::copyGroup(const IQGroup *source, IQGroup *target)
{
    target->jsonAttr = source->jsonAttr;
    target->fullPath = source->fullPath;
    target->jsonRoot = source->jsonRoot;
    // Appended directly, not through appendChild, which would register the copies under the
    // source's paths and take over its entries in pathMap.
    for (IQObject *child : source->children)
        target->children.append(copyNode(child));
}

void IQGroupArray::copyGroupArray(const IQGroupArray *source, IQGroupArray *target)
{
    target->jsonAttr = source->jsonAttr;
    target->fullPath = source->fullPath;
    target->jsonRoot = source->jsonRoot;
    // Removes the empty item the constructor made, which would otherwise shift the copied items by
    // one.
    target->items.clear();
    for (const QList<IQObject *> &item : source->items) {
        QList<IQObject *> copied;
        for (IQObject *member : item)
            copied.append(copyNode(member));
        target->items.append(copied);
    }
}

// Copies JSON element and item sourceIndex; appends them, or replaces item
// targetIndex when it is not negative.
bool IQGroupArray::copyItem(int sourceIndex, int targetIndex, const char *missingItemLine)
{
    cJSON *array = jsonNode();
    if (!array) {
        qDebug() << "Can not find node: " << fullPath;
        return false;
    }
    cJSON *element = cJSON_GetArrayItem(array, sourceIndex);
    // The source must exist both as a JSON element and as an item, so that neither side gets a
    // copy without the other.
    if (sourceIndex < 0 || !element || sourceIndex >= items.size()) {
        if (missingItemLine)
            qDebug() << missingItemLine << fullPath;
        else
            qDebug() << "Can not get item " << sourceIndex << " from array: " << fullPath;
        return false;
    }
    const bool replacing = targetIndex >= 0;
    if (replacing && (targetIndex >= items.size() || targetIndex >= cJSON_GetArraySize(array)))
        return false;
    cJSON *copy = cJSON_Duplicate(element, 1);
    if (!copy)
        return false;
    // A new item takes its index from items, so its path leads to the appended element only while
    // the JSON array and items have equal length: with 3 of each, both copies get index 3.
    const int newIndex = replacing ? targetIndex : int(items.size());
    if (replacing) {
        // On success the array owns the copy and the old element is freed; on failure the copy
        // still belongs to this method and must be deleted.
        if (!cJSON_ReplaceItemInArray(array, targetIndex, copy)) {
            cJSON_Delete(copy);
            return false;
        }
        // The old nodes of the target item leave the tree, whole subtrees included.
        for (IQObject *old : items.at(targetIndex))
            unregisterSubtree(old);
    } else {
        cJSON_AddItemToArray(array, copy);
    }
    const QString oldPrefix = fullPath + QLatin1Char('/') + QString::number(sourceIndex);
    const QString newPrefix = fullPath + QLatin1Char('/') + QString::number(newIndex);
    QList<IQObject *> newItem;
    // The source item is read before items is changed. Copying an item onto itself works too,
    // because its old nodes were unregistered but not deleted and its JSON was duplicated before
    // the replacement.
    for (IQObject *node : items.at(sourceIndex)) {
        IQObject *c = copyNode(node);
        // Has to come before registerSubtree, or the copy would displace the source node in
        // pathMap.
        replacePathPrefix(c, oldPrefix, newPrefix);
        newItem.append(c);
        registerSubtree(c);
    }
    if (replacing)
        items[targetIndex] = newItem;
    else
        items.append(newItem);
    return true;
}

// The copy goes to the end of the array, not next to the item at index.
void IQGroupArray::duplicateItem(int index) { copyItem(index, -1, nullptr); }

// Item 0 serves as the template, so the new item begins with its values.
void IQGroupArray::appendItem() { copyItem(0, -1, "Can not get item 0 from array: "); }

void IQGroupArray::appendLastItemCopy()
{
    cJSON *array = jsonNode();
    if (!array) {
        qDebug() << "Can not find node: " << fullPath;
        return;
    }
    // The last index is taken from the JSON array. An empty array gives -1, which copyItem reports
    // and refuses.
    copyItem(cJSON_GetArraySize(array) - 1, -1, "Can not get item from array: ");
}

void IQGroupArray::replaceItemWithCopy(int fromIndex, const QString &memberName, const QString &valueText, int toIndex)
{
    cJSON *array = jsonNode();
    if (!array) {
        qDebug() << "Can not find node: " << fullPath;
        return;
    }
    // Checked here because copyItem takes a negative target as a request to append.
    if (toIndex < 0 || toIndex >= items.size())
        return;
    if (!copyItem(fromIndex, toIndex, nullptr))
        return;
    // The array pointer is still valid, as copyItem swapped one of its elements and not the array
    // itself.
    cJSON *copy = cJSON_GetArrayItem(array, toIndex);
    const QByteArray key = iqjson::bytesOf(memberName);
    if (copy && cJSON_GetObjectItemCaseSensitive(copy, key.constData()))
        cJSON_ReplaceItemInObjectCaseSensitive(copy, key.constData(), cJSON_CreateNumber(valueText.toDouble()));
}

void IQGroupArray::removeItem(int index)
{
    if (index < 0 || index >= items.size())
        return;
    // The whole array leaves pathMap first, since the items behind the removed one change their
    // paths. Removing item 1 of 3 turns "/a/2/x" into "/a/1/x", and registerSubtree then enters
    // the new paths.
    unregisterSubtree(this);
    items.removeAt(index);
    for (int j = index; j < items.size(); ++j)
        for (IQObject *node : items.at(j))
            updateArrayEntityIndex(fullPath, j, node);
    registerSubtree(this);
    // The array's own path is unchanged, so it can still be found here. If it is not found, the
    // tree change stands.
    if (cJSON *array = jsonNode())
        cJSON_DeleteItemFromArray(array, index);
}

// Only the tail goes, so the remaining items keep their indexes and need no new paths.
void IQGroupArray::removeItemsFrom(int first)
{
    if (first < 0 || first >= items.size())
        return;
    const int count = int(items.size());
    unregisterSubtree(this);
    items.erase(items.begin() + first, items.end());
    registerSubtree(this);
    if (cJSON *array = jsonNode())
        for (int k = std::min(count, cJSON_GetArraySize(array)) - 1; k >= first; --k)
            cJSON_DeleteItemFromArray(array, k);
}

void IQGroupArray::updateFromJson(cJSON *array)
{
    if (!array)
        return;
    // A value of another type leaves the items as they are.
    if (!cJSON_IsArray(array)) {
        qDebug() << "Can not find entity: " << fullPath << "| not an array";
        return;
    }
    const int n = cJSON_GetArraySize(array);
    if (n == 0)
        qDebug() << "Get array size failed! " << n;
    int i = 0;
    for (cJSON *element = array->child; element && i < n; element = element->next, ++i) {
        if (i >= items.size()) {
            // The missing item is made as a copy of item 0 and then filled below. If the copy
            // fails, items has not grown, and the second test ends the loop.
            appendItem();
            if (i >= items.size())
                break;
        }
        for (cJSON *m = element->child; m; m = m->next) {
            if (!m->string)
                continue;
            const QString memberName = iqjson::textOf(m->string);
            IQObject *target = nullptr;
            // Compares by name across elements and groups alike, and the first match takes the
            // value.
            for (IQObject *node : items.at(i)) {
                if (node->isName(memberName)) {
                    target = node;
                    break;
                }
            }
            if (!target) {
                if (!iqjson::containsLen(memberName))
                    qDebug() << "Can not find entity: " << (fullPath + QLatin1Char('/') + memberName);
                continue;
            }
            iqjson::updateNode(target, m);
        }
    }
    while (items.size() > n)
        removeItem(n);
}

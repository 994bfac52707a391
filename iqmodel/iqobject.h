#pragma once

#include "jsonattr.h"
#include "jsontext.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QString>

#include <vector>

struct cJSON;
class IQObject;
class IQElement;
class IQGroup;
class IQGroupArray;

using IQPathMap = QMap<QString, IQObject *>;

// The node registry of one document: the path map and the list of every node
// made for the document. The registry owns those nodes and deletes them when it
// is destroyed (with its document); nodes that leave the tree stay valid until
// then, because pages may still hold them. View groups are not adopted: they
// belong to whoever made them.
class IQNodeRegistry
{
public:
    IQNodeRegistry() = default;
    IQNodeRegistry(const IQNodeRegistry &) = delete;
    IQNodeRegistry &operator=(const IQNodeRegistry &) = delete;
    ~IQNodeRegistry();

    IQPathMap pathMap;

    // Takes ownership of a new node; safe to call from any thread.
    template <typename T>
    T *adopt(T *node)
    {
        QMutexLocker lock(&ownedMutex);
        owned.push_back(node);
        return node;
    }
    int ownedCount() const;

private:
    mutable QMutex ownedMutex;
    std::vector<IQObject *> owned;
};

// Base of every node of the IQ tree laid over a document's working JSON.
// The node kind is always read from the type word of jsonAttr.
class IQObject : public QObject
{
    Q_OBJECT
public:
    IQObject(const QString &fullPath, const JsonAttr &attr, cJSON *jsonRoot, IQNodeRegistry *registry);

    QString fullPath;
    JsonAttr jsonAttr;
    cJSON *jsonRoot = nullptr;        // not owned
    QList<IQObject *> children;       // links, not ownership
    IQNodeRegistry *registry = nullptr; // the owning document's registry

    IQPathMap *pathMap() const { return registry ? &registry->pathMap : nullptr; }

    QString name() const;
    bool isName(const QString &name) const;

    bool isGroupKind() const;      // "struct"
    bool isGroupArrayKind() const; // "struct_list"
    bool isElementKind() const;    // any other type word

    // The JSON node at fullPath under jsonRoot, or null.
    cJSON *jsonNode() const;

    // Patch builders; the caller releases the result.
    cJSON *createAddPatch();
    cJSON *createReplacePatch();
};

class IQGroup : public IQObject
{
    Q_OBJECT
public:
    IQGroup(const QString &fullPath, const JsonAttr &attr, cJSON *jsonRoot, IQNodeRegistry *registry);
    // View copy: identity of the other node, no members; never writes the path map.
    explicit IQGroup(const IQObject &other);
    explicit IQGroup(const IQGroup &other) : IQGroup(static_cast<const IQObject &>(other)) {}

    void appendElement(IQElement *node);
    void appendGroup(IQGroup *node);
    void appendGroupArray(IQGroupArray *node);
    // Appends a node of any kind whole (views that show a member as one block).
    void appendChild(IQObject *node);

    IQElement *getElement(const QString &name) const;
    IQObject *getGroup(const QString &name) const;

    bool resizeArrayTable(int rows, int columns);
    void updateFromJson(cJSON *object);

    cJSON *createChildReplacePatch();

    bool isView() const { return viewNode; }

protected:
    void registerPath(IQObject *node);
    bool viewNode = false;

private:
    // First element and first group per member name; children only grow, so
    // the index catches up with new children on each lookup.
    void updateNameIndex() const;
    mutable QMutex nameIndexMutex;
    mutable int indexedChildren = 0;
    mutable QHash<QString, IQObject *> firstElementByName;
    mutable QHash<QString, IQObject *> firstGroupByName;
};

class IQGroupArray : public IQGroup
{
    Q_OBJECT
public:
    IQGroupArray(const QString &fullPath, const JsonAttr &attr, cJSON *jsonRoot, IQNodeRegistry *registry);
    explicit IQGroupArray(const IQObject &other);
    explicit IQGroupArray(const IQGroupArray &other) : IQGroupArray(static_cast<const IQObject &>(other)) {}

    QList<QList<IQObject *>> items;

    // Indexed appends: index == items.size() opens a new item first.
    bool appendElement(int index, IQElement *node);
    bool appendGroup(int index, IQGroup *node);
    bool appendGroupArray(int index, IQGroupArray *node);
    // Appends that take the item index from the node's path.
    bool appendElement(IQElement *node);
    bool appendGroup(IQGroup *node);
    bool appendGroupArray(IQGroupArray *node);

    IQObject *getItemObject(int index, const QString &name) const;

    void updateArrayEntityIndex(const QString &arrayPath, int index, IQObject *node);

    void duplicateItem(int index);
    void appendItem();
    void appendLastItemCopy();
    void replaceItemWithCopy(int fromIndex, const QString &memberName, const QString &valueText, int toIndex);
    void removeItem(int index);
    // Removes items first.. with one re-registration (removeItem re-registers per call).
    void removeItemsFrom(int first);

    void updateFromJson(cJSON *array);

    // Makes sure item index exists (an item whose JSON element had no described member).
    void ensureItem(int index);

    void registerSubtree(IQObject *node);
    void unregisterSubtree(IQObject *node);
    static void replacePathPrefix(IQObject *node, const QString &oldPrefix, const QString &newPrefix);

    void copyElement(const IQElement *source, IQElement *target);
    void copyGroup(const IQGroup *source, IQGroup *target);
    void copyGroupArray(const IQGroupArray *source, IQGroupArray *target);

private:
    bool appendIndexed(int index, IQObject *node);
    bool appendByPath(IQObject *node, const char *what);
    IQObject *copyNode(const IQObject *source);
    bool copyItem(int sourceIndex, int targetIndex, const char *missingItemLine);
};

// Shared helpers of the model (with the text crossings of jsontext.h).
namespace iqjson {
QString text(const cJSON *node); // string value, empty when not a string
// Resolves a JSON pointer (case-sensitive); "/" names the root itself.
cJSON *pointer(cJSON *root, const QString &path);
bool containsLen(const QString &s);
// parent + "/" + member, without doubling a trailing "/".
QString memberPath(const QString &parent, const QString &member);
// The first member of object whose name contains word, or null.
cJSON *memberContaining(cJSON *object, const char *word);
// Takes value into node by its kind: group, group array or element.
void updateNode(IQObject *node, cJSON *value);
} // namespace iqjson

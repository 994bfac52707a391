/*
 * Builds and serves a tree of groups, arrays and elements over JSON documents, addressed by slash
 * paths. AddObject grows the tree from the root down, so a parent must exist before its members;
 * the registry adopts each new node, and the lookups read the shared path map. The scene methods
 * clone sub scene records inside jsonIQ and carry edited values over from jsonUI. Flattening
 * gathers the members of nested groups into view nodes and qualifies their aliases on the way. The
 * tree methods show those aliases in a widget and record in aliasMap which node names they stand
 * for.
 */
#include "iqgroupfilter.h"

#include "cjson_utils.h"

#include <QDebug>
#include <QFile>
#include <QMutex>
#include <QTextStream>
#include <QTreeWidget>
#include <QTreeWidgetItem>

#include <cjson/cJSON.h>

#include <cstring>

namespace {

// One lock for every document: guards the path-map lookups of FindObject and
// of AddObject's parent search.
QMutex &lookupMutex()
{
    static QMutex m;
    return m;
}

// Serialises the one-time alias prefix of flattening across workers.
QMutex &aliasMutex()
{
    static QMutex m;
    return m;
}

// Held for a whole append in AppendMismatchLine, so lines from different threads do not mix in the
// file.
QMutex &mismatchFileMutex()
{
    static QMutex m;
    return m;
}

// The holder's alias is read under the same lock: another worker may be
// prefixing it at this moment.
void prefixAliasOnce(IQObject *node, const IQObject *holder)
{
    QMutexLocker lock(&aliasMutex());
    // The flag is tested under the lock. A second flattening of the same node would otherwise turn
    // "cfg.gain" into "cfg.cfg.gain".
    if (node->jsonAttr.isAliasPrefixed())
        return;
    node->jsonAttr.setAlias(holder->jsonAttr.alias() + QLatin1Char('.') + node->jsonAttr.alias());
    node->jsonAttr.setAliasPrefixed(true);
}

} // namespace

IQGroupFilter::IQGroupFilter() : QObject(nullptr) {}

IQGroupFilter::~IQGroupFilter()
{
    // The patches are separate cJSON trees owned by the two lists, so deleting the documents below
    // would not release them.
    clearUndoRedo();
    cJSON_Delete(jsonUI);
    cJSON_Delete(jsonIQ);
    cJSON_Delete(jsonUapi);
    // The registry member deletes every node after this body.
}

// Emptying the lists after the deletes leaves no dangling pointers behind, so the lists can be
// refilled and a later call, such as the destructor's, frees nothing twice.
void IQGroupFilter::clearUndoRedo()
{
    for (cJSON *p : redoPatches)
        cJSON_Delete(p);
    for (cJSON *p : undoPatches)
        cJSON_Delete(p);
    redoPatches.clear();
    undoPatches.clear();
}

// ---------------------------------------------------------------- nodes

bool IQGroupFilter::AddObject(const QString &fullPath, const JsonAttr &attr, cJSON *jsonRoot)
{
    const QStringList parts = fullPath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const int n = parts.size();
    if (n == 0) {
        // The root is created once. A second "/" falls through to the log line and is refused,
        // because replacing the root would detach the tree built so far.
        if (fullPath == QLatin1String("/") && !rootGroup) {
            rootGroup = registry.adopt(new IQGroup(fullPath, attr, jsonRoot, &registry));
            pathMap.insert(fullPath, rootGroup);
            return true;
        }
        qDebug() << "full path is empty!";
        return false;
    }
    if (n == 1) {
        if (attr.type() != QLatin1String("struct")) {
            qDebug() << "element can not be at the top layer!";
            return false;
        }
        if (!rootGroup) {
            qDebug() << "IQ Root is empty!";
            return false;
        }
        rootGroup->appendGroup(registry.adopt(new IQGroup(fullPath, attr, jsonRoot, &registry)));
        return true;
    }

    // The parent path drops the last segment, and also an array index right before it, because an
    // item's members are appended to the array node itself. "/a/b/0/c" looks up "/a/b", while
    // "/a/b/0/c/d" keeps the inner index and looks up "/a/b/0/c".
    QString parentPath;
    for (int i = 0; i <= n - 2; ++i) {
        if (i == n - 2 && ParseIndex(parts.at(i)) >= 0)
            break;
        parentPath += QLatin1Char('/') + parts.at(i);
    }
    // Both "/uapi/x" and "/uapi/0/x" reduce to "/uapi" above; their members belong to the node
    // registered as "/uapi/0".
    if (parentPath == QLatin1String("/uapi"))
        parentPath = QStringLiteral("/uapi/0");

    IQObject *parent = nullptr;
    {
        QMutexLocker lock(&lookupMutex());
        parent = pathMap.value(parentPath, nullptr);
    }
    // Without a map entry for the parent, the tree is walked by name from the top group. The walk
    // ends on the node that is to hold the new one.
    if (!parent) {
        IQObject *node = FindTopGroup(parts.at(0));
        if (!node)
            return false;
        int i = 1;
        while (i < n - 1) {
            if (node->isGroupKind()) {
                IQObject *next = static_cast<IQGroup *>(node)->getGroup(parts.at(i));
                if (!next) {
                    qDebug() << "Can not find group: " << parts.at(i);
                    return false;
                }
                node = next;
                ++i;
            } else if (node->isGroupArrayKind()) {
                if (ParseIndex(parts.at(i)) < 0)
                    qDebug() << "The array index is not found: " << fullPath;
                // Here parts[i] is the array index. When it is the second to last segment, the
                // array itself is the parent and the walk stops on it.
                if (i == n - 2)
                    break;
                // The walk descends through item 0 whatever index the path names, then skips two
                // segments: the index and the member name. For "/a/b/3/c/d" it looks for "c" in
                // item 0 of "b".
                IQObject *next = static_cast<IQGroupArray *>(node)->getItemObject(0, parts.at(i + 1));
                if (!next) {
                    qDebug() << "Can not find group: " << parts.at(i + 1);
                    return false;
                }
                node = next;
                i += 2;
            } else {
                qDebug() << "Can not find group: " << parts.at(i);
                return false;
            }
        }
        parent = node;
    }

    const QString type = attr.type();
    if (parent->isGroupKind()) {
        auto *group = static_cast<IQGroup *>(parent);
        if (type == QLatin1String("struct"))
            group->appendGroup(registry.adopt(new IQGroup(fullPath, attr, jsonRoot, &registry)));
        else if (type == QLatin1String("struct_list"))
            group->appendGroupArray(registry.adopt(new IQGroupArray(fullPath, attr, jsonRoot, &registry)));
        else
            group->appendElement(registry.adopt(new IQElement(fullPath, attr, jsonRoot, &registry)));
        return true;
    }
    if (parent->isGroupArrayKind()) {
        auto *array = static_cast<IQGroupArray *>(parent);
        // adopt runs before the append, so the registry already owns the node even if the array
        // returns false.
        if (type == QLatin1String("struct"))
            return array->appendGroup(registry.adopt(new IQGroup(fullPath, attr, jsonRoot, &registry)));
        if (type == QLatin1String("struct_list"))
            return array->appendGroupArray(
                registry.adopt(new IQGroupArray(fullPath, attr, jsonRoot, &registry)));
        return array->appendElement(registry.adopt(new IQElement(fullPath, attr, jsonRoot, &registry)));
    }
    qDebug() << "pGroup can not be a element! " << parent->fullPath;
    return false;
}

IQObject *IQGroupFilter::GetObject(const QString &path) const { return pathMap.value(path, nullptr); }

// The typed lookups return null for a node of another kind: handing out a
// mistyped pointer would make every use of it undefined.
IQElement *IQGroupFilter::GetElement(const QString &path) const
{
    return qobject_cast<IQElement *>(GetObject(path));
}

IQGroupArray *IQGroupFilter::GetGroupArray(const QString &path) const
{
    return qobject_cast<IQGroupArray *>(GetObject(path));
}

IQObject *IQGroupFilter::FindObject(const QString &path) const
{
    QMutexLocker lock(&lookupMutex());
    return pathMap.value(path, nullptr);
}

IQObject *IQGroupFilter::FindTopGroup(const QString &name) const
{
    if (!rootGroup)
        return nullptr;
    for (IQObject *child : rootGroup->children)
        if (child->isName(name))
            return child;
    return nullptr;
}

cJSON *IQGroupFilter::GetJsonNode(const QString &path, cJSON *root) { return iqjson::pointer(root, path); }

// Accepts decimal digits only, so a sign, a space or a letter gives -1, as does a number too large
// for int. Empty text counts as index 0.
int IQGroupFilter::ParseIndex(const QString &text)
{
    for (QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return -1;
    if (text.isEmpty())
        return 0;
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok ? value : -1;
}

// Matches the member by a part of its name, since the full name may carry more than "scene_isp".
cJSON *IQGroupFilter::FindSceneIspNode(cJSON *sceneNode)
{
    if (cJSON *isp = iqjson::memberContaining(sceneNode, "scene_isp"))
        return isp;
    qDebug() << "(IQFile): Can not find node: /main_scene/0/sub_scene/0/scene_isp*";
    return nullptr;
}

// ---------------------------------------------------------------- scenes

void IQGroupFilter::AddSubScene(const QString &subName, const QStringList &paramPaths)
{
    const auto base = scenes.constFind(currentScene.baseKey);
    const int slash = currentScene.path.lastIndexOf(QLatin1Char('/'));
    cJSON *array = slash >= 0 ? GetJsonNode(currentScene.path.left(slash), jsonIQ) : nullptr;
    if (base == scenes.constEnd() || !base->node || !array || !cJSON_IsArray(array)) {
        qDebug() << "Can not find /main_scene/";
        return;
    }
    const QString arrayPath = currentScene.path.left(slash);
    cJSON *copy = cJSON_Duplicate(base->node, 1);
    if (!copy)
        return;
    const QByteArray nameBytes = iqjson::bytesOf(subName);
    if (cJSON_GetObjectItemCaseSensitive(copy, "name"))
        cJSON_ReplaceItemInObjectCaseSensitive(copy, "name", cJSON_CreateString(nameBytes.constData()));
    else
        cJSON_AddStringToObject(copy, "name", nameBytes.constData());
    // The array takes ownership of the copy here, so info.node below is only a borrowed pointer
    // into jsonIQ.
    cJSON_AddItemToArray(array, copy);

    SceneInfo info;
    info.key = currentScene.mainName + QStringLiteral(": ") + subName;
    // The size is read after the append: with two scenes before the call it is now 3, and the new
    // path ends in "/2".
    info.path = arrayPath + QLatin1Char('/') + QString::number(cJSON_GetArraySize(array) - 1);
    info.node = copy;
    info.paramPaths = paramPaths;
    info.firstSubScene = false;
    info.mainName = currentScene.mainName;
    info.subName = subName;
    info.baseKey = currentScene.baseKey;
    scenes.insert(info.key, info);
    sceneKeys.append(info.key);
}

// Copies values from the working scene, which sits in slot 0/0 of jsonUI, into the record's node
// in jsonIQ. Only the record's paramPaths, resolved relative to the scene_isp nodes, are touched;
// a path absent on either side is skipped.
void IQGroupFilter::UpdateSceneFromWorking(const QString &key)
{
    const auto it = scenes.constFind(key);
    if (it == scenes.constEnd())
        return;
    cJSON *sceneIsp = FindSceneIspNode(it->node);
    if (!sceneIsp)
        return;
    cJSON *workingIsp = FindSceneIspNode(GetJsonNode(QStringLiteral("/main_scene/0/sub_scene/0"), jsonUI));
    if (!workingIsp)
        return;
    for (const QString &path : it->paramPaths) {
        cJSON *sceneNode = GetJsonNode(path, sceneIsp);
        cJSON *workingNode = GetJsonNode(path, workingIsp);
        if (!sceneNode || !workingNode)
            continue;
        // The patch runs from the scene to the working values, so applying it to sceneNode makes
        // that subtree match the working one and leaves jsonUI unchanged.
        cJSON *patch = cJSONUtils_GeneratePatchesNoSort(sceneNode, workingNode);
        if (!patch)
            continue;
        const int code = cJSONUtils_ApplyPatches(sceneNode, patch);
        cJSON_Delete(patch);
        if (code != 0) {
            qDebug() << "(IQFile): Update parameter failed!";
            // Stops at the first patch that fails; paths handled earlier in the loop keep their
            // new values.
            return;
        }
    }
}

// ---------------------------------------------------------------- flattening

bool IQGroupFilter::FlattenGroup(IQGroup *group, IQGroup *view) { return flattenGroupAt(group, view, 0); }

bool IQGroupFilter::flattenGroupAt(IQGroup *group, IQGroup *view, int depth)
{
    if (!group || !view)
        return true;
    for (IQObject *p : group->children) {
        // Direct members keep their alias; deeper ones get their holder's. Prefixing before the
        // recursion lets names build up: below "cfg", "sub" becomes "cfg.sub" and its member "x"
        // becomes "cfg.sub.x".
        if (depth > 0)
            prefixAliasOnce(p, group);
        const QString uiModule = p->jsonAttr.uiModule();
        // Nodes with these two UI modules go into the view whole, even when they are groups, so
        // this test must come before the descent into groups.
        if (uiModule == QLatin1String("array_table_ui") || uiModule == QLatin1String("curve_ui"))
            view->appendChild(p);
        else if (p->isGroupKind())
            flattenGroupAt(static_cast<IQGroup *>(p), view, depth + 1);
        else if (p->isGroupArrayKind())
            view->appendGroupArray(static_cast<IQGroupArray *>(p));
        else
            view->appendElement(static_cast<IQElement *>(p));
    }
    return true;
}

bool IQGroupFilter::FlattenGroupItem(IQGroup *group, IQGroupArray *view, int item)
{
    return flattenGroupItemAt(group, view, item, 0);
}

// Works like flattenGroupAt but fills one item of an array view, and descends into every group
// whatever its UI module. A null argument or a negative item does nothing and still returns true.
bool IQGroupFilter::flattenGroupItemAt(IQGroup *group, IQGroupArray *view, int item, int depth)
{
    if (!group || !view || item < 0)
        return true;
    view->ensureItem(item);
    for (IQObject *p : group->children) {
        if (depth > 0)
            prefixAliasOnce(p, group);
        if (p->isGroupKind())
            flattenGroupItemAt(static_cast<IQGroup *>(p), view, item, depth + 1);
        else if (p->isGroupArrayKind())
            view->appendGroupArray(item, static_cast<IQGroupArray *>(p));
        else
            view->appendElement(item, static_cast<IQElement *>(p));
    }
    return true;
}

bool IQGroupFilter::FlattenGroupArray(IQGroupArray *array, IQGroupArray *view)
{
    if (!array || !view)
        return true;
    for (int k = 0; k < array->items.size(); ++k) {
        // Created even for an item without members, so that item k of the view lines up with item
        // k of the array.
        view->ensureItem(k);
        for (IQObject *r : array->items.at(k)) {
            if (r->isGroupKind())
                flattenGroupItemAt(static_cast<IQGroup *>(r), view, k, 1);
            else if (r->isGroupArrayKind())
                view->appendGroupArray(k, static_cast<IQGroupArray *>(r));
            else
                view->appendElement(k, static_cast<IQElement *>(r));
        }
    }
    return true;
}

// ---------------------------------------------------------------- module tree

bool IQGroupFilter::resetTree(QTreeWidget *tree) const
{
    if (!tree)
        return false;
    tree->clear();
    if (!rootGroup) {
        qDebug() << "IQ Root is empty!";
        return false;
    }
    return true;
}

// Shows two levels, members and their non-element children, and leaves out hidden nodes. Each row
// also maps its alias path to its name path: alias "Gain" of node "gain_v2" stores "/Gain" ->
// "/gain_v2". Existing aliasMap entries stay unless the same key is written again.
void IQGroupFilter::fillTree(const QList<IQObject *> &members, QTreeWidget *tree, bool withWpcAdjust)
{
    for (IQObject *m : members) {
        if (m->jsonAttr.hide)
            continue;
        auto *item = new QTreeWidgetItem();
        const QString alias = m->jsonAttr.alias();
        item->setText(0, alias);
        aliasMap.insert(QLatin1Char('/') + alias, QLatin1Char('/') + m->name());
        for (IQObject *c : m->children) {
            if (c->isElementKind() || c->jsonAttr.hide)
                continue;
            auto *child = new QTreeWidgetItem(item);
            child->setText(0, c->jsonAttr.alias());
            aliasMap.insert(QLatin1Char('/') + alias + QLatin1Char('/') + c->jsonAttr.alias(),
                            QLatin1Char('/') + m->name() + QLatin1Char('/') + c->name());
        }
        // Adds a row with no child node of that name behind it; its alias path leads to the
        // module's "autoPara" instead.
        if (withWpcAdjust && (m->name() == QLatin1String("wb_v32") || m->name() == QLatin1String("wb_v21"))) {
            auto *child = new QTreeWidgetItem(item);
            child->setText(0, QStringLiteral("wpcAdjust"));
            aliasMap.insert(QLatin1Char('/') + alias + QStringLiteral("/wpcAdjust"),
                            QLatin1Char('/') + m->name() + QStringLiteral("/autoPara"));
        }
        tree->addTopLevelItem(item);
    }
}

void IQGroupFilter::UpdateModuleTree(QTreeWidget *tree)
{
    if (resetTree(tree))
        fillTree(rootGroup->children, tree, true);
}

// The name paths stored in aliasMap start at the group's members and do not include the group's
// own path. A null group just leaves the tree cleared.
void IQGroupFilter::UpdateGroupTree(IQGroup *group, QTreeWidget *tree)
{
    if (resetTree(tree) && group)
        fillTree(group->children, tree, false);
}

// ---------------------------------------------------------------- mismatch file

void IQGroupFilter::AppendMismatchLine(const QString &line, const QString &fileName)
{
    qDebug() << line;
    // Declared before the file and the stream, so it is destroyed last: the stream flushes and the
    // file closes while the lock is still held.
    QMutexLocker lock(&mismatchFileMutex());
    QFile file(fileName);
    if (!file.open(QIODevice::Append | QIODevice::Text))
        return;
    QTextStream out(&file);
    out.setCodec("UTF-8");
    out << line << '\n';
}

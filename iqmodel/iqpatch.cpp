// Patch building: document operations, node builders and the "Write.json" dump.
#include "cjson_utils.h"
#include "iqgroupfilter.h"
#include "platform/atomic_save.h"

#include <QDebug>
#include <QMutex>

#include <cjson/cJSON.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Serialises writers of "Write.json". createReplacePatch reaches it while holding
// replacePatchMutex, so the order is replacePatchMutex first, then this one; taking them the other
// way round could deadlock.
QMutex &dumpMutex()
{
    static QMutex m;
    return m;
}

// Held by createReplacePatch from entry to exit (GUI thread and the
// read/write-all worker call it side by side).
QMutex &replacePatchMutex()
{
    static QMutex m;
    return m;
}

bool isDigits(const QString &s)
{
    // An empty last segment is not an index, so a path ending in "/" does not pass as an array
    // item in filterPatch.
    if (s.isEmpty())
        return false;
    for (QChar c : s)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

// A null patch counts as empty, the same as an array without operations.
bool patchIsEmpty(const cJSON *patch) { return !patch || !patch->child; }

// Applies patch to root and hands it back; on failure logs and releases it.
cJSON *applyOrDiscard(cJSON *root, cJSON *patch, const QString &path)
{
    // Zero means success. The patch then stays with the caller; otherwise it is released here and
    // must not be used again.
    const int code = cJSONUtils_ApplyPatches(root, patch);
    if (code == 0)
        return patch;
    qDebug() << path;
    qDebug() << "Apply patch failed, code=" << code;
    cJSON_Delete(patch);
    return nullptr;
}

// A number member "x_len" beside a member "x" holds that array's length.
bool isLengthCounter(const cJSON *object, const cJSON *member)
{
    if (!member->string)
        return false;
    const size_t len = strlen(member->string);
    // The length test keeps the pointer arithmetic inside the string. For "ip_len" the base is
    // "ip"; a sibling of any kind counts, and the lookup ignores case.
    if (len < 4 || strcmp(member->string + len - 4, "_len") != 0)
        return false;
    const std::string base(member->string, len - 4);
    return cJSON_GetObjectItem(object, base.c_str()) != nullptr;
}

// The sign flips and the magnitude grows by one, so the result differs from the input even at
// zero: 5 gives -6, -6 gives 7, 0 gives 1.
double differentNumber(double v) { return v > 0 ? -v - 1.0 : -v + 1.0; }

// Changes the fake so that the generated patch carries every real value.
void fakeMembers(cJSON *object, bool recursive)
{
    // Counters are told before any array leaves the fake.
    std::vector<const cJSON *> counters;
    // The loop below deletes arrays. Once "x" is gone, "x_len" would look like an ordinary number,
    // so the counters are collected in a pass of their own.
    for (cJSON *m = object->child; m; m = m->next)
        if (cJSON_IsNumber(m) && isLengthCounter(object, m))
            counters.push_back(m);
    cJSON *next = nullptr;
    for (cJSON *m = object->child; m; m = next) {
        // Saved first, because m may be deleted in this round.
        next = m->next;
        if (cJSON_IsNumber(m)) {
            // A counter keeps its real value in the fake, so the comparison yields no operation
            // for it.
            if (std::find(counters.begin(), counters.end(), m) == counters.end())
                cJSON_SetNumberValue(m, differentNumber(m->valuedouble));
        } else if (cJSON_IsString(m)) {
            // A real value that already reads "#Fake#" would compare equal, so it gets a longer
            // marker.
            const bool alreadyFake = m->valuestring && strcmp(m->valuestring, "#Fake#") == 0;
            cJSON_SetValuestring(m, alreadyFake ? "#Fake##" : "#Fake#");
        } else if (cJSON_IsArray(m)) {
            for (cJSON *e = m->child; e; e = e->next) {
                // One scalar or nested array is enough to remove the whole array. The patch then
                // adds it as one value instead of element by element. The break is required, since
                // e was freed together with m.
                if (cJSON_IsNumber(e) || cJSON_IsString(e) || cJSON_IsArray(e)) {
                    cJSON_Delete(cJSON_DetachItemViaPointer(object, m));
                    break;
                }
                if (recursive && cJSON_IsObject(e))
                    fakeMembers(e, true);
            }
        } else if (recursive && cJSON_IsObject(m)) {
            fakeMembers(m, true);
        }
    }
}

// Drops operations on hidden nodes and on paths that name no node.
void filterPatch(cJSON *patch, const IQPathMap *map)
{
    if (!patch || !map)
        return;
    cJSON *next = nullptr;
    for (cJSON *op = patch->child; op; op = next) {
        next = op->next;
        const QString path = iqjson::text(cJSON_GetObjectItemCaseSensitive(op, "path"));
        bool drop = false;
        // A registered path is judged by its own hide flag alone; hidden ancestors are not
        // consulted.
        if (IQObject *node = map->value(path, nullptr)) {
            drop = node->jsonAttr.hide;
        } else {
            // Items of scalar arrays may have no node of their own. For "/a/b/3" the last segment
            // is an index, so the operation stays if "/a/b" is registered and visible. An
            // unregistered path with a named last segment is dropped.
            const int slash = path.lastIndexOf(QLatin1Char('/'));
            if (!isDigits(path.mid(slash + 1))) {
                drop = true;
            } else {
                IQObject *parent = map->value(path.left(slash), nullptr);
                drop = !parent || parent->jsonAttr.hide;
            }
        }
        if (drop)
            cJSON_Delete(cJSON_DetachItemViaPointer(patch, op));
    }
}

} // namespace

namespace iqpatch {

void makeAbsolute(cJSON *patch, const QString &nodePath)
{
    if (!patch)
        return;
    // Generated paths are relative to the compared node and start with "/". Under "/a" the path
    // "/b" becomes "/a/b"; for the root the prefix would produce "//b", so paths stay unchanged.
    const bool prefix = nodePath != QLatin1String("/");
    for (cJSON *op = patch->child; op; op = op->next) {
        if (!cJSON_GetObjectItemCaseSensitive(op, "op")) {
            qDebug() << "Can not find node: op";
            continue;
        }
        cJSON *path = cJSON_GetObjectItemCaseSensitive(op, "path");
        if (!path) {
            qDebug() << "Can not find node: path";
            continue;
        }
        if (!prefix)
            continue;
        // An empty path means the node itself was replaced, and it becomes nodePath. The old text
        // is read before the replacement frees it.
        const QByteArray abs = iqjson::bytesOf(nodePath + iqjson::text(path));
        cJSON_ReplaceItemInObjectCaseSensitive(op, "path", cJSON_CreateString(abs.constData()));
    }
}

// Each successful call replaces the file, so it holds one patch, not a log. A failed write is only
// logged and the patch stays usable.
void dump(const cJSON *patch)
{
    if (!patch)
        return;
    const QByteArray printed = iqjson::print(patch, iqjson::PrintForm::Formatted);
    if (printed.isEmpty())
        return;
    // Through the atomic writer, so a reader never sees half a patch; no disk sync, the
    // file is a trace.
    QMutexLocker lock(&dumpMutex());
    std::string error;
    if (!iq_platform::save_file("Write.json", printed.constData(), size_t(printed.size()), &error,
                                iq_platform::SaveSync::NoSync))
        qDebug() << "Can not open file: " << QStringLiteral("Write.json") << QString::fromLocal8Bit(error.c_str());
}

} // namespace iqpatch

// ---------------------------------------------------------------- document

cJSON *IQGroupFilter::CreateReversePatch(const QString &nodePath, cJSON *from, cJSON *to)
{
    // The direction comes from the arguments alone: applied to from, the patch gives to. Unlike
    // CreatePatch it leaves the dump file untouched. The caller releases the result.
    cJSON *patch = cJSONUtils_GeneratePatchesNoSort(from, to);
    iqpatch::makeAbsolute(patch, nodePath);
    return patch;
}

cJSON *IQGroupFilter::CreatePatch(const QString &nodePath, cJSON *from, cJSON *to)
{
    cJSON *patch = CreateReversePatch(nodePath, from, to);
    iqpatch::dump(patch);
    return patch;
}

cJSON *IQGroupFilter::GeneratePatch(const QString &widgetTag, cJSON *baselineRoot)
{
    cJSON *workingRoot = widgetTag.startsWith(QLatin1String("/uapi/")) ? jsonUI
                                                                      : (rootGroup ? rootGroup->jsonRoot : nullptr);
    cJSON *newNode = GetJsonNode(widgetTag, workingRoot);
    cJSON *oldNode = GetJsonNode(widgetTag, baselineRoot);
    if (!newNode || !oldNode) {
        qDebug() << "Can not find node: " << widgetTag;
        return nullptr;
    }
    // Both directions are computed before the baseline changes; after applyOrDiscard the two nodes
    // would no longer differ.
    cJSON *forward = CreatePatch(widgetTag, oldNode, newNode);
    cJSON *reverse = CreateReversePatch(widgetTag, newNode, oldNode);
    if (!forward) {
        cJSON_Delete(reverse);
        return nullptr;
    }
    // Object nodes get no undo step. The redo list takes a copy because forward is returned to the
    // caller, while reverse moves into the undo list.
    if (!patchIsEmpty(forward) && !patchIsEmpty(reverse) && !cJSON_IsObject(oldNode)) {
        redoPatches.append(cJSON_Duplicate(forward, 1));
        undoPatches.append(reverse);
        emit signalUpdateUndoRedoList(widgetTag);
    } else {
        cJSON_Delete(reverse);
    }
    return applyOrDiscard(baselineRoot, forward, widgetTag);
}

cJSON *IQGroupFilter::ApplyNodePatch(const QString &fullPath, cJSON *sourceRoot, cJSON *targetRoot)
{
    cJSON *source = GetJsonNode(fullPath, sourceRoot);
    if (!source) {
        qDebug() << "Can not find node pOldRoot: " << fullPath;
        return nullptr;
    }
    cJSON *target = GetJsonNode(fullPath, targetRoot);
    if (!target)
        return nullptr;
    // Compares target with source, so applying the patch brings the target node to the source's
    // value. No undo step is recorded.
    cJSON *patch = CreatePatch(fullPath, target, source);
    if (!patch)
        return nullptr;
    return applyOrDiscard(targetRoot, patch, fullPath);
}

// ---------------------------------------------------------------- node builders

cJSON *IQObject::createAddPatch()
{
    cJSON *node = jsonNode();
    if (!node) {
        qDebug() << "pNode is empty!";
        return nullptr;
    }
    cJSON *empty = cJSON_CreateObject();
    // Against an empty object each member turns into an add: {a:1, b:2} at "/x" gives "/x/a" and
    // "/x/b". Hidden nodes are not filtered here.
    cJSON *patch = cJSONUtils_GeneratePatchesNoSort(empty, node);
    cJSON_Delete(empty);
    iqpatch::makeAbsolute(patch, fullPath);
    iqpatch::dump(patch);
    return patch;
}

namespace {

cJSON *buildReplacePatch(IQObject *self, bool recursive, const char *emptyFakeLine, const char *noChildFakeLine)
{
    cJSON *node = self->jsonNode();
    if (!node) {
        qDebug() << "pNode is empty!";
        return nullptr;
    }
    if (!node->child) {
        qDebug() << "pNode has no child!";
        return nullptr;
    }
    // A deep copy, so falsifying values never touches the document's JSON.
    cJSON *fake = cJSON_Duplicate(node, 1);
    if (!fake) {
        qDebug() << emptyFakeLine;
        return nullptr;
    }
    if (!fake->child) {
        qDebug() << noChildFakeLine;
        cJSON_Delete(fake);
        return nullptr;
    }
    fakeMembers(fake, recursive);
    cJSON *patch = cJSONUtils_GeneratePatchesNoSort(fake, node);
    // Map keys are full paths, so the prefix must be in place before filtering. The root needs no
    // prefix and is not filtered either, so its patch keeps hidden nodes.
    if (self->fullPath != QLatin1String("/")) {
        iqpatch::makeAbsolute(patch, self->fullPath);
        filterPatch(patch, self->pathMap());
    }
    iqpatch::dump(patch);
    cJSON_Delete(fake);
    return patch;
}

} // namespace

cJSON *IQGroup::createChildReplacePatch()
{
    // Not recursive: members of nested objects stay equal in the fake and produce no operations.
    return buildReplacePatch(this, false, "pFake is empty!", "pFake has no child!");
}

cJSON *IQObject::createReplacePatch()
{
    QMutexLocker lock(&replacePatchMutex());
    return buildReplacePatch(this, true, "pNode is empty!", "pNode has no child!");
}

#pragma once

#include "enumitem.h"
#include "iqelement.h"
#include "iqobject.h"
#include "jsonattr.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

struct cJSON;
class QTreeWidget;

// One sub scene of a loaded IQ file.
struct SceneInfo
{
    QString key;
    QString path;
    cJSON *node = nullptr; // points into the document's jsonIQ; not owned
    QStringList paramPaths;
    bool firstSubScene = false;
    QString mainName;
    QString subName;
    QString baseKey;
};

// The loaded parameter document of one tool window. It owns the working
// document (jsonUI), the IQ file and uapi documents, every node of its tree
// (through its node registry) and the undo/redo patches.
class IQGroupFilter : public QObject
{
    Q_OBJECT
public:
    IQGroupFilter();
    ~IQGroupFilter() override;

    QMap<QString, QString> aliasMap;
    cJSON *jsonUI = nullptr;
    cJSON *jsonIQ = nullptr;
    SceneInfo currentScene;
    QStringList sceneKeys;
    QStringList sceneParamPaths;
    QMap<QString, SceneInfo> scenes;
    IQGroup *rootGroup = nullptr;
    cJSON *jsonUapi = nullptr;
    IQNodeRegistry registry; // path map + owned nodes
    IQPathMap &pathMap = registry.pathMap;
    QList<cJSON *> redoPatches;
    QList<cJSON *> undoPatches;
    bool iqLoaded = false;
    bool uapiLoaded = false;
    QMap<QString, QList<EnumItem>> enumDefs;

    // Node creation and lookups.
    bool AddObject(const QString &fullPath, const JsonAttr &attr, cJSON *jsonRoot);
    // Path-map lookups; the typed ones give null for a node of another kind.
    IQElement *GetElement(const QString &path) const;
    IQGroupArray *GetGroupArray(const QString &path) const;
    IQObject *GetObject(const QString &path) const;
    IQObject *FindObject(const QString &path) const; // under the lookup lock
    IQObject *FindTopGroup(const QString &name) const;
    static cJSON *GetJsonNode(const QString &path, cJSON *root);
    static int ParseIndex(const QString &text);
    static cJSON *FindSceneIspNode(cJSON *sceneNode);

    // Scenes.
    void AddSubScene(const QString &subName, const QStringList &paramPaths);
    void UpdateSceneFromWorking(const QString &key);

    // Flattening into view nodes for page generation. The nesting depth
    // belongs to each call, so workers may flatten at the same time.
    bool FlattenGroup(IQGroup *group, IQGroup *view);
    bool FlattenGroupItem(IQGroup *group, IQGroupArray *view, int item);
    bool FlattenGroupArray(IQGroupArray *array, IQGroupArray *view);

    void UpdateModuleTree(QTreeWidget *tree);
    void UpdateGroupTree(IQGroup *group, QTreeWidget *tree);

    static void AppendMismatchLine(const QString &line, const QString &fileName);

    // Patches (the caller releases every returned patch).
    cJSON *CreatePatch(const QString &nodePath, cJSON *from, cJSON *to);
    cJSON *CreateReversePatch(const QString &nodePath, cJSON *from, cJSON *to);
    cJSON *GeneratePatch(const QString &widgetTag, cJSON *baselineRoot);
    cJSON *ApplyNodePatch(const QString &fullPath, cJSON *sourceRoot, cJSON *targetRoot);

    // Releases every patch of both undo lists.
    void clearUndoRedo();

signals:
    void signalUpdateUndoRedoList(QString widgetTag);

private:
    bool flattenGroupAt(IQGroup *group, IQGroup *view, int depth);
    bool flattenGroupItemAt(IQGroup *group, IQGroupArray *view, int item, int depth);
    void fillTree(const QList<IQObject *> &members, QTreeWidget *tree, bool withWpcAdjust);
};

namespace iqpatch {
// Prefixes every operation path with nodePath (unless it is "/").
void makeAbsolute(cJSON *patch, const QString &nodePath);
// Writes the formatted patch to "Write.json" in the working folder, whole.
void dump(const cJSON *patch);
} // namespace iqpatch

// IQ file, scene and uapi loading.
#include "jsonparser.h"

#include "prompts.h"
#include "sceneselectiondialog.h"
#include "ui_memberdifferentui.h"

#include <QDebug>
#include <QFile>
#include <QSet>
#include <QSettings>
#include <QStandardItemModel>
#include <QTextStream>

#include <cjson/cJSON.h>

#include <cstring>

namespace {

// The name is relative, so the file lands in the process's working directory. applyModules and
// runDifferenceCheck add lines to it, and runDifferenceCheck reads them back.
const QString kMismatchFile = QStringLiteral("MismatchParam.txt");

// A missing name and a name that is not a string both give an empty result, the same as a name
// that is really empty. Callers that must tell these apart ask hasStringName first.
QString sceneName(const cJSON *object)
{
    const cJSON *name = cJSON_GetObjectItemCaseSensitive(object, "name");
    return cJSON_IsString(name) ? iqjson::textOf(name->valuestring) : QString();
}

bool hasStringName(const cJSON *object)
{
    return cJSON_IsString(cJSON_GetObjectItemCaseSensitive(object, "name"));
}

void setSceneName(cJSON *object, const QString &name)
{
    // The bytes need a named variable: cJSON copies the text during the call, and the pointer from
    // constData() is valid only while the array lives. Replacing the item frees the old one, so
    // pointers into the former name must not be kept.
    const QByteArray bytes = iqjson::bytesOf(name);
    if (cJSON_GetObjectItemCaseSensitive(object, "name"))
        cJSON_ReplaceItemInObjectCaseSensitive(object, "name", cJSON_CreateString(bytes.constData()));
    else
        cJSON_AddStringToObject(object, "name", bytes.constData());
}

// Splits a scene key at its first ":"; the sub name follows the ": ".
void splitKey(const QString &key, QString &mainName, QString &subName)
{
    // Only the first colon splits: "Day: Indoor" gives "Day" and "Indoor", while "A: B: C" gives
    // "A" and "B: C". A key without a colon is all main name.
    const int colon = key.indexOf(QLatin1Char(':'));
    if (colon < 0) {
        mainName = key;
        subName.clear();
        return;
    }
    mainName = key.left(colon);
    subName = key.mid(colon + 1);
    if (subName.startsWith(QLatin1Char(' ')))
        subName.remove(0, 1);
}

} // namespace

cJSON *JsonParser::sceneIspOf(cJSON *sceneNode) const
{
    // An empty sceneIspName falls back to "scene_isp". The returned node still belongs to the tree
    // of sceneNode, so callers must not free it.
    const QByteArray word = iqjson::bytesOf(sceneIspName.isEmpty() ? QStringLiteral("scene_isp") : sceneIspName);
    return iqjson::memberContaining(sceneNode, word.constData());
}

QMap<QString, QString> JsonParser::readSceneList(const QString &path, QStringList &keys)
{
    const iqjson::Parsed file = parseFile(path);
    return sceneList(file.tree(), keys);
}

// Returns key to path, and fills keys in file order, which the map loses because QMap sorts.
// loadIQFileWithScene indexes into keys, and loadScene relies on sub scenes of one main scene
// standing next to each other there. The paths are plain text and hold no pointers into the tree.
QMap<QString, QString> JsonParser::sceneList(const cJSON *root, QStringList &keys)
{
    QMap<QString, QString> result;
    if (!root)
        return result;
    const cJSON *mainScenes = cJSON_GetObjectItemCaseSensitive(root, "main_scene");
    if (cJSON_IsArray(mainScenes) && cJSON_GetArraySize(mainScenes) >= 1) {
        int i = 0;
        bool stop = false;
        // The links are walked directly and i is counted alongside, because the index becomes part
        // of the path: the second sub scene of the first main scene gets
        // "/main_scene/0/sub_scene/1". A main scene without a string name or with no sub scenes
        // ends the list; entries gathered before it stay.
        for (const cJSON *main = mainScenes->child; main && !stop; main = main->next, ++i) {
            const cJSON *subs = cJSON_GetObjectItemCaseSensitive(main, "sub_scene");
            if (!hasStringName(main) || !cJSON_IsArray(subs) || cJSON_GetArraySize(subs) < 1)
                break;
            const QString mainName = sceneName(main);
            int j = 0;
            for (const cJSON *sub = subs->child; sub; sub = sub->next, ++j) {
                // An unnamed sub scene ends the outer loop too, through stop, so later main scenes
                // are not listed either.
                if (!hasStringName(sub)) {
                    stop = true;
                    break;
                }
                const QString key = mainName + QStringLiteral(": ") + sceneName(sub);
                result.insert(key, QStringLiteral("/main_scene/%1/sub_scene/%2").arg(i).arg(j));
                keys.append(key);
            }
        }
    }
    return result;
}

// Goes from the file to the tree: each member of sceneIsp is matched by name to a top group, which
// then takes over the member's values. Members the tree does not have are reported and leave it
// unchanged. Calling it twice layers the values, which loadScene uses for base and selected scene.
void JsonParser::applyModules(cJSON *sceneIsp, Reporting reporting)
{
    if (!sceneIsp)
        return;
    for (cJSON *m = sceneIsp->child; m; m = m->next) {
        if (!m->string)
            continue;
        const QString name = iqjson::textOf(m->string);
        IQObject *top = document->FindTopGroup(name);
        if (top) {
            qDebug() << top->fullPath;
            if (top->isGroupKind())
                static_cast<IQGroup *>(top)->updateFromJson(m);
            continue;
        }
        // Names with "_len" anywhere in them are left out of the report, so their absence from the
        // tree does not count as a mismatch.
        if (name.contains(QLatin1String("_len")))
            continue;
        if (reporting == Reporting::MismatchFile)
            IQGroupFilter::AppendMismatchLine(QStringLiteral("Can not find member: /") + name, kMismatchFile);
        else
            qDebug() << "Can not find member: " << name;
    }
}

// Loads the selected scene from the file's parse. Nothing of the document
// changes unless both scene_isp objects are found; on success the records and
// the IQ document are replaced together.
bool JsonParser::loadScene(const QString &path, cJSON *newDocument, const QString &selectedKey,
                           const QMap<QString, QString> &keyPaths, const QStringList &keys, bool baseUsesWorkingPaths,
                           Reporting reporting)
{
    // A UI description that did not load leaves no tree to take the values.
    if (!document->rootGroup) {
        qDebug() << "IQ file not loaded: the UI description built no parameter tree:" << path;
        // newDocument belongs to this function from the call on: a failing exit has to free it,
        // and success hands it to document->jsonIQ. Callers must not touch it after a false
        // result.
        cJSON_Delete(newDocument);
        document->iqLoaded = false;
        return false;
    }
    if (!newDocument) {
        document->iqLoaded = false;
        return false;
    }

    // Built in locals so that a failure further down leaves the document's records alone. The node
    // pointers in these records point into newDocument and are valid only as long as that tree
    // lives.
    QMap<QString, SceneInfo> records;
    QStringList recordKeys;
    QString previousMain;
    QString baseKey;
    bool first = true;
    QStringList workingPaths;
    bool workingPathsRead = false;
    for (const QString &key : keys) {
        SceneInfo info;
        info.key = key;
        splitKey(key, info.mainName, info.subName);
        // A change of main name marks a new base. For the keys "A: x", "A: y", "B: z", the first
        // and third are first sub scenes, and "A: y" gets the baseKey "A: x".
        info.firstSubScene = first || info.mainName != previousMain;
        if (info.firstSubScene)
            baseKey = key;
        first = false;
        previousMain = info.mainName;
        info.path = keyPaths.value(key);
        info.node = IQGroupFilter::GetJsonNode(info.path, newDocument);
        if (info.firstSubScene && baseUsesWorkingPaths) {
            // The working document's paths are the same for each main scene, so they are listed
            // once, on first need, and reused.
            if (!workingPathsRead) {
                workingPaths = listSceneParamPaths(document->rootGroup ? document->rootGroup->jsonRoot : nullptr);
                workingPathsRead = true;
            }
            info.paramPaths = workingPaths;
        } else {
            info.paramPaths = listSceneParamPaths(info.node);
        }
        info.baseKey = baseKey;
        records.insert(key, info);
        recordKeys.append(key);
    }

    const SceneInfo selected = records.value(selectedKey);
    cJSON *baseIsp = nullptr;
    bool resolved = true;
    // A later sub scene may hold only part of the members, as those made by createSubScene do. The
    // first sub scene of the same main scene supplies the rest, so its node must be found as well.
    if (!selected.firstSubScene) {
        baseIsp = sceneIspOf(records.value(selected.baseKey).node);
        resolved = baseIsp != nullptr;
    }
    // Both lookups come before the first applyModules call; once values have gone into the tree
    // there is no way back to the old ones here.
    cJSON *selectedIsp = sceneIspOf(selected.node);
    if (!resolved || !selectedIsp) {
        document->iqLoaded = false;
        cJSON_Delete(newDocument);
        return false;
    }

    // Base first, selected second: where both hold a member, the selected scene's value has to
    // win.
    if (baseIsp)
        applyModules(baseIsp, reporting);
    applyModules(selectedIsp, reporting);

    // These groups sit at the root of the document, outside the scenes, so they are applied
    // whichever scene was chosen. One that is absent from the file or the tree is skipped without
    // failing the load.
    for (const char *groupPath : {"/sensor_calib", "/module_calib", "/sys_static_cfg"}) {
        const QString p = QString::fromLatin1(groupPath);
        cJSON *node = IQGroupFilter::GetJsonNode(p, newDocument);
        IQObject *group = document->GetObject(p);
        if (!node || !group || !group->isGroupKind())
            continue;
        qDebug() << group->fullPath;
        static_cast<IQGroup *>(group)->updateFromJson(node);
    }

    // The records point into newDocument, so they must change together with jsonIQ. The old tree
    // is freed last, once neither the records nor jsonIQ refer to it.
    document->scenes = records;
    document->sceneKeys = recordKeys;
    document->currentScene = selected;
    cJSON *old = document->jsonIQ;
    document->jsonIQ = newDocument;
    cJSON_Delete(old);
    document->iqLoaded = true;
    return true;
}

bool JsonParser::loadIQFile(const QString &path)
{
    // Read once, before anything changes: a refused file is reported and leaves the
    // document, its flag and the mismatch file as they were.
    iqjson::Parsed file = readJsonFile(path);
    if (file.refused())
        return false;
    // runDifferenceCheck takes the mere existence of this file as a sign of mismatches, so lines
    // from an earlier load have to go before applyModules can add new ones.
    QFile::remove(kMismatchFile);
    QStringList keys;
    const QMap<QString, QString> keyPaths = sceneList(file.tree(), keys);

    auto *dialog = new SceneSelectionDialog(keys, nullptr);
    const int result = prompts::runDialog(dialog);
    // The key is copied out before the dialog is deleted. A cancelled dialog and an empty choice
    // end the same way, with the current document still in place.
    const QString key = dialog->selectedScene();
    delete dialog;
    if (result != QDialog::Accepted || key.isEmpty()) {
        prompts::warning(nullptr, QStringLiteral("Error"), QStringLiteral("Scene name is empty!"));
        return false;
    }
    if (!loadScene(path, file.take(), key, keyPaths, keys, false, Reporting::MismatchFile))
        return false;

    QSettings settings(QStringLiteral("./config/config.ini"), QSettings::IniFormat);
    // A missing setting reads as an empty string, which differs from "0", so the check runs unless
    // it is switched off explicitly.
    if (settings.value(QStringLiteral("Common/CheckDifferent")).toString() != QLatin1String("0"))
        runDifferenceCheck(document->jsonIQ);
    return true;
}

// The reverse of applyModules: paths of the tree are looked up in the loaded file. Needs
// document->currentScene from a finished loadScene. The lines of both directions are then read
// back from the mismatch file and shown in two lists.
void JsonParser::runDifferenceCheck(cJSON *iqDocument)
{
    cJSON *sceneIsp = IQGroupFilter::FindSceneIspNode(document->currentScene.node);
    // The start value has no leading slash, so it cannot cover a real path before the first
    // report.
    QString lastReported = QStringLiteral("Check Different");
    for (auto it = document->pathMap.constBegin(); it != document->pathMap.constEnd(); ++it) {
        if (!it.value())
            continue;
        const QString &p = it.key();
        if (p == QLatin1String("/") || p == QLatin1String("/sensor_calib") || p == QLatin1String("/module_calib")
            || p.startsWith(QLatin1String("/sys_static_cfg")) || p.startsWith(QLatin1String("/uapi")))
            continue;
        // Paths under the two calibration groups resolve from the document root; the remaining
        // ones are relative to the selected scene's node.
        const bool fromRoot = p.startsWith(QLatin1String("/sensor_calib/")) || p.startsWith(QLatin1String("/module_calib/"));
        cJSON *found = IQGroupFilter::GetJsonNode(p, fromRoot ? iqDocument : sceneIsp);
        if (found)
            continue;
        // Members below the last reported path are covered by it.
        if (p == lastReported || p.startsWith(lastReported + QLatin1Char('/')))
            continue;
        IQGroupFilter::AppendMismatchLine(QStringLiteral("UI can not find member: ") + p, kMismatchFile);
        // Only the latest report is remembered, so a parent has to be visited before its members.
        // After "/a" is reported, "/a/b" is skipped, but "/ab" is not, because of the added slash.
        lastReported = p;
    }

    // No line written: the load agrees with the description, and the window would only stand
    // empty behind the box.
    QFile file(kMismatchFile);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        prompts::information(nullptr, QStringLiteral("Hint"), QStringLiteral("Load Json IQ Success!"));
        return;
    }

    // Parentless and application-modal; it deletes itself when its OK button is pressed.
    auto *window = new QWidget();
    // The form only holds pointers to widgets owned by window, so it may go out of scope while the
    // window stays open. show() does not block; the lists are filled right after it.
    Ui::MemberDifferentUI form;
    form.setupUi(window);
    QObject::connect(form.pushButtonClose, &QPushButton::clicked, window, &QObject::deleteLater);
    window->setWindowModality(Qt::ApplicationModal);
    window->setWindowFlags(window->windowFlags() & ~(Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    // Keeps the closing of this window from counting as the last one and ending the application.
    window->setAttribute(Qt::WA_QuitOnClose, false);
    window->show();
    // Each model is a child of its view, so both go when the window deletes itself.
    auto *uiModel = new QStandardItemModel(form.listViewMemberUI);
    auto *iqModel = new QStandardItemModel(form.listViewMemberIQ);
    // Both prefixes must match the texts written by applyModules and runDifferenceCheck. The
    // search is case sensitive, so "Can" is not found inside a line with "UI can", and text
    // standing before a prefix is ignored.
    const QString iqPrefix = QStringLiteral("Can not find member: ");
    const QString uiPrefix = QStringLiteral("UI can not find member: ");
    QTextStream in(&file);
    in.setCodec("UTF-8");
    while (!in.atEnd()) {
        const QString line = in.readLine();
        int at = line.indexOf(uiPrefix);
        if (at >= 0) {
            uiModel->appendRow(new QStandardItem(line.mid(at + uiPrefix.size())));
            continue;
        }
        at = line.indexOf(iqPrefix);
        if (at >= 0)
            iqModel->appendRow(new QStandardItem(line.mid(at + iqPrefix.size())));
    }
    form.listViewMemberUI->setModel(uiModel);
    form.listViewMemberIQ->setModel(iqModel);
    file.close();
    file.remove();
}

// Loads without the scene dialog: sceneIndex counts sub scenes across the whole file, from 0.
// Unlike loadIQFile it logs mismatches instead of writing them to the file, runs no difference
// check, and gives first sub scenes the parameter paths of the working document.
bool JsonParser::loadIQFileWithScene(const QString &path, int sceneIndex)
{
    iqjson::Parsed file = readJsonFile(path);
    if (file.refused())
        return false;
    QStringList keys;
    const QMap<QString, QString> keyPaths = sceneList(file.tree(), keys);
    if (sceneIndex < 0 || sceneIndex >= keys.size() || keys.at(sceneIndex).isEmpty()) {
        prompts::warning(nullptr, QStringLiteral("Error"), QStringLiteral("Scene name is empty!"));
        return false;
    }
    return loadScene(path, file.take(), keys.at(sceneIndex), keyPaths, keys, true, Reporting::LogOnly);
}

void JsonParser::applyJsonToIQ(cJSON *modules)
{
    if (!document->iqLoaded) {
        qDebug() << "Please load IQ file first.";
        return;
    }
    // Changes values in the tree only; the loaded scene records and jsonIQ are not replaced, and
    // modules is not freed here.
    applyModules(modules, Reporting::LogOnly);
}

bool JsonParser::loadUapiFile(const QString &path)
{
    cJSON *root = readJsonFile(path).take();
    if (!root)
        return false;
    // The values are taken from the first entry of "uapi". Without an object there, the load fails
    // before anything changes, and the former uapi document stays.
    cJSON *uapi = IQGroupFilter::GetJsonNode(QStringLiteral("/uapi/0"), root);
    if (!uapi || !cJSON_IsObject(uapi)) {
        cJSON_Delete(root);
        return false;
    }
    for (cJSON *m = uapi->child; m; m = m->next) {
        if (!m->string)
            continue;
        const QString name = iqjson::textOf(m->string);
        // Members are looked up one by one by full path, so the node found may be of another kind
        // than a group; updateNode receives it as it is.
        IQObject *node = document->FindObject(QStringLiteral("/uapi/0/") + name);
        if (!node) {
            if (!name.contains(QLatin1String("_len")))
                qDebug() << "Can not find member: " << name;
            continue;
        }
        qDebug() << node->fullPath;
        iqjson::updateNode(node, m);
    }
    // root now belongs to the document and must not be freed here; the tree it replaces is.
    cJSON *old = document->jsonUapi;
    document->jsonUapi = root;
    cJSON_Delete(old);
    document->uapiLoaded = true;
    return true;
}

void JsonParser::createSubScene(cJSON *iqRoot, const QString &sourceKey, const QStringList &keepPaths,
                                const QString &mainName, const QString &subName)
{
    const auto source = document->scenes.constFind(sourceKey);
    if (source == document->scenes.constEnd())
        return;
    // Cutting the last part turns "/main_scene/0/sub_scene/2" into "/main_scene/0/sub_scene", the
    // array that will receive the copy.
    const int slash = source->path.lastIndexOf(QLatin1Char('/'));
    const QString arrayPath = slash >= 0 ? source->path.left(slash) : QString();
    cJSON *array = slash >= 0 ? IQGroupFilter::GetJsonNode(arrayPath, iqRoot) : nullptr;
    cJSON *sourceNode = IQGroupFilter::GetJsonNode(source->path, iqRoot);
    if (!array || !cJSON_IsArray(array) || !sourceNode) {
        qDebug() << "Can not find /main_scene/";
        return;
    }
    // A deep copy, so renaming and trimming it below leaves the source scene as it was. Until it
    // is added to the array it has no owner, and an early return must free it.
    cJSON *copy = cJSON_Duplicate(sourceNode, 1);
    if (!copy)
        return;
    setSceneName(copy, subName);
    cJSON *isp = iqjson::memberContaining(copy, "scene_isp");
    if (!isp) {
        cJSON_Delete(copy);
        return;
    }
    const QSet<QString> keep(keepPaths.begin(), keepPaths.end());
    for (cJSON *module = isp->child; module; module = module->next) {
        if (!module->string || !cJSON_IsObject(module))
            continue;
        // keepPaths entries have the form "/module/member". Trimming works at that level: a member
        // stays or goes with everything below it. Modules that are not objects are kept whole, and
        // a module that loses its last member stays as an empty object.
        const QString prefix = QLatin1Char('/') + iqjson::textOf(module->string) + QLatin1Char('/');
        cJSON *next = nullptr;
        for (cJSON *member = module->child; member; member = next) {
            // The link must be read first, because the member may be freed on the next line.
            next = member->next;
            if (!member->string || !keep.contains(prefix + iqjson::textOf(member->string)))
                cJSON_Delete(cJSON_DetachItemViaPointer(module, member));
        }
    }
    cJSON_AddItemToArray(array, copy);

    SceneInfo info;
    info.key = mainName + QStringLiteral(": ") + subName;
    // The copy was appended last, so its index is the new size minus one: with three sub scenes
    // before, it becomes 3.
    info.path = arrayPath + QLatin1Char('/') + QString::number(cJSON_GetArraySize(array) - 1);
    info.node = copy;
    info.paramPaths = keepPaths;
    info.firstSubScene = false;
    info.mainName = mainName;
    info.subName = subName;
    // A first sub scene has its own key as baseKey, so a copy of it is based on the source itself;
    // a copy of a later one shares the source's base.
    info.baseKey = source->baseKey;
    document->scenes.insert(info.key, info);
    document->sceneKeys.append(info.key);
}

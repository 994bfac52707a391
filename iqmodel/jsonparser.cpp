// UI description loading.
#include "jsonparser.h"

#include "cjson_utils.h"
#include "jsontext.h"
#include "prompts.h"

#include <QDebug>
#include <QFile>
#include <QTextCodec>

#include <cjson/cJSON.h>

#include <cstring>

namespace {

constexpr int kUtf8Mib = 106;

// A record for a group the loader makes itself: type "struct", ui module
// "normal_ui_style", empty alias.
JsonAttr makeGroupRecord(const QString &memberName)
{
    cJSON *node = cJSON_CreateString("type='struct', ui_module='normal_ui_style', alias=''");
    const QByteArray name = iqjson::bytesOf('@' + memberName);
    // cJSON_Delete below frees the key together with the node, so it has to come from cJSON's own
    // allocator; the extra byte holds the terminating zero that memcpy takes along.
    node->string = static_cast<char *>(cJSON_malloc(size_t(name.size()) + 1));
    if (node->string)
        memcpy(node->string, name.constData(), size_t(name.size()) + 1);
    JsonAttr attr(node);
    cJSON_Delete(node);
    return attr;
}

// These are the words that make a leaf. They match the leaf rows of kTypeHandlers in
// jsonparser_replies.cpp, so a new value type needs an entry in both: without one here no object
// is created, without one there its answers are logged as an unknown type.
bool isValueType(const QString &t)
{
    static const char *const words[] = {"bool", "enum", "string", "u8", "u16", "u32",
                                        "s8",   "s16",  "s32",    "f32", "f64"};
    for (const char *w : words)
        if (t == QLatin1String(w))
            return true;
    return false;
}

} // namespace

JsonParser::JsonParser(IQGroupFilter *doc) : document(doc) {}

QString JsonParser::readTextFile(const QString &path, bool *opened)
{
    QFile file(path);
    const bool open = file.open(QIODevice::ReadOnly | QIODevice::Text);
    if (opened)
        *opened = open;
    if (!open)
        return QString();
    const QByteArray bytes = file.readAll();
    // A byte-order mark names its encoding and stays the text's first character: iqjson::parse
    // drops one, and refuses a second.
    QTextCodec *codec = QTextCodec::codecForUtfText(bytes, nullptr);
    // UTF-8 with a mark, and text without any mark, go on to decodeText below; only UTF-16 and
    // UTF-32 are converted here. IgnoreHeader makes the codec pass the mark through as a character
    // instead of swallowing it.
    if (codec && codec->mibEnum() != kUtf8Mib) {
        QTextCodec::ConverterState keepMark(QTextCodec::IgnoreHeader);
        return codec->toUnicode(bytes.constData(), bytes.size(), &keepMark);
    }
    int foreignBytes = 0;
    const QString text = iqjson::decodeText(bytes, &foreignBytes);
    if (foreignBytes > 0)
        qDebug() << "Not UTF-8:" << foreignBytes << "bytes read as Latin-1 characters:" << path;
    return text;
}

iqjson::Parsed JsonParser::parseFile(const QString &path)
{
    bool opened = false;
    const QString text = readTextFile(path, &opened);
    return opened ? iqjson::parse(text) : iqjson::Parsed();
}

iqjson::Parsed JsonParser::readJsonFile(const QString &path)
{
    iqjson::Parsed parsed = parseFile(path);
    // Set anew on each call, so the flag speaks for the latest file only; a file that could not be
    // opened leaves it false and shows no box.
    lastRefused = parsed.refused();
    if (lastRefused) {
        const QString text = parsed.refusal().describe(path);
        qDebug().noquote() << text;
        prompts::warning(nullptr, QStringLiteral("Error"), text);
    }
    return parsed;
}

QString JsonParser::childPath(const QString &parentPath, const cJSON *node)
{
    if (!node || !node->string)
        return parentPath;
    return iqjson::memberPath(parentPath, iqjson::textOf(node->string));
}

void JsonParser::addObject(const QString &path, const JsonAttr &attr)
{
    // currentRoot has to be set before the first call, as loadUIFile and addTopGroup do.
    document->AddObject(path, attr, currentRoot);
}

QStringList JsonParser::listSceneParamPaths(cJSON *node)
{
    QStringList paths;
    if (!node)
        return paths;
    cJSON *isp = node->string && strstr(node->string, "scene_isp") ? node
                                                                  : iqjson::memberContaining(node, "scene_isp");
    if (!isp)
        return paths;
    for (cJSON *module = isp->child; module; module = module->next) {
        if (!module->string)
            continue;
        const QString moduleName = iqjson::textOf(module->string);
        bool any = false;
        if (cJSON_IsObject(module)) {
            for (cJSON *member = module->child; member; member = member->next) {
                if (!member->string)
                    continue;
                paths.append(QLatin1Char('/') + moduleName + QLatin1Char('/') + iqjson::textOf(member->string));
                any = true;
            }
        }
        // A module "ae" with members "gain" and "speed" gives "/ae/gain" and "/ae/speed"; one that
        // is empty or not an object is listed as plain "/ae".
        if (!any)
            paths.append(QLatin1Char('/') + moduleName);
    }
    return paths;
}

// Turns the description into objects while stripping it: member "gain" is paired with its sibling
// "@gain", whose record is detached, parsed and freed, so that the tree is left with the plain
// value. Recursion follows structs and list items, and the path grows with each level.
void JsonParser::parseAttributes(const QString &path, cJSON *object)
{
    if (!object)
        return;
    cJSON *m = object->child;
    while (m) {
        if (!m->string || m->string[0] == '@') {
            m = m->next;
            continue;
        }
        const QByteArray attrName = QByteArray("@").append(m->string);
        cJSON *attrNode = cJSON_DetachItemFromObject(object, attrName.constData());
        cJSON *next = m->next; // taken after the detach, which may have removed it
        if (!attrNode) {
            // A member with no record cannot become an object and is removed from the tree, except
            // that names containing "_len" stay, without an object.
            if (!strstr(m->string, "_len"))
                cJSON_Delete(cJSON_DetachItemViaPointer(object, m));
            m = next;
            continue;
        }
        const QString c = childPath(path, m);
        const JsonAttr a(attrNode);
        cJSON_Delete(attrNode);
        const QString type = a.type();
        if (type == QLatin1String("struct")) {
            if (cJSON_IsObject(m)) {
                addObject(c, a);
                parseAttributes(c, m);
            }
        } else if (type == QLatin1String("struct_list")) {
            // The first item decides: an empty list, or one that starts with something other than
            // an object, gets no object at all and its items are not parsed.
            if (cJSON_IsObject(cJSON_GetArrayItem(m, 0))) {
                addObject(c, a);
                IQObject *node = document->GetObject(c);
                IQGroupArray *array =
                    node && node->isGroupArrayKind() ? static_cast<IQGroupArray *>(node) : nullptr;
                int k = 0;
                cJSON *elementNext = nullptr;
                for (cJSON *element = m->child; element; element = elementNext) {
                    // Saved first because the element may be deleted below. k counts only the kept
                    // items: from [{..}, 5, {..}] the two objects become items 0 and 1.
                    elementNext = element->next;
                    if (!cJSON_IsObject(element)) {
                        // An item must be an object; drop it so items and elements stay in step.
                        qDebug() << "struct_list item is not an object, removed:" << c << k;
                        cJSON_Delete(cJSON_DetachItemViaPointer(m, element));
                        continue;
                    }
                    parseAttributes(c + QLatin1Char('/') + QString::number(k), element);
                    if (array)
                        array->ensureItem(k);
                    ++k;
                }
            }
        } else if (isValueType(type)) {
            addObject(c, a);
        }
        m = next;
    }
}

namespace {

// Values all "@" attribute strings under node declare, stopping once past limit.
qint64 declaredValues(const cJSON *node, qint64 limit)
{
    // Each recursion gets only what is left of the limit, so the sum stops growing soon after
    // passing it. With at most kMaxValueCount per record, the result cannot exceed limit +
    // 1000000, far from overflowing qint64.
    qint64 total = 0;
    for (const cJSON *m = node ? node->child : nullptr; m && total <= limit; m = m->next) {
        if (m->string && m->string[0] == '@' && cJSON_IsString(m) && m->valuestring)
            total += JsonAttr::declaredValueCount(iqjson::textOf(m->valuestring));
        else if (cJSON_IsObject(m) || cJSON_IsArray(m))
            total += declaredValues(m, limit - total);
    }
    return total;
}

} // namespace

cJSON *JsonParser::takeUIDescription(const QString &path)
{
    // One document takes one tree. The flag is cleared here because no file is read, and a refusal
    // left from an earlier call would otherwise be reported for this one.
    if (document->rootGroup || !document->pathMap.isEmpty()) {
        qDebug() << "UI description not loaded: the document already holds a tree:" << path;
        lastRefused = false;
        return nullptr;
    }
    cJSON *root = readJsonFile(path).take();
    if (!root)
        return nullptr;
    // Each size is bounded alone; together they must stay within memory too.
    if (declaredValues(root, JsonAttr::kMaxDocumentValueCount) > JsonAttr::kMaxDocumentValueCount) {
        qDebug() << "UI description not loaded: its sizes declare more than" << JsonAttr::kMaxDocumentValueCount
                 << "values:" << path;
        cJSON_Delete(root);
        return nullptr;
    }
    // jsonUI can be set although the document has no objects, when an earlier description lacked
    // the expected scene or group. From here on the document holds the tree, which is why the
    // loaders return early without deleting root.
    cJSON_Delete(document->jsonUI);
    document->jsonUI = root;
    return root;
}

void JsonParser::addTopGroup(const QString &groupPath, const QString &recordName, cJSON *root, cJSON *object)
{
    // addObject passes currentRoot on, so it is switched before the members are parsed. The group
    // itself goes straight into pathMap instead of through addObject.
    currentRoot = root;
    auto *group = document->registry.adopt(
        new IQGroup(groupPath, makeGroupRecord(recordName), root, &document->registry));
    document->pathMap.insert(groupPath, group);
    parseAttributes(groupPath, object);
}

void JsonParser::loadUIFile(const QString &path)
{
    cJSON *root = takeUIDescription(path);
    if (!root)
        return;

    cJSON *sub = IQGroupFilter::GetJsonNode(QStringLiteral("/main_scene/0/sub_scene/0"), root);
    if (!sub || !cJSON_IsObject(sub))
        return;
    cJSON *isp = nullptr;
    // Nine characters are compared, so any suffix is accepted, and the full member name is kept in
    // sceneIspName.
    for (cJSON *m = sub->child; m; m = m->next)
        if (m->string && strncmp(m->string, "scene_isp", 9) == 0) {
            isp = m;
            break;
        }
    if (!isp) {
        sceneIspName.clear();
        return;
    }
    sceneIspName = iqjson::textOf(isp->string);
    // Scene objects get the scene_isp node as their root, while the top groups below get the root
    // of the whole file, since their paths start there.
    currentRoot = isp;
    addObject(QStringLiteral("/"), makeGroupRecord(QString()));
    parseAttributes(QStringLiteral("/"), isp);

    struct TopGroup
    {
        const char *member;
        const char *path;
        const char *recordName;
    };
    static const TopGroup tops[] = {{"sensor_calib", "/sensor_calib", "sensor_calib"},
                                    {"module_calib", "/module_calib", "module_calib"},
                                    {"uapi", "/uapi/0", "uapi0"},
                                    {"sys_static_cfg", "/sys_static_cfg", "sys_static_cfg"}};
    for (const TopGroup &top : tops) {
        cJSON *object = IQGroupFilter::GetJsonNode(QString::fromLatin1(top.path), root);
        if (!object || !cJSON_IsObject(object))
            continue;
        addTopGroup(QString::fromLatin1(top.path), QString::fromLatin1(top.recordName), root, object);
    }
    // Listed after parseAttributes, so members it removed from scene_isp do not appear among the
    // paths.
    document->sceneParamPaths = listSceneParamPaths(IQGroupFilter::FindSceneIspNode(sub));
}

void JsonParser::loadSensorCalibUI(const QString &path)
{
    cJSON *root = takeUIDescription(path);
    if (!root)
        return;
    cJSON *object = cJSON_GetObjectItemCaseSensitive(root, "sensor_calib");
    if (!object || !cJSON_IsObject(object))
        return;
    addTopGroup(QStringLiteral("/sensor_calib"), QStringLiteral("sensor_calib"), root, object);
}

QMap<QString, QList<EnumItem>> JsonParser::parseEnumDefinitions(const QString &path)
{
    QMap<QString, QList<EnumItem>> result;
    // Read right after loadUIFile of the same file, which has reported a refusal.
    cJSON *root = parseFile(path).take();
    if (!root)
        return result;
    if (cJSON *enums = cJSON_GetObjectItemCaseSensitive(root, "@enum")) {
        for (cJSON *type = enums->child; type; type = type->next) {
            if (!type->string)
                continue;
            QList<EnumItem> items;
            // {"@enum": {"Mode": {"Off": 0, "On": 1}}} gives key "Mode" with the items Off = 0 and
            // On = 1, in file order. valueint drops fractions, and a text value reads as 0.
            for (cJSON *item = type->child; item; item = item->next) {
                if (!item->string)
                    continue;
                EnumItem e;
                e.text = iqjson::textOf(item->string);
                e.value = item->valueint;
                items.append(e);
            }
            result.insert(iqjson::textOf(type->string), items);
        }
    }
    cJSON_Delete(root);
    return result;
}

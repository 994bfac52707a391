#include "searchindex.h"

#include "jsontext.h"

#include <QRegularExpression>

#include <cjson/cJSON.h>

#include <vector>

namespace {

const char *const kScenePrefixes[] = {
    "/main_scene/sub_scene/scene_isp20", "/main_scene/sub_scene/scene_isp21", "/main_scene/sub_scene/scene_isp30",
    "/main_scene/sub_scene/scene_isp32", "/main_scene/sub_scene/scene_isp39",
};

const char *const kExcludedParts[] = {"/uapi/", "/sensor_calib/", "/sys_static_cfg/"};

// Items of an array without objects or arrays add no name and no attribute.
bool isPlainValueArray(const cJSON *node)
{
    if (!cJSON_IsArray(node))
        return false;
    for (const cJSON *item = node->child; item; item = item->next)
        if (cJSON_IsObject(item) || cJSON_IsArray(item))
            return false;
    return true;
}

bool hasWalkedChildren(const cJSON *node)
{
    return node->child && (cJSON_IsObject(node) || cJSON_IsArray(node)) && !isPlainValueArray(node);
}

QString aliasOf(const cJSON *node)
{
    static const QRegularExpression pattern(QStringLiteral("alias='(.*)'"),
                                            QRegularExpression::InvertedGreedinessOption);
    if (!cJSON_IsString(node) || !node->valuestring)
        return QString();
    return pattern.match(iqjson::textOf(node->valuestring)).captured(1);
}

} // namespace

QString cleanSearchPath(const QString &rawPath)
{
    QString path = rawPath;
    path.remove(QLatin1Char('@'));
    path.replace(QStringLiteral("//"), QStringLiteral("/"));
    if (path.contains(QLatin1String("/main_scene/sub_scene/scene_isp")))
        for (const char *prefix : kScenePrefixes)
            path.remove(QLatin1String(prefix));
    return path;
}

QMap<QString, QString> buildSearchIndex(const cJSON *uiRoot)
{
    QMap<QString, QString> index;
    if (!uiRoot)
        return index;
    // The open ancestors of the node visited; its raw path joins their names and its own
    // after a leading "/". Paths are made only for attribute nodes.
    std::vector<const cJSON *> open;
    auto rawPath = [&open](const cJSON *node) {
        QString path;
        for (const cJSON *ancestor : open) {
            path += QLatin1Char('/');
            path += iqjson::textOf(ancestor->string);
        }
        path += QLatin1Char('/');
        path += iqjson::textOf(node->string);
        return path;
    };
    const cJSON *node = uiRoot->child;
    const cJSON *previousSibling = nullptr; // null for a first child
    while (node) {
        if (node->string && node->string[0] == '@') {
            const QString clean = cleanSearchPath(rawPath(node));
            bool indexed = true;
            for (const char *part : kExcludedParts)
                indexed = indexed && !clean.contains(QLatin1String(part));
            // An attribute right after its own member (outside arrays and scene prefixes).
            if (indexed && previousSibling && clean == rawPath(previousSibling))
                indexed = false;
            if (indexed)
                index.insert(aliasOf(node), clean);
        }
        if (hasWalkedChildren(node)) {
            open.push_back(node);
            previousSibling = nullptr;
            node = node->child;
            continue;
        }
        // On to the next sibling, or up to the nearest open node that has one.
        while (!node->next && !open.empty()) {
            node = open.back();
            open.pop_back();
        }
        previousSibling = node;
        node = node->next;
    }
    return index;
}

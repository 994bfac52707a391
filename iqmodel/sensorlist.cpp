// The sensor list file: named copies of "/sensor_calib" under "CIS_List".
#include "jsonfilewriter.h"
#include "jsonparser.h"

#include <QDebug>
#include <QFileInfo>

#include <cjson/cJSON.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace {

struct JsonDeleter
{
    void operator()(cJSON *node) const { cJSON_Delete(node); }
};
using JsonDocument = std::unique_ptr<cJSON, JsonDeleter>;

const char kListName[] = "CIS_List";
const QString kSensorCalib = QStringLiteral("/sensor_calib");

// The "CIS_List" object of a parsed list, or null.
cJSON *sensorList(cJSON *root)
{
    // cJSON_IsObject is false for null, so the result of a failed read can be passed in without a
    // check.
    cJSON *list = cJSON_IsObject(root) ? cJSON_GetObjectItemCaseSensitive(root, kListName) : nullptr;
    return cJSON_IsObject(list) ? list : nullptr;
}

} // namespace

// Names come in list order, and a member name that repeats is returned each time; without a list
// the result is empty.
QStringList JsonParser::getCISList(const QString &path)
{
    QStringList names;
    // take() hands the tree over to the JsonDocument, which deletes it on return; the names
    // outlive it because textOf copies them.
    const JsonDocument root(readJsonFile(path).take());
    if (cJSON *list = sensorList(root.get()))
        for (cJSON *entry = list->child; entry; entry = entry->next)
            names.append(iqjson::textOf(entry->string));
    return names;
}

bool JsonParser::loadSensorCalibFromCISList(const QString &path, const QString &name)
{
    const JsonDocument root(readJsonFile(path).take());
    cJSON *list = sensorList(root.get());
    const QByteArray key = iqjson::bytesOf(name);
    // Of several entries with the same name the first one is found.
    cJSON *entry = list ? cJSON_GetObjectItemCaseSensitive(list, key.constData()) : nullptr;
    if (!cJSON_IsObject(entry))
        return false;
    auto *group = qobject_cast<IQGroup *>(document->FindObject(kSensorCalib));
    if (!group || !group->isGroupKind()) {
        qDebug() << "Error: Can not find node: /sensor_calib";
        return false;
    }
    group->updateFromJson(entry);
    return true;
}

bool JsonParser::saveSensorCalibToCISList(const QString &path, const QString &name)
{
    // Cleared here because starting a new list reads no file: a value left by an earlier call
    // would then stop the save at the check below.
    lastRefused = false;
    cJSON *sensor = IQGroupFilter::GetJsonNode(kSensorCalib, document->jsonUI);
    if (!sensor) {
        qDebug() << "Error: Can not find node: /sensor_calib";
        return false;
    }

    // A missing file starts a new list; an existing one must hold a list.
    JsonDocument root;
    const QFileInfo info(path);
    if (!info.exists()) {
        root.reset(cJSON_CreateObject());
        cJSON_AddItemToObject(root.get(), kListName, cJSON_CreateObject());
    } else if (!info.isFile()) {
        qDebug() << "Can not open file: " << path << (info.isDir() ? std::strerror(EISDIR) : "not a regular file");
        return false;
    } else {
        // A list that is not valid JSON is reported and kept as it is.
        root.reset(readJsonFile(path).take());
    }
    cJSON *list = sensorList(root.get());
    // Tested before the missing list, since a refused text yields no list either and would get the
    // wrong message.
    if (lastRefused)
        return false;
    if (!list) {
        qDebug() << "Sensor list has no CIS_List object: " << path;
        return false;
    }

    const QByteArray key = iqjson::bytesOf(name);
    // Member names may repeat and one deletion removes just the first match, hence the loop.
    // Saving A into a list of A, B, A leaves B, A with the new entry last.
    while (cJSON_GetObjectItemCaseSensitive(list, key.constData()))
        cJSON_DeleteItemFromObjectCaseSensitive(list, key.constData());
    // A deep copy, because the node still belongs to the document's tree; linked into both trees,
    // it would be deleted twice.
    cJSON_AddItemToObject(list, key.constData(), cJSON_Duplicate(sensor, 1));
    return iqjson::writeFormattedJson(path, root.get());
}

// Saving the IQ file: the working scene into its record, the ynr_v3 sigma
// tables from their curves, length members, and the file written whole.
#include "iqgroupfilter.h"
#include "jsonfilewriter.h"

#include <QDebug>

#include <cjson/cJSON.h>

#include <array>
#include <memory>
#include <utility>

namespace {

struct JsonDeleter
{
    void operator()(cJSON *node) const { cJSON_Delete(node); }
};
using JsonDocument = std::unique_ptr<cJSON, JsonDeleter>;

constexpr int kSigmaSettings = 3;
constexpr int kSigmaIsoEntries = 36;
constexpr int kSigmaPoints = 17;
constexpr int kCurveCoefficients = 5;

// Sigma at the luma points x = 0, 64, ..., 1024 from the fourth-order curve
// c0..c4 evaluated at 4x; negative values clamp to 0.
std::array<double, kSigmaPoints> sigmaFromCurve(const double *c)
{
    std::array<double, kSigmaPoints> sigma{};
    for (int k = 0; k < kSigmaPoints; ++k) {
        const double t = 4.0 * 64.0 * k;
        const double y = (((c[0] * t + c[1]) * t + c[2]) * t + c[3]) * t + c[4];
        sigma[size_t(k)] = y >= 0.0 ? y : 0.0;
    }
    return sigma;
}

const char *const kTopGroups[] = {"/sensor_calib", "/module_calib", "/sys_static_cfg"};

} // namespace

void IQGroupFilter::SyncSceneToIQ(const QString &key)
{
    // 1. ynr_v3 sigma tables, addressed by index; a missing or short curve
    //    leaves its table as it is.
    if (pathMap.value(QStringLiteral("/ynr_v3/CalibPara/sigma_use_point"), nullptr)) {
        for (int i = 0; i < kSigmaSettings; ++i) {
            for (int j = 0; j < kSigmaIsoEntries; ++j) {
                const QString entry = QStringLiteral("/ynr_v3/CalibPara/Setting/%1/Calib_ISO/%2/").arg(i).arg(j);
                IQElement *sigma = GetElement(entry + QLatin1String("sigma"));
                IQElement *curve = GetElement(entry + QLatin1String("sigma_curve"));
                if (!sigma || !sigma->isElementKind() || !curve || !curve->isElementKind())
                    continue;
                const QVector<double> c = curve->doubleArray();
                if (c.size() < kCurveCoefficients)
                    continue;
                const auto points = sigmaFromCurve(c.constData());
                sigma->setDoubleArray(QVector<double>(points.begin(), points.end()));
            }
        }
    }

    // 2. The working scene replaces the record's scene object.
    cJSON *working = FindSceneIspNode(GetJsonNode(QStringLiteral("/main_scene/0/sub_scene/0"), jsonUI));
    const auto record = scenes.constFind(key);
    if (!working || !working->string || record == scenes.constEnd() || !record->node)
        return;
    cJSON *copy = cJSON_Duplicate(working, 1);
    if (!copy)
        return;
    cJSON_DeleteItemFromObjectCaseSensitive(record->node, working->string);
    cJSON_AddItemToObject(record->node, working->string, copy);

    // 3. A scene keeps exactly its own parameters.
    for (const QString &path : sceneParamPaths) {
        if (record->paramPaths.contains(path) || !GetJsonNode(path, copy))
            continue;
        const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        const QByteArray moduleName = iqjson::bytesOf(parts.value(0));
        if (parts.size() < 2) {
            cJSON_DeleteItemFromObjectCaseSensitive(copy, moduleName.constData());
            continue;
        }
        cJSON *module = cJSON_GetObjectItemCaseSensitive(copy, moduleName.constData());
        cJSON_DeleteItemFromObjectCaseSensitive(module, iqjson::bytesOf(parts.at(1)).constData());
        if (module && !module->child)
            cJSON_DeleteItemFromObjectCaseSensitive(copy, moduleName.constData());
    }
}

cJSON *IQGroupFilter::SyncLenMembers(cJSON *node)
{
    if (!node)
        return node;
    for (cJSON *member = node->child; member; member = member->next) {
        if (cJSON_IsArray(member)) {
            if (member->string) {
                const QByteArray lengthName = QByteArray(member->string) + "_len";
                cJSON *length = cJSON_GetObjectItemCaseSensitive(node, lengthName.constData());
                if (cJSON_IsNumber(length))
                    cJSON_SetNumberValue(length, cJSON_GetArraySize(member));
            }
            for (cJSON *item = member->child; item; item = item->next)
                if (cJSON_IsObject(item))
                    SyncLenMembers(item);
        } else if (cJSON_IsObject(member)) {
            SyncLenMembers(member);
        }
    }
    return node;
}

bool IQGroupFilter::SaveIQFile(const QString &filePath)
{
    if (!jsonUI) {
        qDebug() << "UI file is empty!";
        return false;
    }
    // After a failed load the records may not belong to jsonIQ.
    if (!jsonIQ || !iqLoaded) {
        qDebug() << "IQ file is empty!";
        return false;
    }
    const auto record = scenes.constFind(currentScene.key);
    if (currentScene.path.isEmpty() || record == scenes.constEnd() || !record->node) {
        qDebug() << "Scene name is empty!";
        return false;
    }

    // The record as loaded, put back when the file is not written: a later save
    // into another sub scene must not carry these values into this one.
    const JsonDocument recordBefore(cJSON_Duplicate(record->node, 1));
    const auto restoreRecord = [&] {
        if (!recordBefore)
            return;
        std::swap(record->node->child, recordBefore->child);
    };

    // The whole text is built before the file is touched.
    SyncSceneToIQ(currentScene.key);
    const JsonDocument copy(cJSON_Duplicate(jsonIQ, 1));
    if (!copy) {
        restoreRecord();
        qDebug() << "Can not open file: " << filePath;
        return false;
    }
    for (const char *group : kTopGroups)
        cJSON_Delete(ApplyNodePatch(QString::fromLatin1(group), jsonUI, copy.get()));
    SyncLenMembers(copy.get());
    if (iqjson::writeFormattedJson(filePath, copy.get()))
        return true;
    restoreRecord();
    return false;
}

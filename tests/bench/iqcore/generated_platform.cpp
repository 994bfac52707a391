/*
 * Builds two matching JSON documents in memory and writes them to disk: a UI description, where
 * each parameter has an "@" attribute string, and an IQ file with plain values. One builder makes
 * the module tree for both, so names and nesting agree and only the attributes and a value offset
 * differ. Each tree passes from the builder into a scene, then into the document, and is deleted
 * once it has been written. The IQ file gets a full first sub scene and a second one that keeps
 * only part of the scalar modules.
 */
#include "generated_platform.h"

#include <QFile>

#include <cjson/cJSON.h>

namespace benchplatform {

namespace {

// 20 modules x 455 scalars give 9100 parameters; the 40 tables and 3 x 13 x 20 = 780 members of
// the nested lists bring the total to about 10 000.
constexpr int kScalarsPerModule = 455;
constexpr int kTables = 40;
constexpr int kSettings = 3;
constexpr int kIsos = 13;
constexpr int kIsoMembers = 20;

// The object takes ownership of value. Names and attributes are narrowed to Latin-1, which is
// enough for the ASCII text used here.
void addParam(cJSON *object, const QString &name, const QString &attributes, cJSON *value)
{
    cJSON_AddItemToObject(object, ("@" + name).toLatin1().constData(),
                          cJSON_CreateString(attributes.toLatin1().constData()));
    cJSON_AddItemToObject(object, name.toLatin1().constData(), value);
}

cJSON *flat(int n, double v)
{
    cJSON *a = cJSON_CreateArray();
    for (int i = 0; i < n; ++i)
        cJSON_AddItemToArray(a, cJSON_CreateNumber(v + i));
    return a;
}

// An array of n rows with m numbers each; the cell at row r, column c holds v + r + c, so with v =
// 3 the last cell of a 17 x 17 table is 35.
cJSON *rows(int n, int m, double v)
{
    cJSON *a = cJSON_CreateArray();
    for (int r = 0; r < n; ++r) {
        cJSON *row = cJSON_CreateArray();
        for (int c = 0; c < m; ++c)
            cJSON_AddItemToArray(row, cJSON_CreateNumber(v + r + c));
        cJSON_AddItemToArray(a, row);
    }
    return a;
}

// Builds the scene modules; withAttributes gives the UI description form,
// otherwise the IQ file form with values shifted by offset.
cJSON *modules(bool withAttributes, double offset)
{
    cJSON *isp = cJSON_CreateObject();
    auto member = [&](cJSON *obj, const QString &name, const QString &attributes, cJSON *value) {
        if (withAttributes)
            addParam(obj, name, attributes, value);
        else
            cJSON_AddItemToObject(obj, name.toLatin1().constData(), value);
    };
    // The new object is attached while still empty and filled afterwards through the returned
    // pointer. This works because cJSON links the node itself into the parent instead of copying
    // it; the lists below rely on the same.
    auto group = [&](cJSON *parent, const QString &name, const QString &attributes) {
        cJSON *g = cJSON_CreateObject();
        member(parent, name, attributes, g);
        return g;
    };
    for (int m = 0; m < kScalarModules; ++m) {
        cJSON *mod = group(isp, QString("mod_%1").arg(m), "type='struct', alias='Module'");
        for (int k = 0; k < kScalarsPerModule; ++k) {
            // Odd k gives an f32 parameter, even k a u16 one, so p10 is an unsigned integer.
            const bool f = k % 2;
            member(mod, QString("p%1").arg(k), f ? "type='f32', default='0.5'" : "type='u16', default='1'",
                   cJSON_CreateNumber(offset + k));
        }
    }
    cJSON *big = group(isp, "tables", "type='struct', alias='Tables'");
    for (int t = 0; t < kTables; ++t)
        member(big, QString("t%1").arg(t), "type='u16', size='[17 17]', default='[0]'", rows(17, 17, offset + t));
    cJSON *ynr = group(isp, "ynr_v3", "type='struct', alias='YNR'");
    cJSON *calib = group(ynr, "CalibPara", "type='struct'");
    cJSON *settings = cJSON_CreateArray();
    member(calib, "Setting", "type='struct_list', ui_module='double_index_list'", settings);
    for (int s = 0; s < kSettings; ++s) {
        cJSON *item = cJSON_CreateObject();
        cJSON_AddItemToArray(settings, item);
        member(item, "SNR_Mode", "type='string', ui_module_param='index1'", cJSON_CreateString("LSNR"));
        cJSON *isos = cJSON_CreateArray();
        member(item, "Calib_ISO", "type='struct_list'", isos);
        for (int i = 0; i < kIsos; ++i) {
            cJSON *iso = cJSON_CreateObject();
            cJSON_AddItemToArray(isos, iso);
            // Doubles with each item: 50, 100, 200, up to 50 << 12 = 204800 for the last of the
            // 13, so no two items of a list share a value.
            member(iso, "iso", "type='f32', ui_module_param='index2'", cJSON_CreateNumber(50 << i));
            // Starts at 1 because iso already counts as the first of the 20 members; 19 arrays
            // follow.
            for (int k = 1; k < kIsoMembers; ++k)
                member(iso, QString("v%1").arg(k), "type='f32', size='[1 17]', default='[0]'", flat(17, offset + k));
        }
    }
    return isp;
}

cJSON *scene(const char *name, cJSON *isp)
{
    cJSON *s = cJSON_CreateObject();
    cJSON_AddStringToObject(s, "name", name);
    cJSON_AddItemToObject(s, "scene_isp21", isp);
    return s;
}

// Deletes doc after writing, so the caller's pointers into the tree are invalid from then on.
void writeJson(const QString &path, cJSON *doc)
{
    char *text = cJSON_PrintUnformatted(doc);
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(text);
    cJSON_free(text);
    cJSON_Delete(doc);
}

} // namespace

void writeGeneratedPlatform(const QString &uiPath, const QString &iqPath)
{
    cJSON *ui = cJSON_CreateObject();
    cJSON *mains = cJSON_AddArrayToObject(ui, "main_scene");
    cJSON *main0 = cJSON_CreateObject();
    cJSON_AddStringToObject(main0, "name", "n");
    cJSON *subs = cJSON_AddArrayToObject(main0, "sub_scene");
    // The offsets 0, 1 and 2 keep the three trees apart: mod_0/p10 is 10 here, 11 in "day" and 12
    // in "night".
    cJSON_AddItemToArray(subs, scene("s", modules(true, 0)));
    cJSON_AddItemToArray(mains, main0);
    writeJson(uiPath, ui);

    cJSON *iq = cJSON_CreateObject();
    // The three pointers still refer to the deleted UI tree, so each is assigned anew before it is
    // used.
    mains = cJSON_AddArrayToObject(iq, "main_scene");
    main0 = cJSON_CreateObject();
    cJSON_AddStringToObject(main0, "name", "normal");
    subs = cJSON_AddArrayToObject(main0, "sub_scene");
    cJSON_AddItemToArray(subs, scene("day", modules(false, 1)));
    cJSON *night = modules(false, 2);
    // The later sub scene overrides a few modules only.
    for (int m = 4; m < kScalarModules; ++m)
        cJSON_DeleteItemFromObject(night, QString("mod_%1").arg(m).toLatin1().constData());
    cJSON_AddItemToArray(subs, scene("night", night));
    cJSON_AddItemToArray(mains, main0);
    writeJson(iqPath, iq);
}

} // namespace benchplatform

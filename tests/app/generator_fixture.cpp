/*
 * Builds matching JSON files for tests: a UI description, holding types and empty or zero values,
 * and an IQ file holding the real values. The helpers take both nodes as a pair and add to both
 * sides in one call, so the two trees keep the same shape. The description gets one template item
 * per list, while the IQ file gets as many items as asked for. Nodes belong to the tree they are
 * added to, so deleting the two roots at the end frees everything. The sensor list is a separate,
 * single document built directly with cJSON.
 */
#include "generator_fixture.h"

#include <QByteArray>
#include <QFile>

#include <cjson/cJSON.h>

namespace apptest {

namespace {

// One node of the UI description and the same node of the IQ file.
struct Pair {
    cJSON *ui;
    cJSON *iq;
};

// The returned array is a temporary that lives to the end of the calling expression. That is long
// enough, because cJSON copies the names and strings it is given here.
QByteArray key(const QString &s) { return s.toLatin1(); }

// Gives null when the object has no such key, which callers use to decide whether to create the
// node.
cJSON *child(cJSON *object, const QString &name)
{
    return cJSON_GetObjectItemCaseSensitive(object, key(name).constData());
}

// Describes a node through a sibling key with "@" in front: name "width" and text "type='u16'"
// give "@width": "type='u16'". Only the UI side carries these.
void attr(cJSON *ui, const QString &name, const QString &text)
{
    cJSON_AddStringToObject(ui, key(QLatin1Char('@') + name).constData(), key(text).constData());
}

// Returns the existing node if there is one, so that paths such as /ynr_v2/TuningPara/... and
// /ynr_v2/CalibPara/... share one "ynr_v2". cJSON would otherwise append a second key of the same
// name. Looking at the UI side alone is enough as long as both sides were added together.
Pair group(Pair parent, const QString &name)
{
    if (cJSON *ui = child(parent.ui, name))
        return {ui, child(parent.iq, name)};
    attr(parent.ui, name, QStringLiteral("type='struct'"));
    return {cJSON_AddObjectToObject(parent.ui, key(name).constData()),
            cJSON_AddObjectToObject(parent.iq, key(name).constData())};
}

// A list with one template item in the UI description and `count` items in the IQ file;
// fill(item pair, k) makes item k (k = -1: the template).
template <typename Fill>
void list(Pair parent, const QString &name, int count, Fill fill)
{
    // Unlike group, this does not look for an existing node, so the name must be new in the
    // parent.
    attr(parent.ui, name, QStringLiteral("type='struct_list'"));
    cJSON *uiArray = cJSON_AddArrayToObject(parent.ui, key(name).constData());
    cJSON *iqArray = cJSON_AddArrayToObject(parent.iq, key(name).constData());
    // fill writes to both sides at once, so the side that is not wanted goes to a throwaway
    // object: the IQ half for the template, the UI half for the real items. With a count of 0 the
    // IQ array stays empty and the template remains.
    cJSON *scratch = cJSON_CreateObject();
    cJSON *templ = cJSON_CreateObject();
    fill(Pair{templ, scratch}, -1);
    cJSON_Delete(scratch);
    cJSON_AddItemToArray(uiArray, templ);
    for (int k = 0; k < count; ++k) {
        cJSON *uiScratch = cJSON_CreateObject();
        cJSON *item = cJSON_CreateObject();
        fill(Pair{uiScratch, item}, k);
        cJSON_Delete(uiScratch);
        cJSON_AddItemToArray(iqArray, item);
    }
}

// The UI side gets 0 whatever the value, so a template built with k = -1 never shows a negative
// number.
void number(Pair p, const QString &name, const QString &type, double value)
{
    attr(p.ui, name, QStringLiteral("type='%1'").arg(type));
    cJSON_AddNumberToObject(p.ui, key(name).constData(), 0);
    cJSON_AddNumberToObject(p.iq, key(name).constData(), value);
}

// Callers pass attrs when the text is not a plain string, as line_mode does to name its enum.
void text(Pair p, const QString &name, const QString &value, const QString &attrs = QStringLiteral("type='string'"))
{
    attr(p.ui, name, attrs);
    cJSON_AddStringToObject(p.ui, key(name).constData(), "");
    cJSON_AddStringToObject(p.iq, key(name).constData(), key(value).constData());
}

void numbers(Pair p, const QString &name, const QString &type, int size, double value)
{
    // A size of 16 and type u16 give "type='u16', size='[1 16]'"; both arrays get that many
    // elements, zeros on the UI side.
    attr(p.ui, name, QStringLiteral("type='%1', size='[1 %2]'").arg(type).arg(size));
    cJSON *ui = cJSON_AddArrayToObject(p.ui, key(name).constData());
    cJSON *iq = cJSON_AddArrayToObject(p.iq, key(name).constData());
    for (int k = 0; k < size; ++k) {
        cJSON_AddItemToArray(ui, cJSON_CreateNumber(0));
        cJSON_AddItemToArray(iq, cJSON_CreateNumber(value));
    }
}

// Walks a path like /mod/A/Setting/0/Tuning_ISO: a name before an index is a
// one-item list, the last name the ISO list.
void isoList(Pair scene, const QString &path, int count)
{
    // Skipping empty parts drops the one before the leading slash.
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    Pair at = scene;
    for (int i = 0; i + 1 < parts.size(); ++i) {
        const QString &name = parts.at(i);
        // For /ynr_v2/TuningPara/Setting/0/Tuning_ISO the first two names become groups. "Setting"
        // is followed by "0", so it becomes a list, and the walk stops before "Tuning_ISO". The
        // last part is never taken as an index, even if it starts with a digit.
        const bool indexed = i + 1 < parts.size() - 1 && !parts.at(i + 1).isEmpty() && parts.at(i + 1).at(0).isDigit();
        if (!indexed) {
            at = group(at, name);
            continue;
        }
        // A second path through the same list must reuse its item instead of adding another list
        // under the same key.
        if (!child(at.ui, name)) {
            attr(at.ui, name, QStringLiteral("type='struct_list'"));
            cJSON_AddItemToArray(cJSON_AddArrayToObject(at.ui, key(name).constData()), cJSON_CreateObject());
            cJSON_AddItemToArray(cJSON_AddArrayToObject(at.iq, key(name).constData()), cJSON_CreateObject());
        }
        // The index in the path is not read as a number: the list has one item, so item 0 is taken
        // on both sides.
        at = {cJSON_GetArrayItem(child(at.ui, name), 0), cJSON_GetArrayItem(child(at.iq, name), 0)};
        ++i; // the index
    }
    // Items 0, 1 and 2 get iso 10, 20 and 30 with val 0, 1 and 2, so each item can be told from
    // its neighbours.
    list(at, parts.last(), count, [](Pair item, int k) {
        number(item, QStringLiteral("iso"), QStringLiteral("f32"), 10.0 * (k + 1));
        number(item, QStringLiteral("val"), QStringLiteral("u8"), k);
    });
}

// The root stays with the caller. Only the printed text is freed here, with cJSON's own function
// because cJSON allocated it. If the file cannot be opened, nothing is written.
void writeJson(const QString &path, cJSON *root)
{
    char *printed = cJSON_Print(root);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(printed);
    cJSON_free(printed);
}

// The platform must match a whole string: "VX7106/VX7108" is one key, and "VX7108" alone gets the
// empty list, as does an unknown platform.
QStringList platformIsoPaths(const QString &platform)
{
    // Mirrors the generator's table; tests compare against it.
    if (platform == QLatin1String("VX7106/VX7108"))
        return {"/bayernr_v2/Bayernr2D/Setting/0/Tuning_ISO", "/bayernr_v2/CalibPara/Setting/0/Calib_ISO",
                "/ynr_v2/TuningPara/Setting/0/Tuning_ISO", "/ynr_v2/CalibPara/Setting/0/Calib_ISO",
                "/cnr_v1/TuningPara/Setting/0/Tuning_ISO", "/sharp_v3/TuningPara/Setting/0/Tuning_ISO"};
    if (platform == QLatin1String("VX7308"))
        return {"/ynr_v3/TuningPara/Setting/0/Tuning_ISO", "/ynr_v3/CalibPara/Setting/0/Calib_ISO",
                "/bayertnr_v2/TuningPara/Setting/0/Tuning_ISO", "/bayer2dnr_v2/CalibPara/Setting/0/Calib_ISO",
                "/cnr_v2/TuningPara/Setting/0/Tuning_ISO", "/sharp_v4/TuningPara/Setting/0/Tuning_ISO"};
    if (platform == QLatin1String("VM2204/VM2201"))
        return {"/ynr_v22/TuningPara/Setting/0/Tuning_ISO", "/ynr_v22/CalibPara/Setting/0/Calib_ISO",
                "/bayertnr_v23/TuningPara/Setting/0/Tuning_ISO", "/bayertnr_v23/CalibPara/Setting/0/Calib_ISO",
                "/bayer2dnr_v23/TuningPara/Setting/0/Tuning_ISO", "/bayer2dnr_v23/CalibPara/Setting/0/Calib_ISO",
                "/cnr_v30/TuningPara/Setting/0/Tuning_ISO", "/sharp_v33/TuningPara/Setting/0/Tuning_ISO",
                "/ainr_v1/TuningPara/Tuning_ISO"};
    if (platform == QLatin1String("VX7102"))
        return {"/bayertnr_v23/TuningPara/Setting/0/Tuning_ISO", "/bayertnr_v23/CalibPara/Setting/0/Calib_ISO",
                "/ynr_v22/TuningPara/Setting/0/Tuning_ISO", "/ynr_v22/CalibPara/Setting/0/Calib_ISO",
                "/cnr_v30/TuningPara/Setting/0/Tuning_ISO", "/sharp_v33/TuningPara/Setting/0/Tuning_ISO"};
    if (platform == QLatin1String("VX7206"))
        return {"/argbir_calib_v10/RgbirTuningPara/RgbirData", "/bayertnr_v30/TuningPara/Setting/0/Tuning_ISO",
                "/bayertnr_v30/CalibPara/Setting/0/Calib_ISO", "/ynr_v24/TuningPara/Setting/0/Tuning_ISO",
                "/ynr_v24/CalibPara/Setting/0/Calib_ISO", "/cnr_v31/TuningPara/Setting/0/Tuning_ISO",
                "/sharp_v34/TuningPara/Setting/0/Tuning_ISO", "/yuvme_v1/TuningPara/Setting/0/Tuning_ISO"};
    return {};
}

} // namespace

void writeGeneratorPair(const QString &uiPath, const QString &iqPath, const GeneratorPairSpec &spec)
{
    cJSON *uiRoot = cJSON_CreateObject();
    cJSON *iqRoot = cJSON_CreateObject();
    cJSON *enums = cJSON_AddObjectToObject(uiRoot, "@enum");
    cJSON *lineModes = cJSON_AddObjectToObject(enums, "LineMode");
    // A text's value is its position in the list, so the second text gets 1.
    for (int k = 0; k < spec.lineModeTexts.size(); ++k)
        cJSON_AddNumberToObject(lineModes, key(spec.lineModeTexts.at(k)).constData(), k);

    // Returns the innermost object, where the modules go. It already hangs below root, so it must
    // not be deleted by itself.
    auto scenes = [](cJSON *root, const char *mainName, const char *subName) {
        cJSON *main = cJSON_CreateObject();
        cJSON_AddStringToObject(main, "name", mainName);
        cJSON *sub = cJSON_CreateObject();
        cJSON_AddStringToObject(sub, "name", subName);
        cJSON *isp = cJSON_AddObjectToObject(sub, "scene_isp21");
        cJSON_AddItemToArray(cJSON_AddArrayToObject(main, "sub_scene"), sub);
        cJSON_AddItemToArray(cJSON_AddArrayToObject(root, "main_scene"), main);
        return isp;
    };
    const Pair scene{scenes(uiRoot, "n", "s"), scenes(iqRoot, "normal", "day")};

    const Pair sensor{cJSON_AddObjectToObject(uiRoot, "sensor_calib"), cJSON_AddObjectToObject(iqRoot, "sensor_calib")};
    const Pair resolution = group(sensor, QStringLiteral("resolution"));
    number(resolution, QStringLiteral("width"), QStringLiteral("u16"), 1280);
    number(resolution, QStringLiteral("height"), QStringLiteral("u16"), 720);
    text(group(sensor, QStringLiteral("CISHdrSet")), QStringLiteral("line_mode"), spec.lineMode,
         QStringLiteral("type='enum', enum_def='LineMode'"));

    const Pair lsc = group(scene, QStringLiteral("lsc_v2"));
    list(group(lsc, QStringLiteral("common")), QStringLiteral("resolutionAll"), spec.resolutions, [](Pair item, int k) {
        text(item, QStringLiteral("name"), QStringLiteral("res%1").arg(k));
        numbers(item, QStringLiteral("lsc_sect_size_x"), QStringLiteral("u16"), 16, k + 1);
        numbers(item, QStringLiteral("lsc_sect_size_y"), QStringLiteral("u16"), 16, k + 1);
    });
    // A lambda can capture a local by its name but not a member of spec.
    const int tablesUsed = spec.tablesUsed;
    list(group(lsc, QStringLiteral("alscCoef")), QStringLiteral("illAll"), spec.illuminants, [tablesUsed](Pair item, int k) {
        text(item, QStringLiteral("name"), QStringLiteral("ill%1").arg(k));
        number(item, QStringLiteral("usedForCase"), QStringLiteral("u8"), 1);
        numbers(item, QStringLiteral("wbGain"), QStringLiteral("f32"), 2, 0.5);
        numbers(item, QStringLiteral("gains"), QStringLiteral("f32"), 4, 0.5);
        numbers(item, QStringLiteral("vig"), QStringLiteral("f32"), 4, 0.5);
        // This inner list runs for the template too; its real items then land in the throwaway IQ
        // object and only its own template is kept.
        list(item, QStringLiteral("tableUsed"), tablesUsed, [k](Pair used, int j) {
            text(used, QStringLiteral("name"), QStringLiteral("t%1_%2").arg(k).arg(j));
        });
    });
    // Table k refers to resolution and illuminant k by name only. With one resolution and two
    // tables, the second table names "res1", which the resolution list does not hold.
    list(group(lsc, QStringLiteral("tbl")), QStringLiteral("tableAll"), spec.tables, [](Pair item, int k) {
        text(item, QStringLiteral("name"), QStringLiteral("table%1").arg(k));
        text(item, QStringLiteral("resolution"), QStringLiteral("res%1").arg(k));
        text(item, QStringLiteral("illumination"), QStringLiteral("ill%1").arg(k));
        number(item, QStringLiteral("vignetting"), QStringLiteral("f32"), 50);
        // All four colour tables of an item hold the same value, 7 for the first item and 8 for
        // the second, which tells items apart but not colours.
        for (const char *table : {"lsc_samples_red", "lsc_samples_greenR", "lsc_samples_greenB", "lsc_samples_blue"})
            numbers(group(item, QLatin1String(table)), QStringLiteral("uCoeff"), QStringLiteral("u16"), 289, k + 7);
    });

    // A count in isoCounts applies only when its key equals the whole path, leading slash
    // included; other paths get isoItems.
    for (const QString &path : platformIsoPaths(spec.platform) + spec.extraIsoPaths)
        isoList(scene, path, spec.isoCounts.value(path, spec.isoItems));

    writeJson(uiPath, uiRoot);
    writeJson(iqPath, iqRoot);
    cJSON_Delete(uiRoot);
    cJSON_Delete(iqRoot);
}

// Each row becomes an object keyed by the sensor's name, with resolution and line mode nested as
// in the pair's sensor_calib block but without "@" attributes.
void writeSensorList(const QString &path, const QList<SensorRow> &rows)
{
    cJSON *root = cJSON_CreateObject();
    cJSON *list = cJSON_AddObjectToObject(root, "CIS_List");
    for (const SensorRow &row : rows) {
        cJSON *sensor = cJSON_AddObjectToObject(list, key(row.name).constData());
        cJSON *resolution = cJSON_AddObjectToObject(sensor, "resolution");
        cJSON_AddNumberToObject(resolution, "width", row.width);
        cJSON_AddNumberToObject(resolution, "height", row.height);
        cJSON *hdr = cJSON_AddObjectToObject(sensor, "CISHdrSet");
        cJSON_AddStringToObject(hdr, "line_mode", key(row.lineMode).constData());
    }
    writeJson(path, root);
    cJSON_Delete(root);
}

} // namespace apptest

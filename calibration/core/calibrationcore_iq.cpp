// Load IQ File, the four IQ loaders, the page and menu IQ saves and Save Html File.
#include "calibrationcore.h"

#include "capturefiles.h"
#include "simulatortools.h"

#include "jsonparser.h"
#include "prompts.h"

#include <QFileInfo>
#include <QProcess>

#include <cjson/cJSON.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

namespace {

// Paths into the loaded IQ document. The three list paths are extended with an index by item() and
// sized by itemCount(); the last two name single elements, used by the saves and by the sigma
// switch pair at the end.
const QString kResolutionList = QStringLiteral("/lsc_v2/common/resolutionAll");
const QString kIlluminantList = QStringLiteral("/lsc_v2/alscCoef/illAll");
const QString kTableList = QStringLiteral("/lsc_v2/tbl/tableAll");
const QString kAlgoSwitch = QStringLiteral("/sys_static_cfg/algoSwitch/enable");
const QString kSigmaUsePoint = QStringLiteral("/ynr_v3/CalibPara/sigma_use_point");

// An element read as a switch: true or any non-zero number (the first item of an array).
bool switchState(const IQElement &element)
{
    // The cJSON type tests answer false for a null node, so an empty array, whose first item is
    // null, reads as off. A string reads as off too, whatever its text.
    const cJSON *node = element.jsonNode();
    if (cJSON_IsArray(node))
        node = cJSON_GetArrayItem(node, 0);
    return cJSON_IsTrue(node) || (cJSON_IsNumber(node) && node->valuedouble != 0.0);
}

// Truncation toward zero of an IQ value, held to the int range (NaN gives 0): IQ files are outside
// input.
int truncated(double v)
{
    // NaN alone differs from itself. It is tested first because both range comparisons below are
    // false for it, and converting it to int is undefined.
    if (!(v == v))
        return 0;
    // The limits are compared as doubles before the cast, since converting an out-of-range double
    // to int is undefined. 3e9 therefore gives 2147483647, and 100.9 passes both tests and gives
    // 100.
    if (v >= 2147483647.0)
        return std::numeric_limits<int>::max();
    if (v <= -2147483648.0)
        return std::numeric_limits<int>::min();
    return int(v);
}

// A missing list counts as 0 items, so the loops built on this simply do not run and each caller
// decides whether that is an error.
int itemCount(const IQGroupFilter &doc, const QString &listPath)
{
    const IQGroupArray *list = doc.GetGroupArray(listPath);
    return list ? int(list->items.size()) : 0;
}

// Builds an indexed element path: list "/lsc_v2/tbl/tableAll" with index 2 gives
// "/lsc_v2/tbl/tableAll/2".
QString item(const QString &listPath, int index) { return listPath + QLatin1Char('/') + QString::number(index); }

// A record's text field up to its terminator, never past its size.
QString textField(const char *text, size_t capacity)
{
    // strnlen stops at the capacity, so a name that fills its array without a terminator is still
    // read within bounds.
    return QString::fromUtf8(text, int(strnlen(text, capacity)));
}

// Keeps the first entry whose value matches, replaced later only by one strictly greater after
// truncation: every light with matching entries gets one.
template <typename Entry>
struct Selection
{
    // Separate from best so that the first candidate is taken even when its value is 0 or
    // negative; best alone could not tell "nothing yet" from a value of 0.
    bool chosen = false;
    int best = 0;
    Entry entry{};

    void offer(const Entry &candidate, float value)
    {
        // Comparing whole numbers makes near-equal values ties, which the earlier entry wins:
        // after 100.2, a candidate of 100.9 is ignored (100 against 100) and 101.0 replaces it.
        const int v = truncated(value);
        if (!chosen || v > best) {
            chosen = true;
            best = v;
            entry = candidate;
        }
    }
};

cv::Mat tableOf(const uint16_t *values)
{
    // Makes a deep copy, because load_lsc_from_iq reuses its entry buffers for the next light. A
    // newly created Mat is continuous, so one memcpy fills it, provided kLscGridValues stays
    // within 17 x 17 = 289.
    cv::Mat m(17, 17, CV_16UC1);
    std::memcpy(m.data, values, sizeof(uint16_t) * kLscGridValues);
    return m;
}

// The channel arrays' first (lowest ISO) entries, x 16.
void addLevels(int level[4], const BlcBlock &block, bool add)
{
    // The order R, Gr, Gb, B must match that of blackLevel. With add false the old level is
    // overwritten; with add true the block is summed onto it before truncation.
    const float *channels[4] = {block.r, block.gr, block.gb, block.b};
    for (int c = 0; c < 4; ++c)
        level[c] = truncated(add ? double(float(level[c]) + channels[c][0] * 16.0f) : double(channels[c][0] * 16.0f));
}

} // namespace

// Reads the document's own flag, not the core's iqLoaded member. The loaders depend on this: Load
// IQ File calls them before it sets that member.
bool CalibrationCore::is_iq_loaded() const { return iqDocument->iqLoaded; }

// ---------------------------------------------------------------- Load IQ File

bool CalibrationCore::load_iq_file_from_menu()
{
    // Tested before the dialog opens, so a running job never has the document replaced under it by
    // this call.
    if (document_in_use()) {
        send_debug_info(QStringLiteral("->INFO: Please wait until the noise calibration job has ended."));
        return false;
    }
    const QString path = prompts::openFileName(prompt_parent(), QStringLiteral("Pick an IQ File"),
                                               dir_or_dot(lastIqDir), QStringLiteral("json(*.json)"));
    if (path.isEmpty()) {
        send_debug_info(QStringLiteral("->INFO: No load iq xml."));
        return false;
    }
    // True only when this call loaded: a cancelled scene after an earlier load is a failure.
    if (!uiParser->loadIQFile(path) || !iqDocument->iqLoaded) {
        // A refused file has had its box and changed nothing.
        if (!uiParser->lastFileRefused())
            prompts::warning(prompt_parent(), QStringLiteral("Error"), QStringLiteral("load IQ file failed."));
        return false;
    }
    send_debug_info(QStringLiteral("->Info: Load JsonIQ ") + iqDocument->currentScene.key);
    // A failed loader is logged and the load goes on, here and for gamma and CCM below, so a
    // document lacking one block still opens with its other parameters.
    if (!load_blc_from_iq())
        send_debug_info(QStringLiteral("->ERROR: Failed to load the BLC parameter!"));

    // Module check: a root the chosen scene lacks disables the page of its first keyword.
    struct Keyword
    {
        const char *text;
        int page;
    };
    // On platform 2 a missing "gic" root disables page 5, the page of "ynr"; on the other
    // platforms it disables page 4, the page of "bayer".
    const bool gicWithYnr = platformIndex == 2;
    // The order matters, since the first keyword found anywhere in the root decides the page and
    // ends the search. "/lsc_v2/tbl" would give page 1. A root containing none of the keywords
    // disables nothing and logs nothing.
    const Keyword keywords[] = {{"blc", 0},   {"lsc", 1},   {"wb", 2}, {"ccm", 3}, {"bayer", 4},
                                {"gic", gicWithYnr ? 5 : 4}, {"ynr", 5}};
    bool disabled[6] = {};
    // QMultiMap returns the values of one key with the latest insertion first. Reversing them puts
    // the warnings in the order the roots were registered.
    QStringList roots = moduleRoots.values(platformIndex); // newest first
    std::reverse(roots.begin(), roots.end());
    const QStringList &own = iqDocument->currentScene.paramPaths;
    for (const QString &root : roots) {
        if (own.contains(root))
            continue;
        for (const Keyword &k : keywords) {
            if (root.contains(QLatin1String(k.text), Qt::CaseSensitive)) {
                disabled[k.page] = true;
                send_debug_info(QStringLiteral("->Warning: Current scene can not find node: ") + root);
                break;
            }
        }
    }
    // Built by page index rather than by root, so the names come out in tab order and without
    // duplicates even when several roots of one page are missing.
    QStringList disabledPages;
    for (int page = 0; page < 6; ++page)
        if (disabled[page])
            disabledPages << QString::fromLatin1(kModulePageNames[page]);
    set_module_pages(disabledPages);

    const int width = rawOptions[0];
    const int height = rawOptions[1];
    // The AWB pointers stay null until the window sets them, so each branch tests its own. The
    // record is zeroed first so that fields the reader does not fill hold no values from an
    // earlier file. The last argument of the V32 read is false on platform 2 and true on 3 and 4.
    if ((platformIndex == 0 || platformIndex == 1) && awbCalibV21) {
        std::memset(awbCalibV21, 0, sizeof *awbCalibV21);
        iqDocument->ReadAwbV21FromJsonIQ(awbCalibV21, width, height);
    } else if (platformIndex >= 2 && platformIndex <= 4 && awbCalibV32) {
        std::memset(awbCalibV32, 0, sizeof *awbCalibV32);
        iqDocument->ReadAwbV32FromJsonIQ(awbCalibV32, width, height, platformIndex != 2);
    }

    // The loaders insert or replace per light and never remove, so lights of the previous file
    // would survive without this. This function refills ccmMatrices below but not lscTables, which
    // stays empty until load_lsc_from_iq is called.
    lscTables.clear();
    ccmMatrices.clear();
    if (!load_gamma_from_iq())
        send_debug_info(QStringLiteral("->ERROR: Failed to load the Gamma parameter!"));
    // The count is clamped to the array size before the copy. The first curve ("NORMAL") becomes
    // the selected one; if the gamma load failed, the curves were already zeroed and zeros are
    // copied.
    const int points = std::max(0, std::min(gammaPointCount, kGammaMaxPoints));
    std::copy(gammaCurves[0], gammaCurves[0] + points, selectedGamma);
    if (!load_ccm_from_iq())
        send_debug_info(QStringLiteral("->ERROR: Failed to load the CCM parameter!"));

    // The path, the folder and the flags change only at this point, so a cancelled or failed load
    // leaves them describing the earlier file.
    const QFileInfo file(path);
    lastIqDir = file.absolutePath();
    iqFilePath = path;
    iqLoaded = true;
    awbWpcFromIq = false;
    bnrCalibrated = false;
    ynrCalibrated = false;

    // Passes on none when the document lacks the element, which lets the window tell a missing
    // switch from one that is off.
    set_sigma_use_point(sigma_use_point_from_iq());
    send_debug_info(QStringLiteral("->INFO: load ") + path.mid(path.lastIndexOf(QLatin1Char('/')) + 1) +
                    QStringLiteral(" successfully."));
    return true;
}

// ---------------------------------------------------------------- loaders

bool CalibrationCore::load_blc_from_iq()
{
    if (!is_iq_loaded())
        return false;
    // Zeroing matters beyond tidiness: a disabled Blc0 block leaves the levels at 0, and the Blc1
    // block is then added onto that.
    for (int &level : blackLevel)
        level = 0;
    switch (platformIndex) {
    case 0: {
        std::memset(&blcDataV21, 0, sizeof blcDataV21);
        iqDocument->ReadBlcChannelsFromJsonIQ(&blcDataV21);
        const float *channels[4] = {blcDataV21.r, blcDataV21.gr, blcDataV21.gb, blcDataV21.b};
        for (int c = 0; c < 4; ++c)
            blackLevel[c] = truncated(double(channels[c][0] * 16.0f));
        break;
    }
    case 1:
    case 2:
    case 3:
    case 4: {
        // Platform 1 has its own record and reader; platforms 2 to 4 share blcDataV32. Both
        // records have the same type, so the level sums below serve all four.
        BlcCalibData &record = platformIndex == 1 ? blcDataBlc1 : blcDataV32;
        std::memset(&record, 0, sizeof record);
        if (platformIndex == 1)
            iqDocument->ReadBlcWithBlc1FromJsonIQ(&record);
        else
            iqDocument->ReadBlcV32FromJsonIQ(&record);
        // Blc0 sets the levels and Blc1 adds to them, so this order must stay. With first entries
        // of 256 and 16, Blc0 gives 256 x 16 = 4096 and Blc1 raises it to 4096 + 256 = 4352. With
        // both disabled the levels stay 0.
        if (record.Blc0.enable)
            addLevels(blackLevel, record.Blc0, false);
        if (record.Blc1.enable)
            addLevels(blackLevel, record.Blc1, true);
        break;
    }
    default:
        break;
    }
    return true;
}

bool CalibrationCore::load_lsc_from_iq()
{
    if (!is_iq_loaded())
        return false;
    const int width = rawOptions[0];
    const int height = rawOptions[1];
    // The text is compared exactly with the names in the document, so the applied RAW options must
    // equal a listed size, such as "1920x1080".
    const QString resolution = QStringLiteral("%1x%2").arg(width).arg(height);

    int resolutionIndex = -1;
    int sectorX[16] = {};
    int sectorY[16] = {};
    const int resolutions = itemCount(*iqDocument, kResolutionList);
    for (int i = 0; i < resolutions; ++i) {
        IQElement *name = iqDocument->GetElement(item(kResolutionList, i) + QStringLiteral("/name"));
        if (!name)
            break;
        if (name->stringValue() != resolution)
            continue;
        resolutionIndex = i;
        // Platform 0 stores 8 sizes per axis, the others 16. The mirroring below turns j = 7 and j
        // = 8 into k = 7, and j = 15 into k = 0.
        const int count = platformIndex == 0 ? 8 : 16;
        uint16_t x[16] = {};
        uint16_t y[16] = {};
        iqDocument->ReadUIntArrayFromJsonIQ(item(kResolutionList, i) + QStringLiteral("/lsc_sect_size_x"), x, count);
        iqDocument->ReadUIntArrayFromJsonIQ(item(kResolutionList, i) + QStringLiteral("/lsc_sect_size_y"), y, count);
        for (int j = 0; j < 16; ++j) {
            // Platform 0 keeps half the sizes and mirrors them.
            const int k = platformIndex == 0 ? (j < 8 ? j : 15 - j) : j;
            sectorX[j] = x[k];
            sectorY[j] = y[k];
        }
        break;
    }
    if (resolutionIndex < 0) {
        send_debug_info(QStringLiteral("->ERROR: Unknow LSC resolution ") + resolution);
        return false;
    }
    // The sizes later fill (sum x) x (sum y) gain maps of the RAW: they must cover it exactly.
    int64_t sumX = 0;
    int64_t sumY = 0;
    bool positive = true;
    for (int j = 0; j < 16; ++j) {
        positive = positive && sectorX[j] > 0 && sectorY[j] > 0;
        sumX += sectorX[j];
        sumY += sectorY[j];
    }
    // For a width of 1920, sixteen sectors of 120 pass. On platform 0 the 8 stored sizes must add
    // up to half the width, 960, because mirroring doubles them. A zero size is refused even when
    // the sums agree.
    if (!positive || sumX != width || sumY != height) {
        send_debug_info(QStringLiteral("->ERROR: LSC sector sizes of ") + resolution +
                        QStringLiteral(" do not match the image."));
        return false;
    }
    // Copied to the members only after the checks, so a refused resolution keeps the earlier
    // sectors.
    std::copy(sectorX, sectorX + 16, lscSectorX);
    std::copy(sectorY, sectorY + 16, lscSectorY);

    QStringList lights;
    const int illuminants = itemCount(*iqDocument, kIlluminantList);
    for (int j = 0; j < illuminants; ++j) {
        IQElement *name = iqDocument->GetElement(item(kIlluminantList, j) + QStringLiteral("/name"));
        if (!name)
            return false;
        lights << name->stringValue();
    }

    const int tables = itemCount(*iqDocument, kTableList);
    const QString resolutionEntry = item(kResolutionList, resolutionIndex);
    // Both records live on the heap and are reused for each light and table, hence the reset of
    // the selection per light and of the entry per table.
    auto entry = std::make_unique<LscTableEntry>();
    auto chosen = std::make_unique<Selection<LscTableEntry>>();
    for (const QString &light : lights) {
        *chosen = Selection<LscTableEntry>();
        // The full table list is scanned for each light. An entry without a resolution or
        // illumination therefore fails the load during the first light, before anything is
        // inserted into lscTables.
        for (int l = 0; l < tables; ++l) {
            const QString entryPath = item(kTableList, l);
            IQElement *tableResolution = iqDocument->GetElement(entryPath + QStringLiteral("/resolution"));
            IQElement *illumination = iqDocument->GetElement(entryPath + QStringLiteral("/illumination"));
            if (!tableResolution || !illumination)
                return false;
            if (illumination->stringValue() != light || tableResolution->stringValue() != resolution)
                continue;
            std::memset(entry.get(), 0, sizeof *entry);
            iqDocument->ReadLscTableFromJsonIQ(entryPath, entry.get());
            iqDocument->ReadLscResolutionFromJsonIQ(resolutionEntry, entry.get(), platformIndex);
            // Among the tables of this light and resolution, the one with the highest vignetting
            // wins: of 70 and 100, the second is kept.
            chosen->offer(*entry, entry->vignetting);
        }
        LscGainTables gains;
        if (!chosen->chosen) {
            // A light without a table still gets an entry, flat at 1024 in the four channels, so a
            // lookup by light name finds one. Each channel gets its own Mat, as copies of one
            // would share their data.
            for (int c = 0; c < 4; ++c)
                gains[c] = cv::Mat(17, 17, CV_16UC1, cv::Scalar(1024));
            send_debug_info(QStringLiteral("Warning: lsc parameter under light source ") + light +
                            QStringLiteral(" were not found!!!"));
        } else {
            gains.R = tableOf(chosen->entry.red);
            gains.Gr = tableOf(chosen->entry.greenR);
            gains.Gb = tableOf(chosen->entry.greenB);
            gains.B = tableOf(chosen->entry.blue);
        }
        lscTables.insert(light, gains);
    }
    return true;
}

bool CalibrationCore::load_gamma_from_iq()
{
    if (!is_iq_loaded())
        return false;
    // Positions the element lacks must not keep an earlier file's values.
    std::memset(gammaCurves, 0, sizeof gammaCurves);
    QStringList curves;
    int points = kGammaMaxPoints;
    switch (platformIndex) {
    case 0: {
        QString segments;
        // Both names of the block are tried for the segment type. Without either, the load fails
        // with the curves already zeroed and gammaPointCount unchanged.
        if (!iqDocument->ReadStringValueFromJsonIQ(QStringLiteral("/agamma_calib/GammaTuningPara/Gamma_out_segnum"),
                                                   segments) &&
            !iqDocument->ReadStringValueFromJsonIQ(
                QStringLiteral("/agamma_calib_v10/GammaTuningPara/Gamma_out_segnum"), segments))
            return false;
        // "GAMMATYPE_LOG" means 45 points; any other text, including an unknown one, is taken as
        // 33.
        points = segments == QLatin1String("GAMMATYPE_LOG") ? 45 : 33;
        curves << QStringLiteral("/agamma_calib/GammaTuningPara/Gamma_curve")
               << QStringLiteral("/agamma_calib_v10/GammaTuningPara/Gamma_curve");
        break;
    }
    case 1:
        curves << QStringLiteral("/agamma_calib_V30/GammaTuningPara/Gamma_curve")
               << QStringLiteral("/agamma_calib_v11/GammaTuningPara/Gamma_curve");
        break;
    default:
        curves << QStringLiteral("/agamma_calib_v11/GammaTuningPara/Gamma_curve");
        break;
    }
    gammaPointCount = points;
    uint16_t values[kGammaMaxPoints] = {};
    int read = -1;
    for (const QString &curve : curves) {
        // A platform's document holds one of the alternatives: the absent ones are passed over quietly.
        if (curve != curves.last() && !iqDocument->GetObject(curve))
            continue;
        read = iqDocument->ReadUIntArrayFromJsonIQ(curve, values, points);
        if (read >= 0)
            break;
    }
    if (read < 0)
        return false;
    // The count read may be below the number of points; the remaining positions keep the zeros set
    // above. The document holds one curve, so the three targets receive the same values.
    for (int i = 0; i < read && i < points; ++i)
        for (auto &target : gammaCurves)
            target[i] = float(values[i]);
    return true;
}

bool CalibrationCore::load_ccm_from_iq()
{
    if (!is_iq_loaded())
        return false;
    // Platforms 0 and 1 use the first block and the others the v2 block; the matrix and light
    // lists have the same names under both.
    const QString root = platformIndex <= 1 ? QStringLiteral("/ccm_calib/TuningPara")
                                            : QStringLiteral("/ccm_calib_v2/TuningPara");
    const QString matrixList = root + QStringLiteral("/matrixAll");
    const QString lightList = root + QStringLiteral("/aCcmCof");

    QStringList lights;
    const int lightCount = itemCount(*iqDocument, lightList);
    for (int i = 0; i < lightCount; ++i) {
        CcmIlluminantEntry illuminant;
        std::memset(&illuminant, 0, sizeof illuminant);
        iqDocument->ReadCcmIlluminantFromJsonIQ(item(lightList, i), &illuminant);
        lights << textField(illuminant.name, sizeof illuminant.name);
    }
    const int matrices = itemCount(*iqDocument, matrixList);
    for (const QString &light : lights) {
        // A new selection per light; among the matrices whose illumination equals the light's
        // name, the one with the highest saturation is kept.
        Selection<CcmMatrixEntry> chosen;
        for (int k = 0; k < matrices; ++k) {
            CcmMatrixEntry m;
            std::memset(&m, 0, sizeof m);
            iqDocument->ReadCcmMatrixFromJsonIQ(item(matrixList, k), &m);
            if (textField(m.illumination, sizeof m.illumination) == light)
                chosen.offer(m, m.saturation);
        }
        // Without a matrix the light keeps its colours (identity), not the grey of all ones.
        cv::Mat matrix = cv::Mat::eye(3, 3, CV_32FC1);
        if (!chosen.chosen) {
            send_debug_info(QStringLiteral("Warning: CcmMatrix under light source ") + light +
                            QStringLiteral(" were not found!!!"));
        } else {
            // The nine coefficients are stored row by row: k = 5 goes to row 1, column 2.
            for (int k = 0; k < 9; ++k)
                matrix.at<float>(k / 3, k % 3) = chosen.entry.ccMatrix[k];
        }
        ccmMatrices.insert(light, matrix);
    }
    return true;
}

// ---------------------------------------------------------------- saves

bool CalibrationCore::saveIqFileTo(bool fromMenu)
{
    if (!is_iq_loaded()) {
        send_debug_info(QStringLiteral("->INFO: Please load IQ file at first."));
        return false;
    }
    const QString path = prompts::saveFileName(prompt_parent(), QStringLiteral("Save IQ File"), iqFilePath,
                                               QStringLiteral("Json(*.json)"));
    if (path.isEmpty())
        return false;
    // A page save makes the chosen file the suggestion for the next save dialog; a save from the
    // menu leaves the current path alone.
    if (!fromMenu)
        iqFilePath = path; // kept also when the save fails
    // Written before SaveIQFile so that the file carries the switch as off. The change is made in
    // the loaded document and stays there even when the save fails; a cancelled dialog returns
    // earlier and leaves the document untouched.
    const bool off = false;
    iqDocument->WriteBoolValueToJsonIQ(kAlgoSwitch, &off);
    if (!iqDocument->SaveIQFile(path)) {
        send_debug_info(fromMenu ? QStringLiteral("->INFO: Failed to save IQ xml.")
                                 : QStringLiteral("->INFO: Failed to save IQ file."));
        return false;
    }
    send_debug_info(QStringLiteral("->INFO: Save parameter to ") + path);
    return true;
}

bool CalibrationCore::save_iq_file() { return saveIqFileTo(false); }

bool CalibrationCore::save_iq_file_from_menu() { return saveIqFileTo(true); }

void CalibrationCore::save_html_file_from_menu()
{
    // Asked as before; nothing uses the answers (a cancel counts as the first item).
    bool ok = false;
    prompts::itemChoice(prompt_parent(), QStringLiteral("VXISP Calibration Tool"), QStringLiteral("Scene Mode"),
                        {QStringLiteral("Normal"), QStringLiteral("HDR"), QStringLiteral("Gray")}, 0, &ok);
    prompts::itemChoice(prompt_parent(), QStringLiteral("VXISP Calibration Tool"), QStringLiteral("Sensor Mode"),
                        {QStringLiteral("Lcg"), QStringLiteral("Hcg")}, 0, &ok);

    const QString config = simulator_folder() + QStringLiteral("/config");
    const QString dat = config + QStringLiteral("/config.dat");
    const QString html = config + QStringLiteral("/config.html");
    if (!QFileInfo(dat).isFile()) {
        send_debug_info(QStringLiteral("->ERROR: Can not find ") + dat + QStringLiteral("."));
        return;
    }
    // The process outlives the call and deletes itself when it ends; a core gone by then is not told.
    auto *process = new QProcess();
    // The handlers hold a weak pointer, which expires when the core releases lifeToken. The lambda
    // uses this only after lock() succeeds; the process is deleted in either case.
    const std::weak_ptr<bool> alive = lifeToken;
    auto finish = [this, alive, process](const QString &failure) {
        if (alive.lock()) {
            if (failure.isEmpty())
                send_debug_info(QStringLiteral("->INFO: Html saved successfully."));
            else
                send_debug_info(QStringLiteral("->ERROR: Failed to save Html file (") + failure + QStringLiteral(")."));
        }
        process->deleteLater();
    };
    // Only a failed start is handled here, because QProcess then emits no finished signal. A crash
    // raises both signals and is reported by the finished handler, so finish runs once per
    // process.
    QObject::connect(process, &QProcess::errorOccurred, [process, finish](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            finish(process->errorString());
    });
    QObject::connect(process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished),
                     [finish, html](int code, QProcess::ExitStatus status) {
                         // The exit code is meaningful only after a normal exit, so the status is
                         // tested first. An exit code of 0 is not enough: the HTML file must also
                         // exist. An empty text tells finish that the run succeeded.
                         if (status != QProcess::NormalExit)
                             finish(QStringLiteral("crashed"));
                         else if (code != 0)
                             finish(QStringLiteral("exit status %1").arg(code));
                         else if (!QFileInfo(html).isFile())
                             finish(QStringLiteral("exit status 0, no ") + html);
                         else
                             finish(QString());
                     });
    // Started after both handlers are connected, so that an immediate failure to start is still
    // reported and the process deleted.
    process->start(simulator_tool_path(QStringLiteral("paramreport")),
                   {dat, html, QStringLiteral("-go"), QStringLiteral("14")});
}

std::optional<bool> CalibrationCore::sigma_use_point_from_iq() const
{
    const IQElement *sigma = iqDocument->GetElement(kSigmaUsePoint);
    if (!sigma)
        return std::nullopt;
    return switchState(*sigma);
}

bool CalibrationCore::store_sigma_use_point(bool on)
{
    IQElement *sigma = iqDocument->GetElement(kSigmaUsePoint);
    if (!sigma)
        return false;
    // Compares the switch state, not the stored number: with 3 stored and on true nothing is
    // written and 3 remains, while on false replaces it. The result is true in both cases.
    if (switchState(*sigma) != on) {
        sigma->setBoolValue(on);
        sigma->reloadValue(); // the element's own cache follows (a u8 holds it as a number)
    }
    return true;
}

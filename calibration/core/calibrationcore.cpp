/*
 * Keeps the state that the calibration steps share and turns capture names, ISO values and raw
 * settings into what those steps work on. The constructor fills the per-platform IQ roots, the
 * directories, the ISO ladder and the chart references, on which the later calls depend. File
 * names become capture records grouped by ISO; the ISO check then compares such values with the
 * ladder and files an odd maximum on a step. The simulator name and the noise frame buffers are
 * built from the current raw options, so these must be set first. Messages and questions go
 * through small hook methods, whose bodies here do nothing or give a neutral answer.
 */
#include "calibrationcore.h"

#include "calibmath.h"
#include "capturefiles.h"

#include "jsonparser.h"
#include "prompts.h"

#include <QDir>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

const char *const kModulePageNames[6] = {"tabBLC", "tabLSC", "tabAWB", "tabCCM", "tabRAWNR", "tabYNR"};

namespace {

// IQ subtree roots the pages read and write, per platform, in the order the module check walks.
const char *const kRootsPlatform0[] = {
    "/ablc_calib/BlcTuningPara", "/lsc_v2/common",          "/lsc_v2/alscCoef",      "/lsc_v2/tbl",
    "/wb_v21/autoPara",          "/wb_v21/autoExtPara",     "/ccm_calib/control",    "/ccm_calib/lumaCCM",
    "/ccm_calib/TuningPara",     "/bayernr_v2/CalibPara",   "/agic_calib_v21/GicTuningPara",
    "/ynr_v2/CalibPara"};
// Where platform 0 has one bayernr_v2 root, this one has separate bayertnr_v2 and bayer2dnr_v2
// roots, and its ynr root is v3.
const char *const kRootsPlatform1[] = {
    "/ablc_calib/BlcTuningPara", "/lsc_v2/common",        "/lsc_v2/alscCoef",       "/lsc_v2/tbl",
    "/wb_v21/autoPara",          "/wb_v21/autoExtPara",   "/ccm_calib/control",     "/ccm_calib/lumaCCM",
    "/ccm_calib/TuningPara",     "/bayertnr_v2/CalibPara", "/bayer2dnr_v2/CalibPara",
    "/agic_calib_v21/GicTuningPara", "/ynr_v3/CalibPara"};
// From here on the black level has three roots instead of one, and the wb and ccm roots move to
// other versions, so a path from platforms 0 and 1 cannot be assumed to exist.
const char *const kRootsPlatform2[] = {
    "/ablcV32_calib/Blc0TuningPara", "/ablcV32_calib/Blc1TuningPara", "/ablcV32_calib/BlcObPara",
    "/lsc_v2/common",                "/lsc_v2/alscCoef",              "/lsc_v2/tbl",
    "/wb_v32/autoPara",              "/wb_v32/autoExtPara",           "/ccm_calib_v2/control",
    "/ccm_calib_v2/lumaCCM",         "/ccm_calib_v2/TuningPara",      "/bayertnr_v23/CalibPara",
    "/bayer2dnr_v23/CalibPara",      "/agic_calib_v21/GicTuningPara", "/ynr_v22/CalibPara"};
// Shorter than platform 2 by the bayer2dnr and agic roots.
const char *const kRootsPlatform3[] = {
    "/ablcV32_calib/Blc0TuningPara", "/ablcV32_calib/Blc1TuningPara", "/ablcV32_calib/BlcObPara",
    "/lsc_v2/common",                "/lsc_v2/alscCoef",              "/lsc_v2/tbl",
    "/wb_v32/autoPara",              "/wb_v32/autoExtPara",           "/ccm_calib_v2/control",
    "/ccm_calib_v2/lumaCCM",         "/ccm_calib_v2/TuningPara",      "/bayertnr_v23/CalibPara",
    "/ynr_v22/CalibPara"};
// Differs from platform 3 only in the bayertnr and ynr versions.
const char *const kRootsPlatform4[] = {
    "/ablcV32_calib/Blc0TuningPara", "/ablcV32_calib/Blc1TuningPara", "/ablcV32_calib/BlcObPara",
    "/lsc_v2/common",                "/lsc_v2/alscCoef",              "/lsc_v2/tbl",
    "/wb_v32/autoPara",              "/wb_v32/autoExtPara",           "/ccm_calib_v2/control",
    "/ccm_calib_v2/lumaCCM",         "/ccm_calib_v2/TuningPara",      "/bayertnr_v30/CalibPara",
    "/ynr_v24/CalibPara"};

// The array length is deduced, so the lists may differ in size without a separate count. QMultiMap
// returns the values of one key newest first, so reading a platform's roots back gives its list in
// reverse.
template <size_t N>
void insertRoots(QMultiMap<int, QString> &roots, int platform, const char *const (&paths)[N])
{
    for (const char *path : paths)
        roots.insert(platform, QString::fromLatin1(path));
}

// The 24-patch colour chart, 8-bit R, G, B per patch in chart order.
const float kChartReference[kChartPatches][3] = {
    {114, 81, 67},   {195, 148, 128}, {93, 122, 156},  {91, 108, 64},   {129, 128, 176}, {97, 191, 171},
    {221, 123, 48},  {71, 91, 170},   {193, 82, 97},   {92, 57, 106},   {160, 189, 62},  {228, 161, 41},
    {40, 63, 147},   {71, 150, 73},   {174, 51, 57},   {237, 198, 20},  {188, 84, 151},  {0, 138, 168},
    {243, 243, 242}, {200, 200, 200}, {161, 163, 163}, {121, 122, 122}, {85, 85, 85},    {52, 52, 52}};

// Each name becomes a key of chartReferenceByLight, so a lookup must use exactly this spelling.
const char *const kChartLights[] = {"A", "CWF", "D50", "D65", "D75", "HZ", "TL84", "U30"};

// ISO of a gain: gain x 50 in single precision, truncated, held to the int range (0 for NaN).
int isoOfGain(float gain)
{
    const float iso = gain * 50.0f;
    // NaN is the one value unequal to itself; it has to be caught before the cast, which is
    // undefined for it.
    if (!(iso == iso))
        return 0;
    // This is the largest float below 2^31. The next one up no longer fits an int, so everything
    // from here on is held to the maximum.
    if (iso >= 2147483520.0f)
        return std::numeric_limits<int>::max();
    if (iso <= -2147483648.0f)
        return std::numeric_limits<int>::min();
    return int(iso);
}

// A field that does not exist comes back empty, and toInt or toFloat then makes it 0 rather than
// failing.
QString field(const QString &name, int index) { return name.section(QLatin1Char('_'), index, index); }
// Without the mark lastIndexOf gives -1, and left(-1) returns the whole text, so a gain written as
// 16 reads the same as 16x.
QString beforeLast(const QString &text, QChar mark) { return text.left(text.lastIndexOf(mark)); }

// A record's text field as Latin-1 bytes, never read past its size.
QByteArray fieldBytes(const char *text, size_t capacity) { return QByteArray(text, int(strnlen(text, capacity))); }

} // namespace

CalibrationCore::CalibrationCore(int platform) : platformIndex(platform)
{
    // The document has to exist before the parser, which is handed its pointer; the destructor
    // deletes them in the opposite order.
    iqDocument = new IQGroupFilter();
    uiParser = new JsonParser(iqDocument);

    insertRoots(moduleRoots, 0, kRootsPlatform0);
    insertRoots(moduleRoots, 1, kRootsPlatform1);
    insertRoots(moduleRoots, 2, kRootsPlatform2);
    insertRoots(moduleRoots, 3, kRootsPlatform3);
    insertRoots(moduleRoots, 4, kRootsPlatform4);

    // Taken once from the process's current directory; a later change of that directory does not
    // move these paths.
    workDir = QDir::currentPath();
    resultDir = workDir + QStringLiteral("/result");
    simulatorDir = workDir + QStringLiteral("/simulator");
    fecResultDir = resultDir + QStringLiteral("/fec");
    lastRawDir = workDir;
    // Doubles at each step: 50, 100, 200, 400 and so on. check_iso_list relies on this when it
    // finds a step from the highest bit of iso / 50.
    for (int i = 0; i < kIsoLadderSteps; ++i)
        isoLadder[i] = 50 << i;
    for (auto &row : blcMeans)
        for (int &v : row)
            v = -1;
    ccmPatchWeights = cv::Mat::zeros(4, 6, CV_32FC1);
    chartReference = cv::Mat(kChartPatches, 3, CV_32FC1);
    for (int p = 0; p < kChartPatches; ++p)
        for (int c = 0; c < 3; ++c)
            chartReference.at<float>(p, c) = kChartReference[p][c];
    // Copying a cv::Mat shares its pixels, so each light gets a clone; otherwise editing one
    // light's reference would change them all.
    for (const char *light : kChartLights)
        chartReferenceByLight.insert(QString::fromLatin1(light), chartReference.clone());
    std::memset(pipelineRows, 0, sizeof pipelineRows);
}

CalibrationCore::~CalibrationCore()
{
    delete uiParser;
    delete iqDocument;
}

void CalibrationCore::send_debug_info(const QString &) {}

// -1 is neither of the two answers check_iso_list acts on, so with this body a maximum that needs
// a choice is filed nowhere and the check still passes.
int CalibrationCore::choose_iso_step(int, int, int) { return -1; }

void CalibrationCore::set_module_pages(const QStringList &) {}

void CalibrationCore::set_sigma_use_point(std::optional<bool>) {}

bool CalibrationCore::document_in_use() const { return false; }

QWidget *CalibrationCore::prompt_parent() const { return nullptr; }

void CalibrationCore::load_ui_description(const QString &uiFilePath)
{
    // An empty path leaves the description and the enum definitions loaded earlier in place.
    if (uiFilePath.isEmpty()) {
        send_debug_info(QStringLiteral("Please load an UI file and try again."));
        return;
    }
    uiParser->loadUIFile(uiFilePath);
    // The enum definitions come from a second pass over the same file and are stored on the
    // document, replacing the previous set.
    iqDocument->enumDefs = JsonParser::parseEnumDefinitions(uiFilePath);
}

// ---------------------------------------------------------------- capture names and ISO ladder

void CalibrationCore::parse_raw_file_names(const QStringList &names, QMultiMap<int, RawCaptureInfo> &captures) const
{
    for (const QString &name : names) {
        RawCaptureInfo info;
        info.fileName = name;
        int iso = 0;
        // The marker may stand anywhere, but the fields are counted from the start of the string,
        // so an underscore in front of it would shift every index. Pass bare file names.
        if (name.contains(QLatin1String("vxisp_"))) {
            info.width = field(name, 3).toInt();
            info.height = field(name, 4).toInt();
            // The field carries its unit: 12b is cut at the b and gives 12.
            info.bitDepth = field(name, 5).section(QLatin1Char('b'), 0, 0).toInt();
            // 16x loses its x and gives 16 x 50 = ISO 800.
            iso = isoOfGain(beforeLast(field(name, 6), QLatin1Char('x')).toFloat());
            const QString level = field(name, kCaptureLevelField);
            if (level == QLatin1String("lowL"))
                info.lightLevel = 0;
            else if (level == QLatin1String("highL"))
                info.lightLevel = 1;
            const QString mode = field(name, kCaptureKindField);
            if (mode == QLatin1String("single"))
                info.frameMode = 0;
            else if (mode == QLatin1String("multiple"))
                info.frameMode = 1;
            // This name form has no field for the Bayer order, so the order currently set in the
            // raw options is used.
            info.bayerOrder = rawOptions[3];
        } else {
            const QString head = field(name, 0);
            info.width = field(name, 1).toInt();
            info.height = field(name, 2).toInt();
            info.bitDepth = field(name, 3).toInt();
            info.bayerOrder = field(name, 4).toInt();
            // The first field packs everything together: 16xlowLsingle0 is cut at its last x to
            // 16, hence ISO 800. The level and the kind are therefore searched for inside it, not
            // compared whole.
            iso = isoOfGain(beforeLast(head, QLatin1Char('x')).toFloat());
            if (head.contains(QLatin1String("lowL")))
                info.lightLevel = 0;
            else if (head.contains(QLatin1String("highL")))
                info.lightLevel = 1;
            if (head.contains(QLatin1String("single")))
                info.frameMode = 0;
            else if (head.contains(QLatin1String("multiple")))
                info.frameMode = 1;
        }
        // Nothing is rejected here. Captures of equal ISO share a key, and a name with an
        // unreadable gain lands under ISO 0; a level or kind that matched no word keeps its
        // initial value.
        captures.insert(iso, info);
    }
}

// Explains why a capture could not be grouped. Call it only when lightLevel or frameMode is
// negative, since the wording takes at least one missing item for granted.
QString capture_group_fault(const RawCaptureInfo &info)
{
    const QString &name = info.fileName;
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    // The file's own extension ends the sample name, so that the pattern shown looks like the
    // user's files.
    const QString extension = dot < 0 ? QStringLiteral(".raw") : name.mid(dot);
    // The last arg call fills both texts in one pass, so a percent sign with a digit inside the
    // file name is not taken for a placeholder.
    auto read = [&](const char *what, int index, const char *words) {
        return QStringLiteral("the %1 is read from '_' field %2 (counted from 0), which holds \"%3\", not %4")
            .arg(QLatin1String(what))
            .arg(index)
            .arg(field(name, index), QLatin1String(words));
    };
    // The same test as in parse_raw_file_names, so the message describes the form by which the
    // name was really read.
    if (name.contains(QLatin1String("vxisp_"))) {
        QStringList faults;
        if (info.lightLevel < 0)
            faults << read("light level", kCaptureLevelField, "lowL or highL");
        if (info.frameMode < 0)
            faults << read("kind", kCaptureKindField, "single or multiple");
        return faults.join(QStringLiteral("; ")) +
               QStringLiteral("; a capture name reads vxisp_<tool>_<light>_<width>_<height>_<bits>b_<gain>x_<seconds>s_"
                              "<n>_<lowL|highL>_<single|multiple>_<n>") +
               extension;
    }
    QStringList missing;
    if (info.lightLevel < 0)
        missing << QStringLiteral("no light level (lowL, highL)");
    if (info.frameMode < 0)
        missing << QStringLiteral("no kind (single, multiple)");
    return QStringLiteral("the light level and the kind are read from '_' field 0, which holds \"%1\" and names %2; "
                          "a simulator name reads <gain>x<lowL|highL><single|multiple><n>_<width>_<height>_<bits>_"
                          "<bayer>_<more>%3")
        .arg(field(name, 0), missing.join(QStringLiteral(" and ")), extension);
}

// Only an exact match counts: 800 gives 4, while 1000 gives -1 and a warning message.
int CalibrationCore::iso_ladder_index(int iso)
{
    for (int i = 0; i < kIsoLadderSteps; ++i)
        if (isoLadder[i] == iso)
            return i;
    send_debug_info(QStringLiteral("->WARNING: iso(%1) does not satisfy 2^n.").arg(iso));
    return -1;
}

// Searches the caller's list instead of the ladder, so a maximum that check_iso_list filed on a
// step, such as 1000, is found at that step.
int CalibrationCore::find_iso_index(int iso, const int list[kIsoLadderSteps])
{
    for (int i = 0; i < kIsoLadderSteps; ++i)
        if (list[i] == iso)
            return i;
    send_debug_info(QStringLiteral("->ERROR: iso(%1) does not exist.").arg(iso));
    return -1;
}

// The last entry is treated as the largest, so isos must be in ascending order. Values on the
// ladder are not written to list, so the caller has to fill it beforehand.
bool CalibrationCore::check_iso_list(const QList<int> &isos, int list[kIsoLadderSteps])
{
    for (int k = 0; k < isos.size(); ++k) {
        const int iso = isos.at(k);
        if (iso_ladder_index(iso) >= 0)
            continue;
        // Any entry but the last must lie on the ladder exactly; the first that does not ends the
        // check.
        if (k + 1 < isos.size()) {
            prompts::warning(prompt_parent(), QStringLiteral("Error"),
                             QStringLiteral("ISO = %1 does not meet requirements!").arg(iso));
            return false;
        }
        // The largest ISO lies off the ladder: file it on the step after its lower neighbour.
        const int n = iso / 50;
        // ISO 1000 gives n = 20, whose highest bit is 4, and step 4 is ISO 800. If 800 was
        // captured too, 1000 takes index 5 in place of 1600.
        const int step = highest_set_bit(n);
        // Both step and step + 1 are used as indices below, so the top step is refused as well.
        if (n < 0 || step >= kIsoLadderSteps - 1) {
            prompts::warning(prompt_parent(), QStringLiteral("Error"),
                             QStringLiteral("MaxISO = %1 does not meet requirements!").arg(iso));
            return false;
        }
        if (isos.contains(isoLadder[step])) {
            list[step + 1] = iso;
        } else {
            // Without a capture at the lower step either neighbour could fit, so the choice is
            // asked for: 0 files the ISO on the lower step, 1 on the upper. Any other answer files
            // nothing, yet the result is still true.
            const int choice = choose_iso_step(iso, isoLadder[step], isoLadder[step + 1]);
            if (choice == 0 || choice == 1)
                list[step + choice] = iso;
        }
    }
    return true;
}

QString CalibrationCore::simulator_raw_name(const QString &captureName) const
{
    const QByteArray light = field(captureName, 2).toLatin1();
    // In the order R, Gr, Gb, B. The manual values also serve as the fallback when no calibration
    // is loaded or no light source bears the capture's light name.
    float gains[4] = {ynrManualRGain, 1.0f, 1.0f, ynrManualBGain};
    auto take = [&](const float *found) {
        for (int c = 0; c < 4; ++c)
            gains[c] = found[c];
    };
    if (!ynrManualAwbGain) {
        if (platformIndex <= 1 && awbCalibV21) {
            // The count comes from the record, so it is capped at the array's capacity before it
            // drives the loop.
            const int count = std::min<int>(awbCalibV21->lightSourceNum, kAwbV21LightSources);
            for (int i = 0; i < count; ++i)
                if (fieldBytes(awbCalibV21->lightSourceName[i], kAwbNameSize) == light) {
                    take(awbCalibV21->standardGainValue[i]);
                    break;
                }
        } else if (platformIndex >= 2 && awbCalibV32) {
            const int count = std::max(0, std::min<int>(awbCalibV32->lightSourceNum, kAwbV32LightSources));
            // The first source whose name matches wins; the comparison is byte for byte and so
            // case-sensitive.
            for (int i = 0; i < count; ++i)
                if (fieldBytes(awbCalibV32->lightSource[i].name, kAwbNameSize) == light) {
                    take(awbCalibV32->lightSource[i].standardGainValue);
                    break;
                }
        }
    }
    return build_simulator_raw_name(captureName, rawOptions[3], gains);
}

// ---------------------------------------------------------------- work records

NoiseFrameSettings CalibrationCore::noiseFrameSettings() const
{
    NoiseFrameSettings s;
    s.width = rawOptions[0];
    s.height = rawOptions[1];
    s.rawBits = rawOptions[2];
    s.bayerOrder = rawOptions[3];
    s.maxIso = noiseMaxIso;
    s.minIso = noiseMinIso;
    s.maxIsoIndex = noiseMaxIsoIndex;
    // A disabled gain counts as 1, which leaves the stored bnrIspGain untouched for when it is
    // enabled again.
    s.ispGain = bnrIspGainEnabled ? bnrIspGain : 1;
    s.logTransform = bnrLogTransform;
    return s;
}

// Passes the result through unchanged, so each alloc method can report a failure and return it in
// one expression.
bool CalibrationCore::reportSetUp(bool ok)
{
    if (!ok)
        send_debug_info(QStringLiteral("->ERROR: Not enough memory for the calibration frames."));
    return ok;
}

bool CalibrationCore::alloc_gic_calib_buffers(GicCalibFrames &record)
{
    // The settings are collected at the moment of the call; options changed afterwards need a new
    // call to take effect.
    return reportSetUp(setup_gic_calib_frames(record, noiseFrameSettings()));
}

bool CalibrationCore::alloc_bayernr_calib_buffers(BayernrCalibFrames &record)
{
    return reportSetUp(setup_bayernr_calib_frames(record, noiseFrameSettings()));
}

bool CalibrationCore::alloc_bayertnr_calib_buffers(BayertnrCalibFrames &record)
{
    return reportSetUp(setup_bayertnr_calib_frames(record, noiseFrameSettings()));
}

bool CalibrationCore::alloc_bayertnr_v30_calib_buffers(BayertnrV30CalibFrames &record)
{
    return reportSetUp(setup_bayertnr_v30_calib_frames(record, noiseFrameSettings()));
}

// Tables of the calibration subtrees, per module family and per platform.
#include "calibdoc.h"

#include <string>

namespace iqtest {

namespace {

// Builds the row tables for the calibration subtrees: the builders list paths, types and array
// sizes, and calibPlatformRows joins those a platform uses and adds a few single rows. Most rows
// leave the value empty, so it is derived from the path; explicit JSON text appears where a
// derived value would not fit, such as resolution names that must match. List members carry their
// index in the path, and the highest index decides the item count. The order in which rows first
// name a member becomes its order in the JSON files.
CalibRow row(const std::string &path, const char *type, int size = 1, int digit = -1, const char *enumDef = "",
             const std::string &value = std::string())
{
    return CalibRow{path, type, size, digit, enumDef, value};
}

// item("/a/list", 2) gives "/a/list/2"; the builder takes a numeric segment as an index into the
// list named before it.
std::string item(const std::string &list, int i) { return list + "/" + std::to_string(i); }

// The digit shows only in the UI attribute unless it is 0 or 1: derived values move in 0.25 steps
// for 2, 4 or 6 alike. A size of 1 yields a bare number, not an array of one.
void floats(CalibRows &rows, const std::string &path, int size, int digit = 2)
{
    rows.push_back(row(path, "f32", size, digit));
}

} // namespace

// Platform 0 has four channel arrays and nothing else. Platform 1 has two groups with a switch and
// an ISO array each; the others use the ablcV32_calib root, and from 2 up the BlcObPara group is
// added.
CalibRows blcRows(int platform)
{
    CalibRows rows;
    if (platform == 0) {
        for (const char *c : {"R_Channel", "Gr_Channel", "Gb_Channel", "B_Channel"})
            floats(rows, std::string("/ablc_calib/BlcTuningPara/BLC_Data/") + c, 13);
        return rows;
    }
    const std::vector<std::string> groups = platform == 1
        ? std::vector<std::string>{"/ablc_calib/BlcTuningPara", "/ablc_calib/Blc1TuningPara"}
        : std::vector<std::string>{"/ablcV32_calib/Blc0TuningPara", "/ablcV32_calib/Blc1TuningPara"};
    for (const std::string &g : groups) {
        rows.push_back(row(g + "/enable", "bool"));
        for (const char *c : {"ISO", "R_Channel", "Gr_Channel", "Gb_Channel", "B_Channel"})
            floats(rows, g + "/BLC_Data/" + c, 13);
    }
    if (platform >= 2) {
        const std::string ob = "/ablcV32_calib/BlcObPara";
        rows.push_back(row(ob + "/enable", "bool"));
        for (const char *c : {"ISO", "isp_ob_Offset", "isp_ob_preDgain"})
            floats(rows, ob + "/BLC_OB_Data/" + c, 13);
    }
    return rows;
}

// resolutions must be at least 1 when there are tables, since the table loop takes a remainder by
// it. platform changes only the length of the section size arrays, 8 on platform 0 and 16
// elsewhere; the other arguments scale the lists and the sample arrays.
CalibRows lscRows(int platform, int tables, int illuminants, int resolutions, int gridValues)
{
    CalibRows rows;
    const int s = platform == 0 ? 8 : 16;
    const char *names[] = {"\"1920x1080\"", "\"960x540\"", "\"640x480\"", "\"320x240\""};
    for (int i = 0; i < resolutions; ++i) {
        const std::string e = item("/lsc_v2/common/resolutionAll", i);
        rows.push_back(row(e + "/name", "string", 1, -1, "", names[i % 4]));
        rows.push_back(row(e + "/lsc_sect_size_x", "u16", s));
        rows.push_back(row(e + "/lsc_sect_size_y", "u16", s));
    }
    for (int i = 0; i < illuminants; ++i) {
        const std::string e = item("/lsc_v2/alscCoef/illAll", i);
        rows.push_back(row(e + "/name", "string"));
        // Only the first illuminant is marked 1; derived u8 values run from 1 to 250 and would
        // never give 0.
        rows.push_back(row(e + "/usedForCase", "u8", 1, -1, "", i == 0 ? "1" : "0"));
        floats(rows, e + "/wbGain", 2, 4);
        floats(rows, e + "/gains", 4);
        floats(rows, e + "/vig", 4);
        for (int k = 0; k < 2; ++k)
            rows.push_back(row(item(e + "/tableUsed", k) + "/name", "string"));
    }
    for (int t = 0; t < tables; ++t) {
        const std::string e = item("/lsc_v2/tbl/tableAll", t);
        rows.push_back(row(e + "/name", "string"));
        // The remainder by resolutions keeps each table on an entry of resolutionAll, and the
        // second one repeats that loop's name choice. With 2 resolutions, table 1 gets 960x540 and
        // table 2 is back at 1920x1080.
        rows.push_back(row(e + "/resolution", "string", 1, -1, "", names[t % resolutions % 4]));
        rows.push_back(row(e + "/illumination", "string"));
        floats(rows, e + "/vignetting", 1);
        for (const char *c : {"red", "greenR", "greenB", "blue"})
            rows.push_back(row(e + "/lsc_samples_" + c + "/uCoeff", "u16", gridValues));
    }
    return rows;
}

// root selects the layout by exact comparison: only "/ccm_calib_v2" moves the bound and the alpha
// curve under y_alp_sym and renames the bound. Another spelling, even a trailing slash, gets the
// other layout.
CalibRows ccmRows(const char *root, int matrices, int illuminants)
{
    const std::string r = root;
    const bool v2 = r == "/ccm_calib_v2";
    CalibRows rows;
    rows.push_back(row(r + "/control/enable", "bool"));
    rows.push_back(row(r + "/TuningPara/damp_enable", "bool"));
    for (int i = 0; i < illuminants; ++i) {
        const std::string e = item(r + "/TuningPara/aCcmCof", i);
        rows.push_back(row(e + "/name", "string"));
        floats(rows, e + "/awbGain", 2, 4);
        floats(rows, e + "/minDist", 1, 4);
        floats(rows, e + "/gain_sat_curve/gains", 4);
        floats(rows, e + "/gain_sat_curve/sat", 4);
        rows.push_back(row(e + "/matrixUsed", "string", 2));
    }
    for (int j = 0; j < matrices; ++j) {
        const std::string e = item(r + "/TuningPara/matrixAll", j);
        rows.push_back(row(e + "/name", "string"));
        rows.push_back(row(e + "/illumination", "string"));
        floats(rows, e + "/saturation", 1);
        floats(rows, e + "/ccMatrix", 9, 4);
        floats(rows, e + "/ccOffsets", 3);
    }
    floats(rows, r + "/lumaCCM/rgb2y_para", 3);
    floats(rows, r + (v2 ? "/lumaCCM/y_alp_sym/bound_pos_bit" : "/lumaCCM/low_bound_pos_bit"), 1);
    floats(rows, r + (v2 ? "/lumaCCM/y_alp_sym/y_alpha_curve" : "/lumaCCM/y_alpha_curve"), 17);
    floats(rows, r + "/lumaCCM/gain_alphaScale_curve/gain", 9);
    floats(rows, r + "/lumaCCM/gain_alphaScale_curve/scale", 9);
    return rows;
}

// Used by platforms 0 and 1. Unlike awbV32Rows, limitRange holds pairs of u16 and the frame choice
// sits in hdrPara. lights sizes only lightSources; the other lists have fixed counts.
CalibRows awbV21Rows(int lights)
{
    CalibRows rows;
    const std::string a = "/wb_v21/autoPara";
    const std::string x = "/wb_v21/autoExtPara";
    for (const char *b : {"/lscBypassEnable", "/uvDetectionEnable", "/xyDetectionEnable", "/wpDiffBlkWeiEnable",
                          "/blkStatisticsEnable"})
        rows.push_back(row(a + b, "bool"));
    // Fixed to 1, because a derived bool depends on the parity of the path's hash and might be
    // off.
    rows.push_back(row(a + "/yuvDetectionEnable", "bool", 1, -1, "", "1"));
    rows.push_back(row(a + "/lsUsedForYuvDet", "string", 3));
    rows.push_back(row(a + "/downScaleMode", "enum", 1, -1, "AwbDownScale"));
    // The two AWB versions give number 0 different texts, MODE_ALL here and MODE_AL in awbV32Rows,
    // so each needs its own enum type.
    rows.push_back(row(a + "/blkMeasureMode", "enum", 1, -1, "AwbBlkMeasureV21"));
    rows.push_back(row(a + "/hdrPara/frameChoose", "u8"));
    rows.push_back(row(a + "/hdrPara/frameChooseMode", "enum", 1, -1, "AwbHdrFrameMode"));
    rows.push_back(row(a + "/mainWindow/mode", "enum", 1, -1, "AwbWindowMode"));
    // A derived window would hold values from 0.25 up to about 1000; this one stays within 0 to 1.
    rows.push_back(row(a + "/mainWindow/window", "f32", 4, 4, "", "[0,0,1,1]"));
    for (const char *l : {"maxR", "minR", "maxG", "minG", "maxB", "minB", "maxY", "minY"})
        rows.push_back(row(a + "/limitRange/" + l, "u16", 2));
    floats(rows, a + "/rgb2TcsPara/pseudoLuminanceWeight", 3);
    floats(rows, a + "/rgb2TcsPara/rotationMat", 9);
    floats(rows, a + "/rgb2RotationYuvMat", 16);
    // AwbDoorType maps 2 to two texts and the lookup from number to text answers the later, so the
    // rows use AMBIGUITY. A derived pick could land on the earlier text, which that lookup does
    // not return.
    const char *doors[] = {"\"CALIB_AWB_DOOR_TYPE_INDOOR\"", "\"CALIB_AWB_DOOR_TYPE_AMBIGUITY\"",
                           "\"CALIB_AWB_DOOR_TYPE_OUTDOOR\""};
    for (int i = 0; i < lights; ++i) {
        const std::string e = item(a + "/lightSources", i);
        rows.push_back(row(e + "/name", "string"));
        rows.push_back(row(e + "/doorType", "enum", 1, -1, "AwbDoorType", doors[i % 3]));
        floats(rows, e + "/standardGainValue", 4);
        floats(rows, e + "/uvRegion/u", 4);
        floats(rows, e + "/uvRegion/v", 4);
        floats(rows, e + "/xyRegion/normal", 4);
        floats(rows, e + "/xyRegion/big", 4);
        floats(rows, e + "/rtYuvRegion/thcurve_u", 6);
        // The key is spelled thcure_th, beside thcurve_u. Changing it would alter the JSON member
        // and, through the hash, its derived values.
        floats(rows, e + "/rtYuvRegion/thcure_th", 6);
        floats(rows, e + "/rtYuvRegion/lineVector", 6);
        rows.push_back(row(e + "/rtYuvRegion/disP1P2", "u8"));
        floats(rows, e + "/defaultDayGainLow", 4);
        floats(rows, e + "/defaultDayGainHigh", 4);
    }
    for (int k = 0; k < 7; ++k) {
        const std::string e = item(a + "/extraWpRange", k);
        rows.push_back(row(e + "/domain", "enum", 1, -1, "AwbDomain"));
        rows.push_back(row(e + "/mode", "enum", 1, -1, "AwbExtraMode"));
        rows.push_back(row(e + "/region", "s32", 4));
    }
    const std::string w = a + "/wpDiffLumaWeight";
    rows.push_back(row(w + "/enable", "bool"));
    floats(rows, w + "/wpDiffWeiEnableTh/wpDiffWeiNoTh", 1);
    rows.push_back(row(w + "/wpDiffWeiEnableTh/wpDiffWeiLvValueTh", "u32"));
    rows.push_back(row(w + "/wpDiffwei_y", "u8", 9));
    rows.push_back(row(w + "/perfectBin", "u8", 8));
    // Two sets of three ratios here against three sets of two in awbV32Rows. A nested path ends
    // like "wpDiffWeightLvSet/1/ratioSet/2/weight", and the builder counts ratioSet separately for
    // each set.
    for (int s = 0; s < 2; ++s) {
        const std::string set = item(w + "/wpDiffWeightLvSet", s);
        floats(rows, set + "/LvValue", 1);
        for (int r = 0; r < 3; ++r) {
            floats(rows, item(set + "/ratioSet", r) + "/ratioValue", 1);
            floats(rows, item(set + "/ratioSet", r) + "/weight", 9);
        }
    }
    // The 225 values rise by one from a start of at most 30000, so the last is at most 30224 and
    // fits u16.
    rows.push_back(row(a + "/wpDiffBlkWeight", "u16", 225));
    rows.push_back(row(x + "/wbGainClip/enable", "bool"));
    rows.push_back(row(x + "/wbGainDaylightClip/enable", "bool"));
    rows.push_back(row(x + "/lightSourceForFirstFrame", "string"));
    floats(rows, x + "/defaultNightGain", 4);
    floats(rows, x + "/chrAdpttAdj/targetGain", 4);
    for (int k = 0; k < 3; ++k) {
        const std::string e = item(x + "/singleColorProces/colorBlock", k);
        rows.push_back(row(e + "/index", "u16"));
        floats(rows, e + "/meanC", 1);
        floats(rows, e + "/meanH", 1);
    }
    for (int k = 0; k < 2; ++k) {
        const std::string e = item(x + "/singleColorProces/lsUsedForEstimation", k);
        rows.push_back(row(e + "/name", "string"));
        floats(rows, e + "/RGain", 1);
        floats(rows, e + "/BGain", 1);
    }
    floats(rows, x + "/singleColorProces/alpha", 1);
    floats(rows, x + "/lineRgBg", 3);
    floats(rows, x + "/lineRgProjCCT", 3);
    floats(rows, x + "/wbGainDaylightClip/outdoor_cct_min", 1);
    floats(rows, x + "/wbGainClip/cct", 7);
    floats(rows, x + "/wbGainClip/cri_bound_up", 7);
    floats(rows, x + "/wbGainClip/cri_bound_low", 7);
    return rows;
}

// Serves the default branch of calibPlatformRows. blockWeights sizes only wpDiffBlkWeight: 225 for
// platform 2 and 25 otherwise. The frame choice is under rawSelectPara, limitRange holds four
// floats per bound, and lights gain staWeight, dayGainLvThSet and weight.
CalibRows awbV32Rows(int lights, int blockWeights)
{
    CalibRows rows;
    const std::string a = "/wb_v32/autoPara";
    const std::string x = "/wb_v32/autoExtPara";
    // AwbRawSelect skips number 2, which does not matter to a derived value: it picks a text by
    // its position in the list. A remainder of 2 selects CALIB_AWB_INPUT_BAYERNR, whose number is
    // 3.
    rows.push_back(row(a + "/rawSelectPara/frameChooseMode", "enum", 1, -1, "AwbRawSelect"));
    rows.push_back(row(a + "/rawSelectPara/frameChoose", "u32"));
    rows.push_back(row(a + "/blc2ForAwb/enable", "bool"));
    for (const char *c : {"ISO", "R_Channel", "Gr_Channel", "Gb_Channel", "B_Channel"})
        floats(rows, a + "/blc2ForAwb/offset/" + c, 13);
    for (const char *b : {"/lscBypassEnable", "/uvDetectionEnable", "/xyDetectionEnable", "/blkStatisticsEnable",
                          "/wpDiffBlkWeiEnable"})
        rows.push_back(row(a + b, "bool"));
    rows.push_back(row(a + "/yuvDetectionEnable", "bool", 1, -1, "", "1"));
    rows.push_back(row(a + "/downScaleMode", "enum", 1, -1, "AwbDownScale"));
    rows.push_back(row(a + "/blkMeasureMode", "enum", 1, -1, "AwbBlkMeasureV32"));
    rows.push_back(row(a + "/mainWindow/mode", "enum", 1, -1, "AwbWindowMode"));
    rows.push_back(row(a + "/mainWindow/window", "f32", 4, 4, "", "[0,0,1,1]"));
    floats(rows, a + "/limitRange/lumaValue", 4);
    for (const char *l : {"maxR", "minR", "maxG", "minG", "maxB", "minB", "maxY", "minY"})
        floats(rows, a + "/limitRange/" + l, 4);
    floats(rows, a + "/rgb2TcsPara/pseudoLuminanceWeight", 3);
    floats(rows, a + "/rgb2TcsPara/rotationMat", 9);
    floats(rows, a + "/rgb2RotationYuvMat", 16);
    for (int k = 0; k < 7; ++k) {
        const std::string e = item(a + "/extraWpRange", k);
        rows.push_back(row(e + "/domain", "enum", 1, -1, "AwbDomain"));
        rows.push_back(row(e + "/mode", "enum", 1, -1, "AwbExtraMode"));
        rows.push_back(row(e + "/region", "s32", 4));
        // The pair of lumaValue and weight sits under the key weightInculde here, while the light
        // sources below keep the same pair under weight; the spelling is part of the path and so
        // of the derived values.
        floats(rows, e + "/weightInculde/lumaValue", 3);
        floats(rows, e + "/weightInculde/weight", 3);
    }
    const std::string w = a + "/wpDiffLumaWeight";
    rows.push_back(row(w + "/enable", "bool"));
    floats(rows, w + "/wpDiffWeiEnableTh/wpDiffWeiNoTh", 1);
    rows.push_back(row(w + "/wpDiffWeiEnableTh/wpDiffWeiLvValueTh", "u32"));
    rows.push_back(row(w + "/wpDiffwei_y", "u8", 9));
    rows.push_back(row(w + "/perfectBin", "u8", 8));
    for (int s = 0; s < 3; ++s) {
        const std::string set = item(w + "/wpDiffWeightLvSet", s);
        floats(rows, set + "/LvValue", 1);
        for (int r = 0; r < 2; ++r) {
            floats(rows, item(set + "/ratioSet", r) + "/ratioValue", 1);
            floats(rows, item(set + "/ratioSet", r) + "/weight", 9);
        }
    }
    rows.push_back(row(a + "/wpDiffBlkWeight", "u16", blockWeights));
    const char *doors[] = {"\"CALIB_AWB_DOOR_TYPE_INDOOR\"", "\"CALIB_AWB_DOOR_TYPE_AMBIGUITY\"",
                           "\"CALIB_AWB_DOOR_TYPE_OUTDOOR\""};
    for (int i = 0; i < lights; ++i) {
        const std::string e = item(a + "/lightSources", i);
        rows.push_back(row(e + "/name", "string"));
        rows.push_back(row(e + "/doorType", "enum", 1, -1, "AwbDoorType", doors[i % 3]));
        floats(rows, e + "/standardGainValue", 4);
        floats(rows, e + "/uvRegion/u", 4);
        floats(rows, e + "/uvRegion/v", 4);
        floats(rows, e + "/xyRegion/normal", 4);
        floats(rows, e + "/xyRegion/big", 4);
        floats(rows, e + "/rtYuvRegion/thcurve_u", 6);
        floats(rows, e + "/rtYuvRegion/thcure_th", 6);
        floats(rows, e + "/rtYuvRegion/lineVector", 6);
        rows.push_back(row(e + "/rtYuvRegion/disP1P2", "u8"));
        rows.push_back(row(e + "/staWeight", "u8", 16));
        rows.push_back(row(e + "/dayGainLvThSet", "u32", 2));
        floats(rows, e + "/defaultDayGainLow", 4);
        floats(rows, e + "/defaultDayGainHigh", 4);
        floats(rows, e + "/weight/lumaValue", 3);
        floats(rows, e + "/weight/weight", 3);
    }
    rows.push_back(row(a + "/earlierAwbAct/mode", "enum", 1, -1, "AwbEarlierMode"));
    // The index goes on xyRegion itself, so each item holds its own normal and big arrays, whereas
    // a light's xyRegion is a single group.
    for (int k = 0; k < 4; ++k) {
        rows.push_back(row(item(a + "/earlierAwbAct/xyRegion", k) + "/normal", "s32", 4));
        rows.push_back(row(item(a + "/earlierAwbAct/xyRegion", k) + "/big", "s32", 4));
    }
    rows.push_back(row(x + "/wbGainDaylightClip/enable", "bool"));
    floats(rows, x + "/wbGainDaylightClip/outdoor_cct_min", 1);
    rows.push_back(row(x + "/wbGainClip/enable", "bool"));
    for (const char *c : {"cct", "cri_bound_up", "cri_bound_low"})
        floats(rows, x + "/wbGainClip/" + c, 5);
    floats(rows, x + "/defaultNightGain", 4);
    rows.push_back(row(x + "/singleColorProces/enable", "bool"));
    for (int k = 0; k < 3; ++k) {
        const std::string e = item(x + "/singleColorProces/colorBlock", k);
        rows.push_back(row(e + "/index", "u16"));
        floats(rows, e + "/meanC", 1);
        floats(rows, e + "/meanH", 1);
    }
    for (int k = 0; k < 2; ++k) {
        const std::string e = item(x + "/singleColorProces/lsUsedForEstimation", k);
        rows.push_back(row(e + "/name", "string"));
        floats(rows, e + "/RGain", 1);
        floats(rows, e + "/BGain", 1);
    }
    floats(rows, x + "/singleColorProces/alpha", 1);
    floats(rows, x + "/lineRgBg", 3);
    floats(rows, x + "/lineRgProjCCT", 3);
    return rows;
}

// Each mode becomes one item in two lists, the calibration one under module and the tuning one
// under tuning, at the same index. With the defaults and 3 keys a mode has 1 + 13 * 3 + 13 * 2 =
// 66 rows, so 132 for lcg and hcg. An empty modes text yields no rows.
CalibRows noiseRows(const char *module, const char *tuning, const CalibRows &isoKeys, int calibIso,
                    const char *modes)
{
    CalibRows rows;
    std::vector<std::string> names;
    for (const std::string &m : segmentsOfCommaList(modes))
        names.push_back(m);
    const std::string setting = std::string(module) + "/CalibPara/Setting";
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string e = item(setting, int(i));
        // The mode is wrapped in quotes to make a JSON string, and it is stored in the calibration
        // item alone; the tuning item has only its index to match by.
        rows.push_back(row(e + "/Sensor_Mode", "string", 1, -1, "", "\"" + names[i] + "\""));
        for (int l = 0; l < calibIso; ++l)
            for (const CalibRow &k : isoKeys) {
                // The key row is a template: type, size and digit are kept and its path, which has
                // to start with a slash, is appended to the item's. A value set there would repeat
                // at every ISO step.
                CalibRow r = k;
                r.path = item(e + "/Calib_ISO", l) + k.path;
                rows.push_back(r);
            }
        const std::string t = item(std::string(tuning) + "/Setting", int(i));
        // Tuning stays at 13 steps even when calibIso asks for another number, so the two lists
        // can differ in length.
        for (int l = 0; l < 13; ++l) {
            floats(rows, item(t + "/Tuning_ISO", l) + "/iso", 1, 0);
            floats(rows, item(t + "/Tuning_ISO", l) + "/strength", 1);
        }
    }
    return rows;
}

// Empty pieces before a comma are kept and one at the end is dropped: "a,,b" gives "a", "" and
// "b", while "a," gives only "a". text must not be null.
std::vector<std::string> segmentsOfCommaList(const char *text)
{
    std::vector<std::string> out;
    std::string cur;
    for (const char *p = text; *p; ++p) {
        if (*p == ',') {
            out.push_back(cur);
            cur.clear();
        } else {
            cur += *p;
        }
    }
    if (!cur.empty())
        out.push_back(cur);
    return out;
}

// perIso puts every switch in debayer_auto as an array of 13. Otherwise the switches are single
// values directly under param, and ISO, strength and offset are arrays of 9 in the array group.
CalibRows debayerRows(bool perIso)
{
    CalibRows rows;
    const std::string p = "/debayer/param";
    rows.push_back(row(p + "/debayer_en", "bool"));
    rows.push_back(row(p + "/debayer_filter1", "s8", 5));
    rows.push_back(row(p + "/debayer_filter2", "s8", 5));
    const char *switches[] = {"gain_offset", "offset", "clip_en", "filter_g_en", "filter_c_en",
                              "thed0",       "thed1",  "dist_scale", "cnr_strength", "shift_num"};
    if (perIso) {
        const std::string a = p + "/debayer_auto";
        rows.push_back(row(a + "/ISO", "u32", 13));
        for (const char *s : switches)
            rows.push_back(row(a + "/debayer_" + s, "u8", 13));
        rows.push_back(row(a + "/debayer_sharp_strength", "u8", 13));
        rows.push_back(row(a + "/debayer_hf_offset", "u16", 13));
    } else {
        for (const char *s : switches)
            rows.push_back(row(p + "/debayer_" + s, "u8"));
        rows.push_back(row(p + "/array/ISO", "u32", 9));
        rows.push_back(row(p + "/array/sharp_strength", "u8", 9));
        rows.push_back(row(p + "/array/debayer_hf_offset", "u16", 9));
    }
    return rows;
}

// columns sets the length of all the GicData arrays together, which keeps them parallel to ISO.
// With 1 they turn into bare numbers. ISO is f32 here, while debayerRows uses u32.
CalibRows gicRows(int columns)
{
    CalibRows rows;
    const std::string g = "/agic_calib_v21/GicTuningPara";
    rows.push_back(row(g + "/enable", "bool"));
    rows.push_back(row(g + "/gr_ration", "u8"));
    for (const char *k : {"ISO", "min_busy_thre", "min_grad_thr1", "min_grad_thr2", "k_grad1", "k_grad2", "gb_thre",
                          "maxCorV", "maxCorVboth", "dark_thre", "dark_threHi", "k_grad1_dark", "k_grad2_dark",
                          "min_grad_thr_dark1", "min_grad_thr_dark2", "noiseCurve_0", "noiseCurve_1", "NoiseScale",
                          "NoiseBase", "globalStrength", "diff_clip"})
        floats(rows, g + "/GicData/" + k, columns);
    return rows;
}

// The f64 digits 4 and 6 reach only the UI attribute; the values still step by 0.25, so
// coefficient may read 3, 3.25, 3.5, 3.75.
CalibRows ldchRows()
{
    const std::string p = "/aldch/param";
    return {row(p + "/meshfile", "string"), row(p + "/correct_level", "u8"), row(p + "/correct_level_max", "u16"),
            row(p + "/light_center", "f64", 2, 4), row(p + "/coefficient", "f64", 4, 6)};
}

namespace {

// Key paths are relative, to be appended to a Calib_ISO item by noiseRows. iso has digit 0, so it
// derives a whole number from 1 to 4000.
CalibRows noiseKeys(const std::vector<std::pair<const char *, int>> &arrays, const char *arrayType = "s32")
{
    CalibRows keys{row("/iso", "f32", 1, 0)};
    for (const auto &a : arrays)
        keys.push_back(row(a.first, arrayType, a.second));
    return keys;
}

// curve and ci are parameters because the ynr modules name these keys differently; sigmaPoints
// adds two arrays of equal length, which only platform 1 asks for.
CalibRows ynrKeys(const char *curve, const std::vector<const char *> &ci, bool sigmaPoints)
{
    CalibRows keys{row("/iso", "f32", 1, 0), row(curve, "f32", 5, 6)};
    for (const char *c : ci)
        keys.push_back(row(c, "f32", 1, 3));
    if (sigmaPoints) {
        keys.push_back(row("/lumaPoint", "s16", 17));
        keys.push_back(row("/sigma", "f32", 17, 3));
    }
    return keys;
}

} // namespace

// Rows common to all platforms come first, then the branch for the platform. Anything other than 0
// and 1 falls to default, where platform 3 goes without gicRows and a bayer2dnr module.
CalibRows calibPlatformRows(int platform)
{
    CalibRows rows = blcRows(platform);
    rows += lscRows(platform);
    rows += ldchRows();
    rows.push_back(row("/adpcc_calib/DpccTuningPara/Expert_Mode/SetEnable/ISO", "u32", 13));
    const CalibRows bayernr = noiseKeys({{"/sigma", 16}, {"/lumapoint", 16}});
    const CalibRows bayertnr = noiseKeys(
        {{"/sigma", 16}, {"/lumapoint", 16}, {"/lumapoint2", 16}, {"/hi_sigma", 16}, {"/lo_sigma", 16}});
    switch (platform) {
    case 0:
        rows += awbV21Rows();
        rows += ccmRows("/ccm_calib");
        rows += noiseRows("/bayernr_v2", "/bayernr_v2/Bayernr2D", bayernr);
        rows += gicRows();
        rows += noiseRows("/ynr_v2", "/ynr_v2/TuningPara", ynrKeys("/sigma_curve", {"/ynr_ci_l", "/ynr_ci_h"}, false));
        rows += debayerRows(true);
        // The enum name has to match an entry in the enum list given to the document, or the value
        // becomes "none".
        rows.push_back(row("/agamma_calib/GammaTuningPara/Gamma_out_segnum", "enum", 1, -1, "GammaSegnum"));
        rows.push_back(row("/agamma_calib/GammaTuningPara/Gamma_curve", "u16", 45));
        break;
    case 1:
        rows += awbV21Rows();
        rows += ccmRows("/ccm_calib");
        rows += noiseRows("/bayertnr_v2", "/bayertnr_v2/TuningPara", bayertnr);
        rows += noiseRows("/bayer2dnr_v2", "/bayer2dnr_v2/TuningPara", bayertnr);
        rows += gicRows();
        rows += noiseRows("/ynr_v3", "/ynr_v3/TuningPara", ynrKeys("/sigma_curve", {"/ynr_lci", "/ynr_hci"}, true));
        // This joins the CalibPara group that noiseRows has already opened, since the builder
        // merges nodes by name.
        rows.push_back(row("/ynr_v3/CalibPara/sigma_use_point", "bool"));
        rows += debayerRows(false);
        rows.push_back(row("/agamma_calib_V30/GammaTuningPara/Gamma_curve", "u16", 49));
        break;
    default:
        rows += awbV32Rows(3, platform == 2 ? 225 : 25);
        rows += ccmRows("/ccm_calib_v2");
        if (platform == 4) {
            rows += noiseRows("/bayertnr_v30", "/bayertnr_v30/TuningPara",
                              noiseKeys({{"/bayertnr_tnr_luma2sigma_idx", 20},
                                         {"/bayertnr_tnr_luma2sigma_val", 20},
                                         {"/bayertnr_spnr_luma2sigma_idx", 16},
                                         {"/bayertnr_spnr_curluma2sigma_val", 16},
                                         {"/bayertnr_spnr_preluma2sigma_val", 16}}));
            rows += noiseRows("/ynr_v24", "/ynr_v24/TuningPara",
                              ynrKeys("/sw_ynr_luma2sigma_curve", {"/ynr_lci"}, false));
        } else {
            rows += noiseRows("/bayertnr_v23", "/bayertnr_v23/TuningPara", bayertnr);
            rows += noiseRows("/ynr_v22", "/ynr_v22/TuningPara",
                              ynrKeys("/sigma_curve", {"/ynr_lci", "/ynr_hci"}, false));
        }
        if (platform == 2) {
            rows += noiseRows("/bayer2dnr_v23", "/bayer2dnr_v23/TuningPara", bayernr);
            // Blc_Ref is a list of 13 beside Setting in the same CalibPara group. Size 1 makes
            // each key a single number.
            for (int l = 0; l < 13; ++l)
                for (const char *k : {"/iso", "/Reference_r", "/Reference_gr", "/Reference_gb", "/Reference_b"})
                    floats(rows, item("/bayer2dnr_v23/CalibPara/Blc_Ref", l) + k, 1);
            rows += gicRows();
        }
        rows.push_back(row("/agamma_calib_v11/GammaTuningPara/Gamma_curve", "u16", 49));
        break;
    }
    return rows;
}

} // namespace iqtest

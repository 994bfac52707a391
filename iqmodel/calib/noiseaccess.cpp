// Noise calibration per sensor mode: Bayer NR/TNR, GIC and YNR records.
#include "calib/calibaccess_p.h"
#include "calib/evalpoly.h"

#include <QDebug>

#include <algorithm>

using namespace iqcalib;

namespace {

// One per-sensor-mode module: its Setting array, its tuning Setting array
// (Tuning_ISO normalised after a write) and how Calib_ISO is resized.
struct NoiseModule
{
    // Path of the list whose items each carry a Calib_ISO list; the sensor mode decides which item
    // is used.
    const char *setting;
    // Indexed with the entry number found in the setting list, so the two lists have to keep their
    // sensor modes in the same order.
    const char *tuning;
    CalibIsoResize resize;
};

// The tuning list of this module lies under Bayernr2D, not under TuningPara as in the other
// modules.
const NoiseModule kBayernrV2{"/bayernr_v2/CalibPara/Setting", "/bayernr_v2/Bayernr2D/Setting", {1, false}};
const NoiseModule kBayertnrV2{"/bayertnr_v2/CalibPara/Setting", "/bayertnr_v2/TuningPara/Setting", {1, false}};
const NoiseModule kBayertnrV23{"/bayertnr_v23/CalibPara/Setting", "/bayertnr_v23/TuningPara/Setting", {1, false}};
const NoiseModule kBayer2dnrV2{"/bayer2dnr_v2/CalibPara/Setting", "/bayer2dnr_v2/TuningPara/Setting", {1, false}};
const NoiseModule kBayer2dnrV23{"/bayer2dnr_v23/CalibPara/Setting", "/bayer2dnr_v23/TuningPara/Setting", {1, false}};
const NoiseModule kBayertnrV30{"/bayertnr_v30/CalibPara/Setting", "/bayertnr_v30/TuningPara/Setting", {1, false}};
// The resize values differ by module: ynr_v2 has 13 and false, ynr_v3 has 13 and true, the rest 1
// and false. Check them when a line is copied for a new module.
const NoiseModule kYnrV2{"/ynr_v2/CalibPara/Setting", "/ynr_v2/TuningPara/Setting", {13, false}};
const NoiseModule kYnrV3{"/ynr_v3/CalibPara/Setting", "/ynr_v3/TuningPara/Setting", {13, true}};
const NoiseModule kYnrV22{"/ynr_v22/CalibPara/Setting", "/ynr_v22/TuningPara/Setting", {1, false}};
const NoiseModule kYnrV24{"/ynr_v24/CalibPara/Setting", "/ynr_v24/TuningPara/Setting", {1, false}};

using IK = IsoKeyKind;

// Each row names a key below a Calib_ISO item, its kind, its element count and a function giving
// the address of the data for ISO level l. That address is a void pointer, so the compiler cannot
// check the row: kind and count must agree with the member. The /sigma row at level 2, for
// example, yields the 16 values of sigma[2].
const IsoKey<BayernrCalibData> kBayernrKeys[] = {
    {"/iso", IK::FloatValue, 1, [](BayernrCalibData &r, int l) -> void * { return &r.iso[l]; }},
    {"/sigma", IK::IntArray, 16, [](BayernrCalibData &r, int l) -> void * { return r.sigma[l]; }},
    {"/lumapoint", IK::IntArray, 16, [](BayernrCalibData &r, int) -> void * { return r.lumapoint; }},
};

// lumapoint belongs to the record as a whole, so its functions ignore the level and each item is
// written with the same 16 points. Both /lumapoint and /lumapoint2 are served from that one array.
const IsoKey<BayertnrCalibData> kBayertnrKeys[] = {
    {"/iso", IK::FloatValue, 1, [](BayertnrCalibData &r, int l) -> void * { return &r.iso[l]; }},
    {"/sigma", IK::IntArray, 16, [](BayertnrCalibData &r, int l) -> void * { return r.sigma[l]; }},
    {"/lumapoint", IK::IntArray, 16, [](BayertnrCalibData &r, int) -> void * { return r.lumapoint; }},
    {"/lumapoint2", IK::IntArray, 16, [](BayertnrCalibData &r, int) -> void * { return r.lumapoint; }},
    {"/hi_sigma", IK::IntArray, 16, [](BayertnrCalibData &r, int l) -> void * { return r.hi_sigma[l]; }},
    {"/lo_sigma", IK::IntArray, 16, [](BayertnrCalibData &r, int l) -> void * { return r.lo_sigma[l]; }},
};

// Uses the Bayer TNR record but leaves out lumapoint2, hi_sigma and lo_sigma, so those members
// play no part in a bayer2dnr write.
const IsoKey<BayertnrCalibData> kBayer2dnrKeys[] = {
    {"/iso", IK::FloatValue, 1, [](BayertnrCalibData &r, int l) -> void * { return &r.iso[l]; }},
    {"/sigma", IK::IntArray, 16, [](BayertnrCalibData &r, int l) -> void * { return r.sigma[l]; }},
    {"/lumapoint", IK::IntArray, 16, [](BayertnrCalibData &r, int) -> void * { return r.lumapoint; }},
};

using V30 = BayertnrV30CalibData;
// Here the record has one struct per ISO level, so the luma positions are separate for each level
// too. The tnr arrays hold 20 points and the spnr arrays 16.
const IsoKey<V30> kBayertnrV30Keys[] = {
    {"/iso", IK::FloatValue, 1, [](V30 &r, int l) -> void * { return &r.entries[l].iso; }},
    {"/bayertnr_tnr_luma2sigma_idx", IK::IntArray, 20,
     [](V30 &r, int l) -> void * { return r.entries[l].tnr_luma2sigma_idx; }},
    {"/bayertnr_tnr_luma2sigma_val", IK::IntArray, 20,
     [](V30 &r, int l) -> void * { return r.entries[l].tnr_luma2sigma_val; }},
    {"/bayertnr_spnr_luma2sigma_idx", IK::IntArray, 16,
     [](V30 &r, int l) -> void * { return r.entries[l].spnr_luma2sigma_idx; }},
    {"/bayertnr_spnr_curluma2sigma_val", IK::IntArray, 16,
     [](V30 &r, int l) -> void * { return r.entries[l].spnr_curluma2sigma_val; }},
    {"/bayertnr_spnr_preluma2sigma_val", IK::IntArray, 16,
     [](V30 &r, int l) -> void * { return r.entries[l].spnr_preluma2sigma_val; }},
};

// These four functions are shared by the YNR key tables, which differ in the key names but address
// the same record members.
void *ynrIso(YnrCalibData &r, int l) { return &r.iso[l]; }
void *ynrCurve(YnrCalibData &r, int l) { return r.sigma_curve[l]; }
// The first index of ci selects the low (0) or high (1) value, the second the ISO level.
void *ynrLowCi(YnrCalibData &r, int l) { return &r.ci[0][l]; }
void *ynrHighCi(YnrCalibData &r, int l) { return &r.ci[1][l]; }

const IsoKey<YnrCalibData> kYnrV2Keys[] = {
    {"/iso", IK::FloatValue, 1, ynrIso},
    {"/sigma_curve", IK::FloatArray, 5, ynrCurve},
    {"/ynr_ci_l", IK::FloatValue, 1, ynrLowCi},
    {"/ynr_ci_h", IK::FloatValue, 1, ynrHighCi},
};
// Also used for ynr_v22, so a change to a key here affects both modules.
const IsoKey<YnrCalibData> kYnrV3Keys[] = {
    {"/iso", IK::FloatValue, 1, ynrIso},
    {"/sigma_curve", IK::FloatArray, 5, ynrCurve},
    {"/ynr_lci", IK::FloatValue, 1, ynrLowCi},
    {"/ynr_hci", IK::FloatValue, 1, ynrHighCi},
};
// There is no key for the high value, so ci[1] is neither written nor filled for this module.
const IsoKey<YnrCalibData> kYnrV24Keys[] = {
    {"/iso", IK::FloatValue, 1, ynrIso},
    {"/sw_ynr_luma2sigma_curve", IK::FloatArray, 5, ynrCurve},
    {"/ynr_lci", IK::FloatValue, 1, ynrLowCi},
};

// Chooses the entry, resizes Calib_ISO, writes the keys and normalises the
// tuning entry's Tuning_ISO. afterKeys runs between the last two steps.
template <typename Record, int N>
bool writeNoise(IQGroupFilter &doc, const NoiseModule &module, const Record &record, const QString &sensorMode,
                const IsoKey<Record> (&keys)[N], const std::function<void(const QString &calibIso)> &afterKeys = {})
{
    // The number of keys, N, is deduced from the table, so a row added to a table is picked up
    // without touching this function.
    const QString setting = QLatin1String(module.setting);
    // Has to come before the key writes, since it selects the entry and brings its Calib_ISO list
    // to the size they rely on.
    const int entry = prepareCalibIso(doc, setting, sensorMode, module.resize);
    // A negative index means no entry could be chosen; this is the one case that returns false. No
    // key is written and the tuning list is left alone.
    if (entry < 0)
        return false;
    const QString calibIso = itemPath(setting, entry, "/Calib_ISO");
    writeIsoKeys(doc, calibIso, record, keys, N);
    // An empty std::function tests false, so modules that pass no callback skip this step.
    if (afterKeys)
        afterKeys(calibIso);
    doc.NormalizeTuningIso(itemPath(QLatin1String(module.tuning), entry, "/Tuning_ISO"));
    // Tells that an entry was chosen and processed; what the individual key writes returned is not
    // part of the result.
    return true;
}

// Reading counterpart of writeNoise with the same key tables, but it only looks an entry up and
// never resizes or normalises. It returns nothing, so a caller cannot tell a miss from a hit
// except by the record, which then keeps its previous values.
template <typename Record, int N>
void readNoise(IQGroupFilter &doc, const NoiseModule &module, Record &record, const QString &sensorMode,
               const IsoKey<Record> (&keys)[N])
{
    const QString setting = QLatin1String(module.setting);
    const int entry = chooseSettingEntry(doc, setting, sensorMode);
    if (entry < 0)
        return;
    const QString calibIso = readableCalibIso(doc, setting, entry);
    // An empty path stands for a Calib_ISO list that cannot be read; the record is then left as it
    // is.
    if (!calibIso.isEmpty())
        readIsoKeys(doc, calibIso, record, keys, N);
}

constexpr int kSigmaPoints = 17;

// The ynr_v3 sigma points of every Calib_ISO entry from its curve.
void writeYnrV3SigmaPoints(IQGroupFilter &doc, const QString &calibIso, const YnrCalibData &record)
{
    // Each ISO level is handled on its own, as both its stored points and its curve may differ
    // from those of the others.
    for (int k = 0; k < kCalibIsoCount; ++k) {
        int16_t points[kSigmaPoints];
        // Default positions, used unless the document supplies its own: 0, 64, 128 and so on up to
        // 64 * 16 = 1024.
        for (int p = 0; p < kSigmaPoints; ++p)
            points[p] = int16_t(64 * p);
        if (const IQElement *luma = doc.GetElement(itemPath(calibIso, k, "/lumaPoint"))) {
            const QVector<int> list = luma->intArray();
            // A sum of 0 marks the list as not set, which covers both an empty list and one full
            // of zeros; the defaults then stay. The wide type keeps the sum from overflowing.
            qint64 sum = 0;
            for (int v : list)
                sum += v;
            if (sum != 0) {
                // Longer lists are cut to 17 points.
                const int n = std::min(int(list.size()), kSigmaPoints);
                for (int m = 0; m < n; ++m)
                    points[m] = int16_t(list.at(m));
                // Short lists are filled up with 1024, the last default position. A stored list of
                // 0, 64, 128, 256 keeps these four and gets 13 times 1024 behind them.
                for (int m = n; m < kSigmaPoints; ++m)
                    points[m] = 1024;
            }
        }
        float sigma[kSigmaPoints];
        for (int p = 0; p < kSigmaPoints; ++p) {
            // The curve is evaluated at four times the point, so the defaults cover 0 to 4096.
            // Coefficients run from the highest power to the constant: with 0, 0, 0, 0.5, 3 the
            // point 64 gives x = 256 and s = 0.5 * 256 + 3 = 131.
            const float s = eval_poly4f(4.0f * float(points[p]), record.sigma_curve[k]);
            // The polynomial can dip below zero, which a sigma must not, so negative results
            // become 0.
            sigma[p] = s < 0.0f ? 0.0f : s;
        }
        doc.WriteFloatArrayToJsonIQ(itemPath(calibIso, k, "/sigma"), sigma, kSigmaPoints);
        // The positions are written back along with sigma, so that both lists have 17 entries and
        // entry p of one belongs to entry p of the other, even where defaults or padding were
        // used.
        doc.WriteIntArrayToJsonIQ(itemPath(calibIso, k, "/lumaPoint"), points, kSigmaPoints);
    }
}

// ISO and the two noise curves are left out because the GIC reader and writer treat them
// separately. Both functions loop over these keys with a literal 18, which must follow any change
// in length.
const char *const kGicTuningKeys[] = {
    "/min_busy_thre", "/min_grad_thr1",     "/min_grad_thr2",      "/k_grad1",    "/k_grad2",   "/gb_thre",
    "/maxCorV",       "/maxCorVboth",       "/dark_thre",          "/dark_threHi", "/k_grad1_dark",
    "/k_grad2_dark",  "/min_grad_thr_dark1", "/min_grad_thr_dark2", "/NoiseScale", "/NoiseBase",
    "/globalStrength", "/diff_clip",
};

// The record member of a GicData key, in the order of kGicTuningKeys.
float *gicTuningMember(GicCalibData &d, int k)
{
    // The local array holds pointers into d, so the returned one stays valid after the function
    // ends, for as long as the record lives.
    float *members[] = {d.min_busy_thre, d.min_grad_thr1, d.min_grad_thr2, d.k_grad1, d.k_grad2,
                        d.gb_thre, d.maxCorV, d.maxCorVboth, d.dark_thre, d.dark_threHi,
                        d.k_grad1_dark, d.k_grad2_dark, d.min_grad_thr_dark1, d.min_grad_thr_dark2,
                        d.NoiseScale, d.NoiseBase, d.globalStrength, d.diff_clip};
    // There is no range check: k must lie between 0 and 17.
    return members[k];
}

const QString kGicData = QStringLiteral("/agic_calib_v21/GicTuningPara/GicData");

// Column count of GicData: the ISO element's size when it is an array, else 0;
// -1 without the element.
int gicColumns(const IQGroupFilter &doc)
{
    const IQElement *iso = doc.GetElement(kGicData + QLatin1String("/ISO"));
    if (!iso)
        return -1;
    // Multiplying both dimensions makes the orientation irrelevant: 1 by 13 and 13 by 1 both give
    // 13 columns.
    return iso->jsonAttr.isArray() ? iso->jsonAttr.size(0) * iso->jsonAttr.size(1) : 0;
}

} // namespace

// ---------------------------------------------------------------- Bayer NR / TNR

bool IQGroupFilter::WriteBayernrV2CalibToJsonIQ(const BayernrCalibData &data, QString sensorMode)
{
    return writeNoise(*this, kBayernrV2, data, sensorMode, kBayernrKeys);
}

void IQGroupFilter::ReadBayernrV2CalibFromJsonIQ(BayernrCalibData &data, QString sensorMode)
{
    readNoise(*this, kBayernrV2, data, sensorMode, kBayernrKeys);
}

bool IQGroupFilter::WriteBayertnrV2CalibToJsonIQ(const BayertnrCalibData &data, QString sensorMode)
{
    return writeNoise(*this, kBayertnrV2, data, sensorMode, kBayertnrKeys);
}

void IQGroupFilter::ReadBayertnrV2CalibFromJsonIQ(BayertnrCalibData &data, QString sensorMode)
{
    readNoise(*this, kBayertnrV2, data, sensorMode, kBayertnrKeys);
}

bool IQGroupFilter::WriteBayertnrV23CalibToJsonIQ(const BayertnrCalibData &data, QString sensorMode)
{
    return writeNoise(*this, kBayertnrV23, data, sensorMode, kBayertnrKeys);
}

void IQGroupFilter::ReadBayertnrV23CalibFromJsonIQ(BayertnrCalibData &data, QString sensorMode)
{
    readNoise(*this, kBayertnrV23, data, sensorMode, kBayertnrKeys);
}

bool IQGroupFilter::WriteBayer2dnrV2CalibToJsonIQ(const BayertnrCalibData &data, QString sensorMode)
{
    return writeNoise(*this, kBayer2dnrV2, data, sensorMode, kBayer2dnrKeys);
}

bool IQGroupFilter::WriteBayer2dnrV23CalibToJsonIQ(const BayertnrCalibData &data, QString sensorMode)
{
    // Checked here as well because the Blc_Ref part below runs even when writeNoise fails. Without
    // the Setting array nothing at all is written.
    if (!GetGroupArray(QLatin1String(kBayer2dnrV23.setting)))
        return false;
    // The result is kept instead of returned at once, so a sensor mode without an entry does not
    // prevent the reference values from being written.
    const bool written = writeNoise(*this, kBayer2dnrV23, data, sensorMode, kBayer2dnrKeys);
    // The black-level reference is not per sensor mode: written in any case.
    const QString blcRef = QStringLiteral("/bayer2dnr_v23/CalibPara/Blc_Ref");
    // Precedes the loop, which addresses items 0 to 12 of this list.
    NormalizeTuningIso(blcRef);
    for (int l = 0; l < kCalibIsoCount; ++l) {
        const BlcRefEntry &e = data.blc_ref[l];
        WriteFloatValueToJsonIQ(itemPath(blcRef, l, "/iso"), &e.iso);
        WriteFloatValueToJsonIQ(itemPath(blcRef, l, "/Reference_r"), &e.r);
        WriteFloatValueToJsonIQ(itemPath(blcRef, l, "/Reference_gr"), &e.gr);
        WriteFloatValueToJsonIQ(itemPath(blcRef, l, "/Reference_gb"), &e.gb);
        WriteFloatValueToJsonIQ(itemPath(blcRef, l, "/Reference_b"), &e.b);
    }
    // Reports the sensor-mode part only; the outcome of the Blc_Ref writes is not included.
    return written;
}

void IQGroupFilter::ReadBayertnrV30CalibFromJsonIQ(BayertnrV30CalibData &data, QString sensorMode)
{
    readNoise(*this, kBayertnrV30, data, sensorMode, kBayertnrV30Keys);
}

bool IQGroupFilter::WriteBayertnrV30CalibToJsonIQ(const BayertnrV30CalibData &data, QString sensorMode)
{
    return writeNoise(*this, kBayertnrV30, data, sensorMode, kBayertnrV30Keys);
}

// ---------------------------------------------------------------- GIC

bool IQGroupFilter::WriteGicCalibToJsonIQ(const GicCalibData &data)
{
    // The column count must be taken before any write, because writing ISO below changes the very
    // element it is measured on.
    const int n = gicColumns(*this);
    if (n < 0)
        return false;
    // gicTuningMember takes a non-const record since the reader fills members through it.
    GicCalibData &d = const_cast<GicCalibData &>(data); // only read
    // With 13 columns already present, the tuning arrays in the document are kept and only ISO and
    // the noise curves change. With another count, all 18 arrays are rewritten from data to match
    // the new length, so the caller must have filled the tuning members too, not just the
    // calibration.
    if (n != kCalibIsoCount)
        for (int k = 0; k < 18; ++k)
            WriteFloatArrayToJsonIQExpand(kGicData + QLatin1String(kGicTuningKeys[k]), gicTuningMember(d, k),
                                          kCalibIsoCount);
    WriteFloatArrayToJsonIQExpand(kGicData + QLatin1String("/ISO"), data.ISO, kCalibIsoCount);
    WriteFloatArrayToJsonIQExpand(kGicData + QLatin1String("/noiseCurve_0"), data.noiseCurve_0, kCalibIsoCount);
    WriteFloatArrayToJsonIQExpand(kGicData + QLatin1String("/noiseCurve_1"), data.noiseCurve_1, kCalibIsoCount);
    return true;
}

void IQGroupFilter::ReadGicCalibFromJsonIQ(GicCalibData &data)
{
    const int n = gicColumns(*this);
    if (n < 0)
        return;
    // ISO and the noise curves are taken only from a document that already has 13 columns. With 9
    // columns, the tuning arrays deliver up to 9 values each, while these three members keep what
    // the caller had.
    if (n == kCalibIsoCount) {
        ReadFloatArrayFromJsonIQ(kGicData + QLatin1String("/ISO"), data.ISO, kCalibIsoCount);
        ReadFloatArrayFromJsonIQ(kGicData + QLatin1String("/noiseCurve_0"), data.noiseCurve_0, kCalibIsoCount);
        ReadFloatArrayFromJsonIQ(kGicData + QLatin1String("/noiseCurve_1"), data.noiseCurve_1, kCalibIsoCount);
    }
    // Never asks for more values than the record arrays are meant to hold, however wide the
    // document is. If ISO is not an array, the count is 0.
    const int count = std::min(n, kCalibIsoCount);
    for (int k = 0; k < 18; ++k)
        ReadFloatArrayFromJsonIQ(kGicData + QLatin1String(kGicTuningKeys[k]), gicTuningMember(data, k), count);
}

// ---------------------------------------------------------------- YNR

bool IQGroupFilter::WriteYnrV2CalibToJsonIQ(const YnrCalibData &data, QString sensorMode)
{
    return writeNoise(*this, kYnrV2, data, sensorMode, kYnrV2Keys);
}

void IQGroupFilter::ReadYnrV2CalibFromJsonIQ(YnrCalibData &data, QString sensorMode)
{
    readNoise(*this, kYnrV2, data, sensorMode, kYnrV2Keys);
}

bool IQGroupFilter::WriteYnrV3CalibToJsonIQ(const YnrCalibData &data, QString sensorMode)
{
    // Only the presence of sigma_use_point matters here; its value is not read.
    const bool sigmaPoints = GetObject(QStringLiteral("/ynr_v3/CalibPara/sigma_use_point")) != nullptr;
    // The lambda captures by reference, which is fine because writeNoise calls it before
    // returning. It runs after sigma_curve is written and before the tuning list is normalised,
    // and not at all if no entry was found.
    return writeNoise(*this, kYnrV3, data, sensorMode, kYnrV3Keys, [&](const QString &calibIso) {
        if (sigmaPoints)
            writeYnrV3SigmaPoints(*this, calibIso, data);
    });
}

void IQGroupFilter::ReadYnrV3CalibFromJsonIQ(YnrCalibData &data, QString sensorMode)
{
    readNoise(*this, kYnrV3, data, sensorMode, kYnrV3Keys);
}

bool IQGroupFilter::WriteYnrV22CalibToJsonIQ(const YnrCalibData &data, QString sensorMode)
{
    // Shares the key table of ynr_v3 but passes no callback, so sigma and lumaPoint are not
    // derived from the curve for this module.
    return writeNoise(*this, kYnrV22, data, sensorMode, kYnrV3Keys);
}

void IQGroupFilter::ReadYnrV22CalibFromJsonIQ(YnrCalibData &data, QString sensorMode)
{
    readNoise(*this, kYnrV22, data, sensorMode, kYnrV3Keys);
}

bool IQGroupFilter::WriteYnrV24CalibToJsonIQ(const YnrCalibData &data, QString sensorMode)
{
    return writeNoise(*this, kYnrV24, data, sensorMode, kYnrV24Keys);
}

void IQGroupFilter::ReadYnrV24CalibFromJsonIQ(YnrCalibData &data, QString sensorMode)
{
    readNoise(*this, kYnrV24, data, sensorMode, kYnrV24Keys);
}

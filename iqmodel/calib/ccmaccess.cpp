// Colour-matrix readers and writers, the DPCC, debayer, gamma and GIC tuning
// readers of the simulator configuration, and the LDCH writer.
#include "calib/calibaccess_p.h"

#include <QDebug>

#include <algorithm>
#include <cstring>

using namespace iqcalib;

namespace {

// The CCM tree of one version under its root.
struct CcmPaths
{
    // Both versions share every key below their root apart from the two paths held here, so
    // readCcm takes those from this struct and spells out the others itself.
    const char *root;
    // This path and the next are appended straight to root, so each must begin with a slash.
    const char *lowBoundPosBit;
    const char *yAlphaCurve;
};
// Version 1 keeps the two keys directly under lumaCCM; version 2 nests them in y_alp_sym and drops
// the "low_" from the bit key. Both end up in the same record members.
const CcmPaths kCcmV1{"/ccm_calib", "/lumaCCM/low_bound_pos_bit", "/lumaCCM/y_alpha_curve"};
const CcmPaths kCcmV2{"/ccm_calib_v2", "/lumaCCM/y_alp_sym/bound_pos_bit", "/lumaCCM/y_alp_sym/y_alpha_curve"};

// The record keeps its switches as bytes while the document read needs a bool, so the value passes
// through a local one. When the read fails, the member keeps what the caller put there, which lets
// a record be filled with defaults first.
void readBoolByte(IQGroupFilter &doc, const QString &path, uint8_t *member)
{
    bool value = *member != 0;
    if (doc.ReadBoolValueFromJsonIQ(path, &value))
        *member = value ? 1 : 0;
}

// Fills the record for either version from the paths it is given. The results of the scalar and
// matrix reads are not looked at, so this function reports nothing about absent keys.
void readCcm(IQGroupFilter &doc, const CcmPaths &paths, CcmCalibData *data)
{
    const QString root = QLatin1String(paths.root);
    // Set before the first read: it tells that a reader ran over the record, not that the document
    // delivered anything.
    data->valid = 1;
    readBoolByte(doc, root + QLatin1String("/control/enable"), &data->enable);
    readBoolByte(doc, root + QLatin1String("/TuningPara/damp_enable"), &data->damp_enable);

    const QString illuminants = root + QLatin1String("/TuningPara/aCcmCof");
    // The cap keeps the loop below kCcmMaxIlluminants; list entries past it are not read. The
    // stored count is the capped one, so it matches the entries that were visited.
    const int nIll = std::min(itemCount(doc, illuminants), kCcmMaxIlluminants);
    data->illuminantCount = uint32_t(nIll);
    for (int i = 0; i < nIll; ++i)
        doc.ReadCcmIlluminantFromJsonIQ(itemPath(illuminants, i), &data->illuminants[i]);

    const QString matrices = root + QLatin1String("/TuningPara/matrixAll");
    const int nMat = std::min(itemCount(doc, matrices), kCcmMaxMatrices);
    // As with the illuminants, slots from matrixCount on are not cleared and may hold data of an
    // earlier read. Users of the record must stop at the count.
    data->matrixCount = uint32_t(nMat);
    for (int j = 0; j < nMat; ++j)
        doc.ReadCcmMatrixFromJsonIQ(itemPath(matrices, j), &data->matrices[j]);

    doc.ReadFloatArrayFromJsonIQ(root + QLatin1String("/lumaCCM/rgb2y_para"), data->rgb2y_para, 3);
    doc.ReadFloatValueFromJsonIQ(root + QLatin1String(paths.lowBoundPosBit), &data->low_bound_pos_bit);
    doc.ReadFloatArrayFromJsonIQ(root + QLatin1String(paths.yAlphaCurve), data->y_alpha_curve, 17);
    doc.ReadFloatArrayFromJsonIQ(root + QLatin1String("/lumaCCM/gain_alphaScale_curve/gain"), data->gain, 9);
    // The curve's length is taken from what the scale read returns; the gain read just above does
    // not influence it.
    data->alphaScaleCount =
        doc.ReadFloatArrayFromJsonIQ(root + QLatin1String("/lumaCCM/gain_alphaScale_curve/scale"), data->scale, 9);
}

// Gives rewriteList the new length and a callback that fills item j from matrices[j]. The keys are
// the ones ReadCcmMatrixFromJsonIQ reads, so a key added on one side has to be added on the other.
void writeMatrices(IQGroupFilter &doc, const QString &list, const QVector<CcmMatrixEntry> &matrices)
{
    rewriteList(doc, list, int(matrices.size()), [&](const QString &item, int j) {
        const CcmMatrixEntry &m = matrices.at(j);
        doc.WriteStringValueToJsonIQ(item + QLatin1String("/name"), recordText(m.name));
        doc.WriteStringValueToJsonIQ(item + QLatin1String("/illumination"), recordText(m.illumination));
        doc.WriteFloatValueToJsonIQ(item + QLatin1String("/saturation"), &m.saturation);
        doc.WriteFloatArrayToJsonIQ(item + QLatin1String("/ccMatrix"), m.ccMatrix, 9);
        doc.WriteFloatArrayToJsonIQ(item + QLatin1String("/ccOffsets"), m.ccOffsets, 3);
        // The callback returns true whatever the single writes reported, so a key that could not
        // be written does not show in its result.
        return true;
    });
}

// Copies the light source's AWB gain to its first namesake among the lens
// shading light sources.
void copyAwbGainToLsc(IQGroupFilter &doc, const QString &name, const float *awbGain)
{
    // The path is fixed to lsc_v2, whichever CCM version the illuminants are written to.
    const QString list = QStringLiteral("/lsc_v2/alscCoef/illAll");
    const int n = itemCount(doc, list);
    for (int i = 0; i < n; ++i) {
        // An entry without a name element is passed over. The comparison is exact and
        // case-sensitive, and without a match nothing is written.
        const IQElement *leaf = doc.GetElement(itemPath(list, i, "/name"));
        if (leaf && leaf->stringValue() == name) {
            doc.WriteFloatArrayToJsonIQ(itemPath(list, i, "/wbGain"), awbGain, 2);
            // Stopping here leaves later entries with the same name untouched.
            return;
        }
    }
}

// Writes the light sources as ReadCcmIlluminantFromJsonIQ reads them, plus minDist, which that
// reader does not fetch and which therefore cannot come from the record.
void writeIlluminants(IQGroupFilter &doc, const QString &list, const QVector<CcmIlluminantEntry> &illuminants,
                      bool copyGain)
{
    rewriteList(doc, list, int(illuminants.size()), [&](const QString &item, int j) {
        const CcmIlluminantEntry &e = illuminants.at(j);
        // Converted once because the same text serves as the entry's own name and as the search
        // key in the lens shading list.
        const QString name = recordText(e.name);
        // The writer takes the address of a float, hence the named constant. Each entry gets 0.05,
        // so a different minDist in the document does not survive a write.
        const float minDist = 0.05f;
        doc.WriteStringValueToJsonIQ(item + QLatin1String("/name"), name);
        doc.WriteFloatArrayToJsonIQ(item + QLatin1String("/awbGain"), e.awbGain, 2);
        doc.WriteFloatArrayToJsonIQ(item + QLatin1String("/gain_sat_curve/gains"), e.gains, 4);
        doc.WriteFloatArrayToJsonIQ(item + QLatin1String("/gain_sat_curve/sat"), e.sat, 4);
        doc.WriteFloatValueToJsonIQ(item + QLatin1String("/minDist"), &minDist);
        // The count comes from the caller's record and is used to index matrixUsed, which has 5
        // name slots, so it is limited before the loop.
        const int used = clampCount(e.matrixUsedCount, 5);
        QStringList names;
        for (int k = 0; k < used; ++k)
            names << recordText(e.matrixUsed[k]);
        doc.WriteStringListToJsonIQ(item + QLatin1String("/matrixUsed"), names, used);
        // Done per light source: if two of them share a name, both write to the same lens shading
        // entry and the one handled last decides its wbGain.
        if (copyGain)
            copyAwbGainToLsc(doc, name, e.awbGain);
        return true;
    });
}

// Each switch of the per-ISO debayer form is entry 0 of its 13-entry table.
void readFirstEntry(IQGroupFilter &doc, const QString &path, uint8_t *member)
{
    // The path holds an array but the member is a single byte, so the table is read into a local
    // buffer and entries 1 to 12 are discarded.
    uint8_t table[kCalibIsoCount];
    memset(table, 0, sizeof table);
    // At least one value must have arrived. An empty array or a failed read leaves the member
    // alone instead of setting it to the 0 from the memset.
    if (doc.ReadUIntArrayFromJsonIQ(path, table, kCalibIsoCount) > 0)
        *member = table[0];
}

// The gamma curve at path, n values; true when the read delivered.
bool readGammaCurve(IQGroupFilter &doc, const char *path, int n, uint16_t *buffer)
{
    // Only a negative result counts as a failure. A read that returns 0 values is still taken as
    // delivered, so the caller tries no further path.
    return doc.ReadUIntArrayFromJsonIQ(QLatin1String(path), buffer, n) >= 0;
}

// The first of the module's alternatives, read only when the description has it: a platform's
// document holds one of them, and the absent one is no fault worth a log line.
bool readOptionalGammaCurve(IQGroupFilter &doc, const char *path, int n, uint16_t *buffer)
{
    // The lookup must stay on the left of &&: when it finds nothing, the read is skipped and the
    // caller moves on to its next path.
    return doc.GetObject(QLatin1String(path)) && readGammaCurve(doc, path, n, buffer);
}

} // namespace

// ---------------------------------------------------------------- CCM

void IQGroupFilter::ReadCcmMatrixFromJsonIQ(const QString &entryPath, CcmMatrixEntry *entry)
{
    ReadStringValueFromJsonIQ(entryPath + QLatin1String("/name"), entry->name, int(sizeof entry->name));
    ReadStringValueFromJsonIQ(entryPath + QLatin1String("/illumination"), entry->illumination,
                              int(sizeof entry->illumination));
    ReadFloatValueFromJsonIQ(entryPath + QLatin1String("/saturation"), &entry->saturation);
    ReadFloatArrayFromJsonIQ(entryPath + QLatin1String("/ccMatrix"), entry->ccMatrix, 9);
    ReadFloatArrayFromJsonIQ(entryPath + QLatin1String("/ccOffsets"), entry->ccOffsets, 3);
}

// The matrix list is read last because a failure there returns early; by then the other members
// have been handled.
void IQGroupFilter::ReadCcmIlluminantFromJsonIQ(const QString &entryPath, CcmIlluminantEntry *entry)
{
    ReadStringValueFromJsonIQ(entryPath + QLatin1String("/name"), entry->name, int(sizeof entry->name));
    ReadFloatArrayFromJsonIQ(entryPath + QLatin1String("/gain_sat_curve/gains"), entry->gains, 4);
    ReadFloatArrayFromJsonIQ(entryPath + QLatin1String("/gain_sat_curve/sat"), entry->sat, 4);
    ReadFloatArrayFromJsonIQ(entryPath + QLatin1String("/awbGain"), entry->awbGain, 2);
    QStringList names;
    // Without the list, matrixUsedCount and the name slots keep their previous content.
    if (!ReadStringListFromJsonIQ(entryPath + QLatin1String("/matrixUsed"), names, 8))
        return;
    // The record has 5 slots, so further names are dropped: a read that delivers 7 names fills
    // matrixUsed[0] to matrixUsed[4] and sets the count to 5.
    const int n = std::min(int(names.size()), 5);
    for (int k = 0; k < n; ++k)
        copyText(names.at(k), entry->matrixUsed[k]);
    entry->matrixUsedCount = n;
}

void IQGroupFilter::ReadCcmFromJsonIQ(CcmCalibData *data) { readCcm(*this, kCcmV1, data); }

void IQGroupFilter::ReadCcmV2FromJsonIQ(CcmCalibData *data) { readCcm(*this, kCcmV2, data); }

void IQGroupFilter::WriteCcmMatricesToJsonIQ(const QVector<CcmMatrixEntry> &matrices)
{
    writeMatrices(*this, QStringLiteral("/ccm_calib/TuningPara/matrixAll"), matrices);
}

void IQGroupFilter::WriteCcmV2MatricesToJsonIQ(const QVector<CcmMatrixEntry> &matrices)
{
    writeMatrices(*this, QStringLiteral("/ccm_calib_v2/TuningPara/matrixAll"), matrices);
}

void IQGroupFilter::WriteCcmIlluminantsToJsonIQ(const QVector<CcmIlluminantEntry> &illuminants,
                                                bool copyAwbGainToLsc)
{
    writeIlluminants(*this, QStringLiteral("/ccm_calib/TuningPara/aCcmCof"), illuminants, copyAwbGainToLsc);
}

void IQGroupFilter::WriteCcmV2IlluminantsToJsonIQ(const QVector<CcmIlluminantEntry> &illuminants,
                                                  bool copyAwbGainToLsc)
{
    writeIlluminants(*this, QStringLiteral("/ccm_calib_v2/TuningPara/aCcmCof"), illuminants, copyAwbGainToLsc);
}

// ---------------------------------------------------------------- DPCC, debayer, gamma, GIC

void IQGroupFilter::ReadDpccIsoFromJsonIQ(float *iso)
{
    // The values are read as unsigned integers and converted afterwards, because the caller's
    // array is float. Whole numbers up to 16777216 survive that conversion exactly.
    uint32_t values[kCalibIsoCount];
    const int n = ReadUIntArrayFromJsonIQ(QStringLiteral("/adpcc_calib/DpccTuningPara/Expert_Mode/SetEnable/ISO"),
                                          values, kCalibIsoCount);
    // Only the n delivered entries are converted, so the rest of iso keeps the caller's values,
    // and a zero or negative n changes nothing. The caller must provide room for kCalibIsoCount
    // floats.
    for (int i = 0; i < n; ++i)
        iso[i] = float(values[i]);
}

void IQGroupFilter::ReadDebayerFromJsonIQ(DebayerCalibData *data)
{
    const QString p = QStringLiteral("/debayer/param");
    readBoolByte(*this, p + QLatin1String("/debayer_en"), &data->enable);
    // Two document layouts feed the same record. If debayer_auto exists, the switches are per-ISO
    // tables inside it; otherwise they are single values directly under param.
    const QString a = p + QLatin1String("/debayer_auto");
    if (hasNode(*this, a)) {
        // The filters sit under param in this layout too, not inside debayer_auto, so they use p
        // rather than a.
        ReadIntArrayFromJsonIQ(p + QLatin1String("/debayer_filter1"), data->filter1, 5);
        ReadIntArrayFromJsonIQ(p + QLatin1String("/debayer_filter2"), data->filter2, 5);
        ReadUIntArrayFromJsonIQ(a + QLatin1String("/ISO"), data->iso, kCalibIsoCount);
        // Pairs each key below debayer_auto with the byte it fills. A switch added to the record
        // needs a row here and a scalar read in the other layout below.
        const struct
        {
            const char *key;
            uint8_t *member;
        } firsts[] = {
            {"/debayer_gain_offset", &data->gain_offset}, {"/debayer_offset", &data->offset},
            {"/debayer_clip_en", &data->clip_en},         {"/debayer_filter_g_en", &data->filter_g_en},
            {"/debayer_filter_c_en", &data->filter_c_en}, {"/debayer_thed0", &data->thed0},
            {"/debayer_thed1", &data->thed1},             {"/debayer_dist_scale", &data->dist_scale},
            {"/debayer_cnr_strength", &data->cnr_strength}, {"/debayer_shift_num", &data->shift_num},
        };
        for (const auto &f : firsts)
            readFirstEntry(*this, a + QLatin1String(f.key), f.member);
        // These two members are arrays in the record, so unlike the switches they keep the whole
        // table.
        ReadUIntArrayFromJsonIQ(a + QLatin1String("/debayer_sharp_strength"), data->sharp_strength, kCalibIsoCount);
        ReadUIntArrayFromJsonIQ(a + QLatin1String("/debayer_hf_offset"), data->hf_offset, kCalibIsoCount);
        return;
    }
    // From here on the layout without debayer_auto: the same ten switches, each read as a scalar.
    ReadUIntValueFromJsonIQ(p + QLatin1String("/debayer_clip_en"), &data->clip_en);
    ReadUIntValueFromJsonIQ(p + QLatin1String("/debayer_filter_g_en"), &data->filter_g_en);
    ReadUIntValueFromJsonIQ(p + QLatin1String("/debayer_filter_c_en"), &data->filter_c_en);
    ReadIntArrayFromJsonIQ(p + QLatin1String("/debayer_filter1"), data->filter1, 5);
    ReadIntArrayFromJsonIQ(p + QLatin1String("/debayer_filter2"), data->filter2, 5);
    ReadUIntValueFromJsonIQ(p + QLatin1String("/debayer_gain_offset"), &data->gain_offset);
    ReadUIntValueFromJsonIQ(p + QLatin1String("/debayer_offset"), &data->offset);
    ReadUIntValueFromJsonIQ(p + QLatin1String("/debayer_thed0"), &data->thed0);
    ReadUIntValueFromJsonIQ(p + QLatin1String("/debayer_thed1"), &data->thed1);
    ReadUIntValueFromJsonIQ(p + QLatin1String("/debayer_dist_scale"), &data->dist_scale);
    ReadUIntValueFromJsonIQ(p + QLatin1String("/debayer_cnr_strength"), &data->cnr_strength);
    ReadUIntValueFromJsonIQ(p + QLatin1String("/debayer_shift_num"), &data->shift_num);
    // This layout has 9 ISO steps against the 13 of the other, so entries 9 to 12 of the three
    // arrays stay as the caller left them. The sharp_strength key has no debayer_ prefix here.
    ReadUIntArrayFromJsonIQ(p + QLatin1String("/array/ISO"), data->iso, 9);
    ReadUIntArrayFromJsonIQ(p + QLatin1String("/array/sharp_strength"), data->sharp_strength, 9);
    ReadUIntArrayFromJsonIQ(p + QLatin1String("/array/debayer_hf_offset"), data->hf_offset, 9);
}

void IQGroupFilter::SetDefaultDebayer(DebayerCalibData *data)
{
    // The coefficients of each filter add up to 0: 2 - 6 + 0 + 6 - 2 and 2 - 4 + 4 - 4 + 2.
    static const int8_t filter1[5] = {2, -6, 0, 6, -2};
    static const int8_t filter2[5] = {2, -4, 4, -4, 2};
    data->enable = 1;
    // The size is that of the local table, 5 bytes, which fits only as long as the record's filter
    // elements are one byte wide.
    memcpy(data->filter1, filter1, sizeof filter1);
    memcpy(data->filter2, filter2, sizeof filter2);
    data->gain_offset = 4;
    for (int i = 0; i < 9; ++i) {
        // Doubles from step to step: 50 for i = 0, 100 for i = 1, up to 50 << 8 = 12800 for i = 8.
        // Entries from 9 on are not set.
        data->iso[i] = uint32_t(50u << i);
        data->sharp_strength[i] = 4;
        data->hf_offset[i] = 1;
    }
    data->offset = 1;
    data->clip_en = 1;
    data->filter_g_en = 1;
    data->filter_c_en = 1;
    data->thed0 = 3;
    data->thed1 = 6;
    data->dist_scale = 8;
    data->cnr_strength = 5;
    data->shift_num = 2;
}

// The platform number picks the gamma group and the number of points. The curve is collected in a
// local buffer and copied at the end, so an early return on a failed read leaves the caller's
// curve as it was.
void IQGroupFilter::ReadGammaFromJsonIQ(GammaCurveData *curve, int platform)
{
    uint16_t buffer[kGammaMaxPoints];
    // Points that the read does not fill are therefore 0 in the result, not stack content.
    memset(buffer, 0, sizeof buffer);
    int n = 0;
    if (platform == 0) {
        QString segnum;
        // The second group is tried only if the first lacks the key. With neither, the length is
        // unknown and the curve stays unchanged.
        if (!ReadStringValueFromJsonIQ(QStringLiteral("/agamma_calib/GammaTuningPara/Gamma_out_segnum"), segnum)
            && !ReadStringValueFromJsonIQ(QStringLiteral("/agamma_calib_v10/GammaTuningPara/Gamma_out_segnum"),
                                          segnum))
            return;
        // Any text other than GAMMATYPE_LOG selects 33 points.
        n = segnum == QLatin1String("GAMMATYPE_LOG") ? 45 : 33;
        // The curve is searched again from the first group, independently of which group supplied
        // the segment type.
        if (!readGammaCurve(*this, "/agamma_calib/GammaTuningPara/Gamma_curve", n, buffer)
            && !readGammaCurve(*this, "/agamma_calib_v10/GammaTuningPara/Gamma_curve", n, buffer))
            return;
    } else if (platform == 1) {
        n = kGammaMaxPoints;
        if (!readOptionalGammaCurve(*this, "/agamma_calib_V30/GammaTuningPara/Gamma_curve", n, buffer)
            && !readGammaCurve(*this, "/agamma_calib_v11/GammaTuningPara/Gamma_curve", n, buffer))
            return;
    } else if (platform >= 2 && platform <= 4) {
        n = kGammaMaxPoints;
        readGammaCurve(*this, "/agamma_calib_v11/GammaTuningPara/Gamma_curve", n, buffer);
    } else {
        // An unknown platform empties the curve by its count alone; the points stay in place. This
        // differs from the failed reads above, which keep the old count as well.
        curve->pointCount = 0;
        return;
    }
    // n is the number of points asked for, not the number delivered, so a shorter array ends in
    // zeros and still reports the full count.
    for (int i = 0; i < n; ++i)
        curve->points[i] = float(buffer[i]);
    curve->pointCount = n;
}

void IQGroupFilter::ReadGicFromJsonIQ(GicTuningParams *gic)
{
    const QString group = QStringLiteral("/agic_calib_v21/GicTuningPara");
    readBoolByte(*this, group + QLatin1String("/enable"), &gic->enable);
    ReadUIntValueFromJsonIQ(group + QLatin1String("/gr_ration"), &gic->gr_ration);
    GicCalibData &c = gic->calib;
    // Table of the GicData arrays and their record members. The noiseCurve arrays are not among
    // them; ReadGicCalibFromJsonIQ fetches those.
    const struct
    {
        const char *key;
        float *member;
    } keys[] = {
        {"/ISO", c.ISO},
        {"/min_busy_thre", c.min_busy_thre},
        {"/min_grad_thr1", c.min_grad_thr1},
        {"/min_grad_thr2", c.min_grad_thr2},
        {"/k_grad1", c.k_grad1},
        {"/k_grad2", c.k_grad2},
        {"/gb_thre", c.gb_thre},
        {"/maxCorV", c.maxCorV},
        {"/maxCorVboth", c.maxCorVboth},
        {"/dark_thre", c.dark_thre},
        {"/dark_threHi", c.dark_threHi},
        {"/k_grad1_dark", c.k_grad1_dark},
        {"/k_grad2_dark", c.k_grad2_dark},
        {"/min_grad_thr_dark1", c.min_grad_thr_dark1},
        {"/min_grad_thr_dark2", c.min_grad_thr_dark2},
        {"/NoiseScale", c.NoiseScale},
        {"/NoiseBase", c.NoiseBase},
        {"/globalStrength", c.globalStrength},
        {"/diff_clip", c.diff_clip},
    };
    // Each array is requested with kCalibIsoCount values without first looking at the column
    // count, as ReadGicCalibFromJsonIQ does.
    for (const auto &k : keys)
        ReadFloatArrayFromJsonIQ(group + QLatin1String("/GicData") + QLatin1String(k.key), k.member, kCalibIsoCount);
}

// ---------------------------------------------------------------- LDCH

bool IQGroupFilter::WriteLdchToJsonIQ(const LdchCalibData &ldch)
{
    const QString p = QStringLiteral("/aldch/param");
    // Counts successes rather than stopping at the first failure, so each key gets its attempt.
    int written = 0;
    written += WriteStringValueToJsonIQ(p + QLatin1String("/meshfile"), recordText(ldch.meshfile)) ? 1 : 0;
    written += WriteUIntValueToJsonIQ(p + QLatin1String("/correct_level"), &ldch.correct_level) ? 1 : 0;
    written += WriteUIntValueToJsonIQ(p + QLatin1String("/correct_level_max"), &ldch.correct_level_max) ? 1 : 0;
    written += WriteDoubleArrayToJsonIQ(p + QLatin1String("/light_center"), ldch.light_center, 2) ? 1 : 0;
    written += WriteDoubleArrayToJsonIQ(p + QLatin1String("/coefficient"), ldch.coefficient, 4) ? 1 : 0;
    // True only if all five writes succeeded; a sixth key must raise this number. If light_center
    // alone fails, the sum is 4 and the result false, yet the other four values are already in the
    // document and are not taken back.
    return written == 5;
}

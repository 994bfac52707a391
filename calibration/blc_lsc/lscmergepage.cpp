// The LSC page's merge: a selection window's choice becomes the IQ file's LSC tables, illuminants
// and resolutions (lsc_merge), and the IQ file is saved. GUI thread.
#include "calibrationtool.h"

#include "lscmerge.h"

#include "prompts.h"

#include <memory>

namespace {

const QString kTableList = QStringLiteral("/lsc_v2/tbl/tableAll");
const QString kIlluminantList = QStringLiteral("/lsc_v2/alscCoef/illAll");
const QString kResolutionList = QStringLiteral("/lsc_v2/common/resolutionAll");
const QString kTitle = QStringLiteral("VXISP Calibration Tool");

} // namespace

bool CalibrationTool::make_lsc_table_entry(LscTableEntry &entry, QString light)
{
    // Size, vignetting and tables are the page's current ones; the record is left untouched when
    // the result is false.
    return lsc_make_table_entry(entry, light, lscTables.value(light), rawOptions[0], rawOptions[1], lscVignetting);
}

// A code of 2 marks the light as gray, which gives it white-balance gains of 1, 1 whatever was
// measured.
bool CalibrationTool::fill_lsc_illuminant_entry(LscIlluminantEntry &entry, QString name, int code)
{
    const QStringList used = lscTableUsed.value(name);
    // Tested here as well as in lsc_fill_illuminant, because that function only returns false and
    // shows the user nothing.
    if (used.size() > 5) {
        prompts::critical(this, kTitle, QStringLiteral("The tableUsed number out of the range."));
        return false;
    }
    return lsc_fill_illuminant(entry, name, code == 2, lscWbGains.value(name), used);
}

bool CalibrationTool::merge_lsc_results(QVector<bool> vecXmlChoose, QVector<bool> vecCalibChoose)
{
    return merge_lsc_choice(lscIqTables, lscResultKeys, vecXmlChoose, vecCalibChoose);
}

bool CalibrationTool::merge_lsc_choice(const QVector<LscTableEntry> &iqTables, const QStringList &keys,
                                       const QVector<bool> &xmlChoose, const QVector<bool> &calibChoose)
{
    // All three lists must exist before anything is merged, since they are written together at the
    // end; the illuminant list is also dereferenced below without another test.
    if (!iqDocument || !iqDocument->GetGroupArray(kTableList) || !iqDocument->GetGroupArray(kIlluminantList) ||
        !iqDocument->GetGroupArray(kResolutionList)) {
        send_debug_info(QStringLiteral("->ERROR(LSC): The IQ file has no LSC table, illuminant or resolution list."));
        return false;
    }
    LscMergeInput in;
    in.iqTables = iqTables;
    in.resultKeys = keys;
    in.xmlChoose = xmlChoose;
    in.calibChoose = calibChoose;
    // Keys whose tables have gone since the window opened are left out of the map, which is how
    // lsc_merge notices and reports them.
    for (const QString &key : keys)
        if (lscTables.contains(key))
            in.tables.insert(key, lscTables.value(key));
    in.wbGains = lscWbGains;
    in.width = rawOptions[0];
    in.height = rawOptions[1];
    in.vignetting = lscVignetting;
    std::copy(lscSectorX, lscSectorX + 16, in.sectorX);
    std::copy(lscSectorY, lscSectorY + 16, in.sectorY);
    const int count = int(iqDocument->GetGroupArray(kIlluminantList)->items.size());
    for (int j = 0; j < count; ++j) {
        // Builds paths such as "/lsc_v2/alscCoef/illAll/3", where the last part is the array
        // index.
        const QString path = kIlluminantList + QLatin1Char('/') + QString::number(j);
        // An illuminant without a name cannot be chosen.
        if (!iqDocument->GetElement(path + QStringLiteral("/name")))
            continue;
        LscIlluminantEntry entry = {};
        iqDocument->ReadLscIlluminantFromJsonIQ(path, &entry);
        in.iqIlluminants << entry;
    }

    auto out = std::make_unique<LscMergeOutput>();
    const LscMergeStatus status = lsc_merge(in, *out);
    // Logged before the status is looked at, so the reason for a refusal also reaches the user.
    for (const QString &line : qAsConst(out->errors))
        send_debug_info(line);
    if (status == LscMergeStatus::Refused)
        return false;
    // This only warns: a merge with mismatched resolutions is still written below.
    if (!out->consistent)
        prompts::warning(this, kTitle,
                         QStringLiteral("Resolution and light source information mismatch will cause aiq to fail!"));
    if (status == LscMergeStatus::TooManyTables) {
        prompts::critical(this, kTitle, QStringLiteral("The tableUsed number out of the range."));
        return false;
    }
    // Replaces the lists of the merged illuminations and leaves other entries in place;
    // fill_lsc_illuminant_entry reads them later.
    for (auto it = out->tableUsed.begin(); it != out->tableUsed.end(); ++it)
        lscTableUsed.insert(it.key(), it.value());
    // The document is first changed here, after every early return, so a refused or overfull merge
    // leaves it as it was.
    iqDocument->WriteLscTablesToJsonIQ(out->tables);
    iqDocument->WriteLscIlluminantsToJsonIQ(out->illuminants);
    iqDocument->WriteLscResolutionsToJsonIQ(kResolutionList, out->current, out->resolutions, platformIndex);
    return true;
}

void CalibrationTool::receive_lsc_selection(const QVector<LscTableEntry> &iqTables, const QStringList &keys,
                                            const QVector<bool> &xmlChoose, const QVector<bool> &calibChoose)
{
    // Two empty choices would pass the length check of lsc_merge against empty lists and merge to
    // empty results, so they end here.
    if (xmlChoose.isEmpty() && calibChoose.isEmpty())
        return;
    if (!merge_lsc_choice(iqTables, keys, xmlChoose, calibChoose))
        return;
    // The merge has already changed the loaded document; the success line appears only if writing
    // the file works too.
    if (save_iq_file())
        send_debug_info(QStringLiteral("->INFO(LSC): Result saved successfully."));
}

void CalibrationTool::slotReceiveLscSelectedResult(QVector<bool> vecXmlChoose, QVector<bool> vecCalibChoose)
{
    // Uses the lists of the latest Save press, unlike the selection window's own connection, which
    // carries copies from its opening.
    receive_lsc_selection(lscIqTables, lscResultKeys, vecXmlChoose, vecCalibChoose);
}

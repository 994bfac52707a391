/*
 * Builds the LSC lists of an IQ file from two sets of choices: tables already in the file and
 * lights just calibrated. lsc_merge first collects the chosen tables by resolution and notes an
 * "illumination_vignetting" text for each; those texts then decide which tables each illuminant
 * names. Illuminants therefore come after the tables, calibrated lights before the ones kept from
 * the file, and GRAY is moved to the end last. The smaller functions fill a local record and
 * assign it only on success, so a failure leaves the caller's record as it was. No state outlives
 * a call.
 */
#include "lscmerge.h"

#include <QMultiMap>

#include <algorithm>
#include <cstring>

namespace {

const QString kGray = QStringLiteral("GRAY");

// Copies text with its terminator into a field of `size` bytes; false when it does not fit.
template <size_t N>
bool put_text(char (&field)[N], const QString &text)
{
    // The limit counts UTF-8 bytes, not characters, and a text of exactly N bytes is refused
    // because its terminator would have no room: a field of 8 bytes takes at most 7.
    const QByteArray bytes = text.toUtf8();
    if (bytes.size() >= int(N))
        return false;
    // Clearing the whole field supplies the terminator and removes the tail of a longer text that
    // stood there before.
    std::memset(field, 0, N);
    std::memcpy(field, bytes.constData(), size_t(bytes.size()));
    return true;
}

// strnlen stops at the field's size, so a field filled to its last byte without a terminator is
// still read within bounds.
QString text_of(const char *field, size_t size) { return QString::fromUtf8(field, int(strnlen(field, size))); }

template <size_t N>
QString text_of(const char (&field)[N])
{
    return text_of(field, N);
}

// Copies row by row because the rows of a cv::Mat need not be contiguous. dst must hold 289
// values; row 2, column 3 lands at 2 * 17 + 3 = 37.
void copy_table(uint16_t *dst, const cv::Mat &table)
{
    for (int r = 0; r < 17; ++r)
        std::memcpy(dst + r * 17, table.ptr<uint16_t>(r), 17 * sizeof(uint16_t));
}

// Must hold before copy_table, which reads 17 values of 16 bits from each of 17 rows without
// checking. An empty Mat fails here.
bool table_fits(const cv::Mat &t) { return t.rows == 17 && t.cols == 17 && t.type() == CV_16UC1; }

// The number after the first "_" of a pair text.
float pair_vignetting(const QString &pair) { return pair.section(QLatin1Char('_'), 1, 1).toFloat(); }

} // namespace

// The text is also the grouping key in lsc_merge, so it must match the resolution text stored in
// the IQ tables exactly for old and new tables to share a group.
QString lsc_resolution_name(int width, int height)
{
    return QString::number(width) + QLatin1Char('x') + QString::number(height);
}

QString lsc_pair_text(const QString &illumination, float vignetting)
{
    // Six significant digits make the text a stable key: a float 100 becomes "100", equal to what
    // an integer 100 gives in a table name.
    return illumination + QLatin1Char('_') + QString::number(double(vignetting), 'g', 6);
}

bool lsc_make_table_entry(LscTableEntry &entry, const QString &light, const LscGainTables &tables, int width,
                          int height, int vignetting)
{
    for (int c = 0; c < 4; ++c)
        if (!table_fits(tables[c]))
            return false;
    LscTableEntry made = {};
    const QString resolution = lsc_resolution_name(width, height);
    if (!put_text(made.name, resolution + QLatin1Char('_') + light + QLatin1Char('_') + QString::number(vignetting)) ||
        !put_text(made.resolution, resolution) || !put_text(made.illumination, light))
        return false;
    made.vignetting = float(vignetting);
    copy_table(made.red, tables.R);
    copy_table(made.greenR, tables.Gr);
    copy_table(made.greenB, tables.Gb);
    copy_table(made.blue, tables.B);
    entry = made;
    return true;
}

bool lsc_fill_illuminant(LscIlluminantEntry &entry, const QString &name, bool gray, const cv::Mat &wbGains,
                         const QStringList &tableUsed)
{
    if (tableUsed.size() > 5)
        return false;
    // Starts from the caller's record so that the fields not set here, such as gains and vig, pass
    // through unchanged.
    LscIlluminantEntry made = entry;
    if (!put_text(made.name, name))
        return false;
    // Gains are read only from a float Mat with at least two elements; a light without an entry in
    // the map arrives as an empty Mat and gets 1, 1.
    const bool measured = !gray && !wbGains.empty() && wbGains.type() == CV_32FC1 && wbGains.total() >= 2;
    made.wbGain[0] = measured ? wbGains.at<float>(0) : 1.0f;
    made.wbGain[1] = measured ? wbGains.at<float>(1) : 1.0f;
    // Clears all the rows first, so a list shorter than the previous one leaves no old texts
    // behind its end.
    std::memset(made.tableUsed, 0, sizeof made.tableUsed);
    for (int i = 0; i < tableUsed.size(); ++i)
        if (!put_text(made.tableUsed[i], tableUsed.at(i)))
            return false;
    made.tableUsedCount = tableUsed.size();
    entry = made;
    return true;
}

LscMergeStatus lsc_merge(const LscMergeInput &in, LscMergeOutput &out)
{
    out = LscMergeOutput();
    // A window opened before the last save press answers for other lists.
    if (in.xmlChoose.size() != in.iqTables.size() || in.calibChoose.size() != in.resultKeys.size()) {
        out.errors << QStringLiteral("->ERROR(LSC): The selection does not match the listed results; choose again.");
        return LscMergeStatus::Refused;
    }
    const QString resolution = lsc_resolution_name(in.width, in.height);

    // 1-2: the IQ tables kept, grouped by resolution.
    QStringList iqIlluminations;
    QStringList pairs;
    QMultiMap<QString, LscTableEntry> groups;
    for (int i = 0; i < in.iqTables.size(); ++i) {
        if (!in.xmlChoose.at(i))
            continue;
        const LscTableEntry &t = in.iqTables.at(i);
        iqIlluminations << text_of(t.illumination);
        groups.insert(text_of(t.resolution), t);
        pairs << lsc_pair_text(text_of(t.illumination), t.vignetting);
    }
    // One light can have kept tables at several resolutions, but it needs only one illuminant.
    iqIlluminations.removeDuplicates();

    // 3: the calibrated lights added.
    QStringList added;
    for (int k = 0; k < in.resultKeys.size(); ++k) {
        if (!in.calibChoose.at(k))
            continue;
        const QString light = in.resultKeys.at(k);
        // A light calibrated when the window opened can be gone by the time of the answer; it is
        // reported and the other lights still merge.
        if (!in.tables.contains(light)) {
            out.errors << QStringLiteral("->ERROR(LSC): ") + light +
                              QStringLiteral(" has no calibrated tables any more; it is left out.");
            continue;
        }
        LscTableEntry entry;
        if (!lsc_make_table_entry(entry, light, in.tables.value(light), in.width, in.height, in.vignetting)) {
            out.errors << QStringLiteral("->ERROR(LSC): The names of ") + light +
                              QStringLiteral(" are too long for the IQ file; it is left out.");
            continue;
        }
        groups.insert(resolution, entry);
        pairs << lsc_pair_text(light, entry.vignetting);
        added << light;
    }
    // pairs now holds each combination once over all resolutions, which is what the size check in
    // step 4 and the lists in step 5 rely on.
    pairs.removeDuplicates();

    // 4: per resolution (ascending), tables by illumination then vignetting.
    QStringList resolutions = groups.uniqueKeys();
    // The order is that of text, not of pixel counts: "1280x720" comes before "640x480".
    std::sort(resolutions.begin(), resolutions.end());
    for (const QString &r : qAsConst(resolutions)) {
        QList<LscTableEntry> list = groups.values(r);
        std::sort(list.begin(), list.end(), [](const LscTableEntry &a, const LscTableEntry &b) {
            const QString ia = text_of(a.illumination);
            const QString ib = text_of(b.illumination);
            return ia != ib ? ia < ib : a.vignetting < b.vignetting;
        });
        // With A_100 and D65_100 in pairs, a resolution holding only A_100 has 1 table against 2
        // and clears the flag. A kept table and an added one with the same light and vignetting
        // also clear it, as the group then counts both.
        if (list.size() != pairs.size())
            out.consistent = false;
        for (const LscTableEntry &t : qAsConst(list))
            out.tables << t;
    }

    // 5: tableUsed per illumination, ascending by vignetting.
    QStringList illuminations;
    for (const LscTableEntry &t : qAsConst(out.tables))
        illuminations << text_of(t.illumination);
    illuminations.removeDuplicates();
    std::sort(illuminations.begin(), illuminations.end());
    for (const QString &ill : qAsConst(illuminations)) {
        QStringList used;
        for (const QString &p : qAsConst(pairs))
            if (p.section(QLatin1Char('_'), 0, 0) == ill)
                used << p;
        // Sorts by number, since text order would put A_100 before A_70; here A_70 comes first.
        std::sort(used.begin(), used.end(),
                  [](const QString &a, const QString &b) { return pair_vignetting(a) < pair_vignetting(b); });
        out.tableUsed.insert(ill, used);
    }

    // 6: illuminants of the calibrated lights.
    for (const QString &light : qAsConst(added)) {
        LscIlluminantEntry entry = {};
        if (!lsc_fill_illuminant(entry, light, light == kGray, in.wbGains.value(light), out.tableUsed.value(light))) {
            out.overfull = light;
            return LscMergeStatus::TooManyTables;
        }
        // Only illuminants of calibrated lights get these fixed values; the ones kept in step 7
        // retain the gains and vig read from the file.
        const float gains[4] = {1.0f, 4.0f, 8.0f, 16.0f};
        const float vig[4] = {100.0f, 100.0f, 90.0f, 70.0f};
        std::copy(gains, gains + 4, entry.gains);
        std::copy(vig, vig + 4, entry.vig);
        out.illuminants << entry;
        // Keeps step 7 from adding a second illuminant of this name, so the newly measured white
        // balance replaces the one in the file.
        iqIlluminations.removeAll(light);
    }

    // 7: illuminants kept from the IQ file, white balance as read.
    for (const LscIlluminantEntry &read : in.iqIlluminants) {
        const QString name = text_of(read.name);
        // An illuminant of the file survives only if at least one of its tables was kept and its
        // light was not added again above.
        if (!iqIlluminations.contains(name))
            continue;
        LscIlluminantEntry entry = read;
        // Passing true for gray skips the measured gains and sets 1, 1; the two assignments below
        // then put back the values read from the file.
        if (!lsc_fill_illuminant(entry, name, true, cv::Mat(), out.tableUsed.value(name))) {
            out.overfull = name;
            return LscMergeStatus::TooManyTables;
        }
        entry.wbGain[0] = read.wbGain[0];
        entry.wbGain[1] = read.wbGain[1];
        out.illuminants << entry;
    }

    // 8-9: by name, GRAY last.
    std::sort(out.illuminants.begin(), out.illuminants.end(),
              [](const LscIlluminantEntry &a, const LscIlluminantEntry &b) { return text_of(a.name) < text_of(b.name); });
    // Takes the first GRAY out of the name order and appends it. The loop must end there, because
    // takeAt shifts the later indices.
    for (int i = 0; i < out.illuminants.size(); ++i)
        if (text_of(out.illuminants.at(i).name) == kGray) {
            const LscIlluminantEntry gray = out.illuminants.takeAt(i);
            out.illuminants << gray;
            break;
        }
    // The partition is stable, so the order by resolution, illumination and vignetting from step 4
    // survives within both the other tables and the GRAY ones.
    std::stable_partition(out.tables.begin(), out.tables.end(),
                          [](const LscTableEntry &t) { return text_of(t.illumination) != kGray; });

    // 11: resolution names and the RAW size's record.
    out.resolutions = resolutions;
    put_text(out.current.name, resolution);
    // Only the name and the 16 sector sizes per axis are set in this record; its gain tables stay
    // zero.
    for (int i = 0; i < 16; ++i) {
        out.current.LscXSizeTbl[i] = uint16_t(in.sectorX[i]);
        out.current.LscYSizeTbl[i] = uint16_t(in.sectorY[i]);
    }
    return LscMergeStatus::Merged;
}

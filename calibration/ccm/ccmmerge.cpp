/*
 * Merges the matrices kept from the IQ file with newly calibrated ones and rebuilds the illuminant
 * records that name them. ccm_merge first collects the kept and the new matrices, then orders the
 * matrix list, derives the matrixUsed names from that list, and last fills the illuminants from
 * those names, so the steps cannot change places. The two record builders write fixed-size text
 * fields through put_text, and records are compared by the text read back from those fields. The
 * code keeps no state between calls.
 */
#include "ccmmerge.h"

#include <QSet>

#include <cstring>

namespace {

// Copies text into a zero-terminated field; false when it does not fit.
template <size_t N>
bool put_text(char (&field)[N], const QString &text)
{
    // The length that counts is in UTF-8 bytes, so a non-ASCII name fills the field before its
    // character count reaches N.
    const QByteArray bytes = text.toUtf8();
    std::memset(field, 0, N);
    // A text of exactly N bytes is refused too, because the last byte must stay zero. The field is
    // all zero after a refusal.
    if (size_t(bytes.size()) >= N)
        return false;
    std::memcpy(field, bytes.constData(), size_t(bytes.size()));
    return true;
}

template <size_t N>
QString field_text(const char (&field)[N])
{
    // strnlen stops at N, so a field filled to its last byte without a zero is still read within
    // bounds.
    return QString::fromUtf8(field, int(strnlen(field, N)));
}

} // namespace

QString ccm_matrix_used_text(const QString &illumination, float saturation)
{
    // A saturation of 100.0f gives "100", so light D50 becomes "D50_100", the same text
    // ccm_make_matrix_entry builds from the integer.
    return illumination + QLatin1Char('_') + QString::number(double(saturation), 'g', 6);
}

bool ccm_make_matrix_entry(CcmMatrixEntry &entry, const QString &light, const cv::Mat &matrix, int saturation)
{
    // Zeroed before the checks, so a refused entry holds no stray bytes.
    std::memset(&entry, 0, sizeof entry);
    if (matrix.rows != 3 || matrix.cols != 3 || matrix.type() != CV_32F)
        return false;
    if (!put_text(entry.name, light + QLatin1Char('_') + QString::number(saturation)) ||
        !put_text(entry.illumination, light))
        return false;
    entry.saturation = float(saturation);
    // Row by row: k = 5 reads row 1, column 2.
    for (int k = 0; k < 9; ++k)
        entry.ccMatrix[k] = matrix.at<float>(k / 3, k % 3);
    return true;
}

bool ccm_fill_illuminant(CcmIlluminantEntry &entry, const QString &light, const QStringList &used,
                         const cv::Mat &wbGain)
{
    // Tested before the first write, so a refusal leaves the entry as it was.
    if (used.size() > 5)
        return false;
    put_text(entry.name, light);
    std::memset(entry.matrixUsed, 0, sizeof entry.matrixUsed);
    for (int i = 0; i < used.size(); ++i)
        put_text(entry.matrixUsed[i], used[i].left(24)); // names of kept IQ matrices may be long
    entry.matrixUsedCount = used.size();
    if (wbGain.total() >= 3 && wbGain.type() == CV_32F) {
        const float *g = wbGain.ptr<float>();
        // Gains are stored relative to green: R, G, B of 1.8, 0.9, 1.35 give 2.0 and 1.5.
        entry.awbGain[0] = g[0] / g[1];
        entry.awbGain[1] = g[2] / g[1];
    } else {
        entry.awbGain[0] = 1.0f;
        entry.awbGain[1] = 1.0f;
    }
    return true;
}

CcmMergeStatus ccm_merge(const CcmMergeInput &in, CcmMergeOutput &out)
{
    out = CcmMergeOutput();
    // The loops below index the choice vectors by the positions of the lists, so the lengths must
    // agree.
    if (in.xmlChoose.size() != in.iqMatrices.size() || in.calibChoose.size() != in.resultLights.size()) {
        out.errors << QStringLiteral("->ERROR(CCM): The selection does not match the result lists.");
        return CcmMergeStatus::Refused;
    }
    // 1. kept IQ matrices and their illuminations, in order of first occurrence
    QVector<CcmMatrixEntry> kept;
    QStringList keptIlluminations;
    for (int i = 0; i < in.iqMatrices.size(); ++i)
        if (in.xmlChoose[i]) {
            kept << in.iqMatrices[i];
            const QString ill = field_text(in.iqMatrices[i].illumination);
            if (!keptIlluminations.contains(ill))
                keptIlluminations << ill;
        }
    // the chosen lights that can be written, with their new matrices
    QStringList chosen;
    QMap<QString, CcmMatrixEntry> newEntries;
    for (int i = 0; i < in.resultLights.size(); ++i) {
        if (!in.calibChoose[i])
            continue;
        const QString light = in.resultLights[i];
        const cv::Mat matrix = in.matrices.value(light);
        if (matrix.empty()) {
            // A light left out here only adds an error line; the other chosen lights are still
            // merged.
            out.errors << QStringLiteral("->ERROR(CCM): ") + light + QStringLiteral(" has no calibrated matrix.");
            continue;
        }
        CcmMatrixEntry entry;
        if (!ccm_make_matrix_entry(entry, light, matrix, in.saturation)) {
            out.errors << QStringLiteral("->ERROR(CCM): ") + light +
                              QStringLiteral(" is too long a name for the IQ file's records.");
            continue;
        }
        chosen << light;
        newEntries.insert(light, entry);
    }
    // 2. the matrix list
    QVector<bool> taken(kept.size(), false);
    // Each chosen light brings its kept matrices forward and puts its new one after them. With
    // A_50, B_100, A_80 kept and A chosen at 100, the list becomes A_50, A_80, A_100, B_100.
    for (const QString &light : chosen) {
        for (int k = 0; k < kept.size(); ++k)
            if (!taken[k] && field_text(kept[k].illumination) == light) {
                out.matrices << kept[k];
                taken[k] = true;
            }
        out.matrices << newEntries.value(light);
    }
    for (int k = 0; k < kept.size(); ++k)
        if (!taken[k])
            out.matrices << kept[k];
    // 3. matrixUsed per illumination
    for (const CcmMatrixEntry &m : qAsConst(out.matrices)) {
        const QString ill = field_text(m.illumination);
        // The name is built from the illumination and saturation fields, not taken from the
        // record's own name field.
        out.matrixUsed[ill] << ccm_matrix_used_text(ill, m.saturation);
    }
    // 4. illuminants of the chosen lights
    for (const QString &light : chosen) {
        CcmIlluminantEntry entry;
        std::memset(&entry, 0, sizeof entry);
        if (!ccm_fill_illuminant(entry, light, out.matrixUsed.value(light), in.wbGains.value(light))) {
            out.overfull = light;
            return CcmMergeStatus::TooManyMatrices;
        }
        const float gains[4] = {1, 4, 8, 16}, sat[4] = {100, 100, 90, 50};
        std::memcpy(entry.gains, gains, sizeof gains);
        std::memcpy(entry.sat, sat, sizeof sat);
        out.illuminants << entry;
        // Removed so that step 5 does not add a second illuminant for a light already written
        // here.
        keptIlluminations.removeAll(light);
    }
    // 5. the IQ file's illuminants of the remaining kept illuminations, as read but for matrixUsed
    for (const QString &name : qAsConst(keptIlluminations))
        for (const CcmIlluminantEntry &read : in.iqIlluminants) {
            if (field_text(read.name) != name)
                continue;
            // Starting from the record as read keeps the fields that ccm_fill_illuminant does not
            // touch, such as gains and sat.
            CcmIlluminantEntry entry = read;
            if (!ccm_fill_illuminant(entry, name, out.matrixUsed.value(name), in.wbGains.value(name))) {
                out.overfull = name;
                return CcmMergeStatus::TooManyMatrices;
            }
            // ccm_fill_illuminant has just put in the calibrated gains or 1, 1; this light was not
            // chosen, so the file's own ratios are put back.
            entry.awbGain[0] = read.awbGain[0];
            entry.awbGain[1] = read.awbGain[1];
            out.illuminants << entry;
        }
    return CcmMergeStatus::Merged;
}

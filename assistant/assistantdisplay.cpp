/*
 * Turns exposure and white-balance readings into the texts of display fields, keyed by field name.
 * Optional values that are absent become a fixed failure text instead of a number. The linear and
 * the multi-frame variants share the same number formatting, and both derive their total ISO from
 * gains already rounded for display, so the figures on screen agree with each other. The functions
 * keep no state between calls.
 */
#include "assistantdisplay.h"

#include <QStringList>

#include <functional>

// Also serves as a marker: hdrTexts compares a finished text with it to learn whether a frame
// lacked its value.
const QString kReadFailure = QStringLiteral("read failure!");

QString formatNumber(double x, int decimals, bool notBelowZero)
{
    // Written as a negated comparison so that NaN, which fails every comparison, becomes 0 as
    // well; x < 0.0 would let it through.
    if (notBelowZero && !(x >= 0.0))
        x = 0.0;
    return QString::number(x, 'f', decimals);
}

QString dcgModeText(int mode)
{
    switch (mode) {
    case -1:
        return QStringLiteral("Normal");
    case 0:
        return QStringLiteral("LCG");
    case 1:
        return QStringLiteral("HCG");
    default:
        return QString();
    }
}

// The index is the position in the table, so the order of the names matters to callers. The match
// is exact and case-sensitive; other texts give -1 and "Unknown".
WorkModeReading readWorkMode(const QString &text)
{
    static const char *const kModes[] = {"VX_AIQ_WORKING_MODE_NORMAL", "VX_AIQ_WORKING_MODE_ISP_HDR2",
                                         "VX_AIQ_WORKING_MODE_ISP_HDR3"};
    for (int m = 0; m < 3; ++m) {
        if (text == QLatin1String(kModes[m]))
            return {m, text};
    }
    return {-1, QStringLiteral("Unknown")};
}

FieldTexts linearTexts(const AeValues &v, OptDouble fps)
{
    FieldTexts t;
    auto show = [](const OptDouble &x, int decimals, bool notBelowZero) {
        return x ? formatNumber(*x, decimals, notBelowZero) : kReadFailure;
    };
    t[QStringLiteral("editMeanLuma")] = show(v.meanLuma, 2, true);
    t[QStringLiteral("editFpsLinear")] = show(fps, 2, true);
    t[QStringLiteral("editCISTime")] = show(v.cisTime, 6, true);
    // The ISO uses the gain as shown.
    double shownGain = 0.0;
    if (v.aGain) {
        // The gain goes through its three-decimal text and back. A gain of 1.2346 shows as 1.235,
        // and with an ISP gain of 2 the total is 1.235 * 2 * 50 = 123.50, where the unrounded gain
        // would give 123.46.
        const QString g = formatNumber(*v.aGain, 3);
        shownGain = g.toDouble();
        t[QStringLiteral("editAGain")] = g + QStringLiteral("(ISO ") + formatNumber(*v.aGain * 50.0, 2) + QLatin1Char(')');
    } else {
        t[QStringLiteral("editAGain")] = kReadFailure;
    }
    t[QStringLiteral("editDGain")] = show(v.dGain, 3, false);
    // A gain below 1 is treated like a missing one, and the total ISO fails with it.
    if (v.ispDGain && *v.ispDGain >= 1.0) {
        t[QStringLiteral("editISPDGain")] = formatNumber(*v.ispDGain, 3);
        t[QStringLiteral("editISPISO")] = formatNumber(shownGain * *v.ispDGain * 50.0, 2);
    } else {
        t[QStringLiteral("editISPDGain")] = kReadFailure;
        t[QStringLiteral("editISPISO")] = kReadFailure;
    }
    t[QStringLiteral("editDCGMode")] = v.dcgMode ? dcgModeText(int(*v.dcgMode)) : kReadFailure;
    return t;
}

QString hdrCaption(int frames)
{
    // Any count other than 3 gets the two-frame caption.
    return frames == 3 ? QStringLiteral(" L / M / S") : QStringLiteral(" L / S");
}

// Expects the frames in ascending index order and lists them in reverse, so the texts line up with
// hdrCaption's order. One missing value turns the whole field into the failure text, while the
// other fields stay readable.
FieldTexts hdrTexts(const QVector<AeValues> &frames, OptDouble fps, const std::optional<QVector<double>> &tripleMeanLuma)
{
    FieldTexts t;
    const int n = frames.size();
    const QString sep = QStringLiteral(" , ");
    // Joins one text per frame, highest frame first; "read failure!" when a frame lacks its value.
    auto perFrame = [&](OptDouble AeValues::*member, const std::function<QString(double)> &format) {
        QStringList parts;
        for (int j = n - 1; j >= 0; --j) {
            const OptDouble &x = frames[j].*member;
            if (!x)
                return kReadFailure;
            parts << format(*x);
        }
        return parts.join(sep);
    };

    QString meanLuma = perFrame(&AeValues::meanLuma, [](double x) { return formatNumber(x, 2, true); });
    // The separate list replaces the per-frame values only when every frame has a mean luma of its
    // own. Entries beyond the frame count are ignored.
    if (meanLuma != kReadFailure && tripleMeanLuma) {
        // A short node gives fewer entries than the frames need.
        if (tripleMeanLuma->size() < n) {
            meanLuma = kReadFailure;
        } else {
            QStringList parts;
            for (int j = n - 1; j >= 0; --j)
                parts << formatNumber(tripleMeanLuma->at(j), 2, true);
            meanLuma = parts.join(sep);
        }
    }
    t[QStringLiteral("editMeanLumaHdr")] = meanLuma;
    t[QStringLiteral("editFpsHDR")] = fps ? formatNumber(*fps, 2, true) : kReadFailure;
    t[QStringLiteral("editCISTimeHdr")] = perFrame(&AeValues::cisTime, [](double x) { return formatNumber(x, 3, true); });
    t[QStringLiteral("editAGainHdr")] = perFrame(&AeValues::aGain, [](double x) { return formatNumber(x, 3); });
    const QString isoText = perFrame(&AeValues::aGain, [](double x) { return formatNumber(x * 50.0, 2); });
    t[QStringLiteral("editAgainISOHdr")] = isoText;
    t[QStringLiteral("editDGainHdr")] = perFrame(&AeValues::dGain, [](double x) { return formatNumber(x, 3); });
    t[QStringLiteral("editISPDGainHdr")] = perFrame(&AeValues::ispDGain, [](double x) { return formatNumber(x, 3); });

    // The total ISO multiplies each listed frame's digital gain by the ISO text as shown.
    QString total = kReadFailure;
    const QStringList isoParts = isoText.split(QLatin1Char(','));
    // A failure text has no comma and splits into one part, which differs from n for several
    // frames; for a single frame the number conversion below rejects it. No frames at all also
    // fail here, as splitting an empty text still gives one part.
    bool allNumbers = isoParts.size() == n;
    QVector<double> isos;
    for (const QString &part : isoParts) {
        bool ok = false;
        isos << part.trimmed().toDouble(&ok);
        allNumbers = allNumbers && ok;
    }
    if (allNumbers) {
        QStringList parts;
        for (int k = 0; k < n && allNumbers; ++k) {
            // The ISO parts run from the highest frame down, so the index is mirrored. With analog
            // gains 1 and 4 and ISP gains 1.5 and 2, the ISO text is "200.00 , 50.00" and the
            // total "400.00 , 75.00".
            const OptDouble &d = frames[n - 1 - k].ispDGain;
            if (!d)
                allNumbers = false;
            else
                parts << formatNumber(*d * isos[k], 2);
        }
        if (allNumbers)
            total = parts.join(sep);
    }
    t[QStringLiteral("editISPISOHdr")] = total;
    t[QStringLiteral("editDCGModeHdr")] = perFrame(&AeValues::dcgMode, [](double x) { return dcgModeText(int(x)); });
    return t;
}

// Finds the map entry nearest to the measured pair and returns its name along with a prefixed text
// showing its coordinates. A map with exactly one entry counts as not loaded, as does an empty one
// without gray seen.
IlluminantChoice chooseIlluminant(const QString &prefix, const IlluminantMap &map, bool graySeen, double rg, double bg)
{
    const QString tag = prefix + QLatin1Char(':');
    if (map.size() == 1 || (map.isEmpty() && !graySeen))
        return {QStringLiteral("Not load iq file"), tag + QStringLiteral("Not load iq file")};
    if (map.isEmpty())
        return {QStringLiteral("Gray only"), tag + QStringLiteral("Gray only")};
    // Squared distances are compared, which keeps the order and saves the root. This start value
    // is also a limit: if no entry lies below it, the result stays "Unknown" with zero
    // coordinates.
    double best = 255.0;
    QString name = QStringLiteral("Unknown");
    QPair<float, float> pair(0.0f, 0.0f);
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        const double d0 = double(it.value().first) - rg;
        const double d1 = double(it.value().second) - bg;
        const double d = d0 * d0 + d1 * d1;
        // For a measured (0.5, 0.5), an entry at (0.6, 0.5) gives 0.01 and beats one at (0.5, 0.8)
        // with 0.09. On a tie the entry visited first stays.
        if (d < best) {
            best = d;
            name = it.key();
            pair = it.value();
        }
    }
    return {name, tag + name + QLatin1Char('(') + formatNumber(pair.first, 4) + QLatin1Char(',')
                      + formatNumber(pair.second, 4) + QLatin1Char(')')};
}

// Platform names must match in full, including the slash in the paired ones. An unlisted name
// gives an empty path, which callers have to expect.
QString ccmTablePath(const QString &platformName)
{
    if (platformName == QLatin1String("VX7106/VX7108") || platformName == QLatin1String("VX7308"))
        return QStringLiteral("/ccm_calib/TuningPara/aCcmCof");
    if (platformName == QLatin1String("VM2204/VM2201") || platformName == QLatin1String("VX7102")
        || platformName == QLatin1String("VX7206"))
        return QStringLiteral("/ccm_calib_v2/TuningPara/aCcmCof");
    return QString();
}

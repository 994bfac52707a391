#pragma once
// The noise pages' window tests: a calibration window of one platform with its UI description and
// IQ file loaded (the working folder is the current folder while the rig lives), RAW options of
// 64 x 48, a captures folder, and helpers to run the pages' slots and jobs to their end.

#include "../frame/frametest.h"
#include "noisefixtures.h"

#include <QDir>
#include <QTableWidget>

#include <functional>
#include <vector>

namespace noisepage {

using namespace frametest;

struct PageRig
{
    // Source: the rows of the UI description and IQ file, or BundledSample.
    template <typename Source>
    explicit PageRig(int platform, const Source &source, int bits = 10, int bayer = 0)
        : delay(kNoOptionsDialog), files(source), window(openWindow(platform, files.files.uiPath))
    {
        files.prompts().queueFileName(files.files.iqPath);
        files.prompts().queueDialogRow(0);
        loaded = window->load_iq_file_from_menu();
        window->rawOptions[0] = window->rawOptionsEdit[0] = noisefix::kWidth;
        window->rawOptions[1] = window->rawOptionsEdit[1] = noisefix::kHeight;
        window->rawOptions[2] = window->rawOptionsEdit[2] = bits;
        window->rawOptions[3] = window->rawOptionsEdit[3] = bayer;
        captures = files.folder() + QStringLiteral("/captures");
        QDir().mkpath(captures);
        window->ui->DebugInfo->clear();
        files.prompts().clear();
    }
    explicit PageRig(int platform) : PageRig(platform, iqtest::calibPlatformRows(platform)) {}

    ScriptedPrompts &prompts() { return files.prompts(); }
    QStringList log() const { return logLines(*window); }
    void clearLog()
    {
        window->ui->DebugInfo->clear();
        files.prompts().clear();
    }
    // The boxes shown, as "kind|title|text".
    QStringList boxes()
    {
        QStringList out;
        for (const ScriptedPrompts::Shown &s : files.prompts().shown())
            out << s.kind + "|" + s.title + "|" + s.text;
        return out;
    }
    bool write(const QString &name, const QByteArray &bytes)
    {
        return noisefix::writeBytes(captures + QLatin1Char('/') + name, bytes);
    }
    // Runs the jobs of the window to their end and delivers what they handed back.
    bool settle(int timeoutMs = 20000)
    {
        const bool ended = pumpUntil([&] { return !window->any_job_running(); }, timeoutMs);
        pumpFor(50);
        return ended;
    }
    // The boxes after the folder dialog, a dialog's text left out; "no folder dialog" when the
    // load did not open one first.
    QStringList boxesAfterFolderDialog()
    {
        QStringList shown = boxes();
        if (shown.isEmpty() || !shown.first().startsWith(QLatin1String("folder|")))
            return {QStringLiteral("no folder dialog")};
        shown.removeFirst();
        for (QString &b : shown)
            if (b.startsWith(QLatin1String("dialog|")))
                b = b.section(QLatin1Char('|'), 0, 1) + QLatin1Char('|');
        return shown;
    }
    // "Load Raw Files" of the GIC & Bayer NR page on the captures folder, its job run to the end.
    void loadBnr(const QString &folder = QString())
    {
        prompts().queueFileName(folder.isEmpty() ? captures : folder);
        window->ui->btnLoadBNRRawFiles->click();
        settle();
    }
    QStringList tableRows(const QTableWidget *table) const
    {
        QStringList rows;
        for (int r = 0; r < table->rowCount(); ++r)
            rows << table->item(r, 1)->text() + QLatin1Char(' ') + table->item(r, 2)->text();
        return rows;
    }

    OptionsDelay delay;
    PlatformFiles files;
    std::unique_ptr<CalibrationTool> window;
    QString captures;
    bool loaded = false;
};

// The four captures of one ISO (capture names, flat frames of `value`).
inline void writeIsoSet(PageRig &rig, const QString &gain, uint16_t value = 200, const QString &light = "D65")
{
    using namespace noisefix;
    for (const QString &level : {QStringLiteral("lowL"), QStringLiteral("highL")})
        for (const QString &kind : {QStringLiteral("single"), QStringLiteral("multiple")})
            rig.write(captureName(level, kind, 0, gain, 10, ".raw", light),
                      raw16(flatSamples(level == QLatin1String("lowL") ? value : uint16_t(value * 4))));
}

} // namespace noisepage

namespace noisepage {

// Four noisy captures of one ISO: lowL around `value`, highL around 4 x `value`.
inline void writeNoisyIsoSet(PageRig &rig, const QString &gain, uint16_t value = 200)
{
    using namespace noisefix;
    uint32_t seed = uint32_t(gain.toDouble() * 100);
    for (const QString &level : {QStringLiteral("lowL"), QStringLiteral("highL")})
        for (const QString &kind : {QStringLiteral("single"), QStringLiteral("multiple")}) {
            const uint16_t base = level == QLatin1String("lowL") ? value : uint16_t(value * 4);
            rig.write(captureName(level, kind, 0, gain), raw16(noisySamples(base, kind == "single" ? 12 : 4, ++seed)));
        }
}

} // namespace noisepage

namespace noisepage {

// A load that ends before any set is published, with what each page logs (the folder dialog
// answered by prepare).
struct LoadFailure
{
    const char *label;
    std::function<void(PageRig &)> prepare;
    QStringList bnrLog;
    QStringList ynrLog;
    QStringList boxes; // after the folder dialog
};

inline std::vector<LoadFailure> loadFailures()
{
    using namespace noisefix;
    const QString four = "ISO(100) : The number of files that meet the requirements is 3 != 4";
    const QStringList offLadder{"->WARNING: iso(1000) does not satisfy 2^n.", "->ERROR: iso(1000) does not exist."};
    return {
        {"cancelled folder dialog", [](PageRig &rig) { rig.prompts().queueFileName(QString()); },
         {"->INFO(GIC & Bayer NR): Unselected folder!"}, {"->INFO(YNR & MFNR): Unselected folder!"}, {}},
        {"normal, lcg and hcg captures together",
         [](PageRig &rig) {
             for (const char *name : {"a_normal_1.raw", "a_lcg_1.raw", "a_hcg_1.raw"})
                 rig.write(name, "x");
             rig.prompts().queueFileName(rig.captures);
         },
         {"->ERROR(GIC & Bayer NR) : The raw file name must contains lcg/hcg/normal."},
         {"->ERROR(YNR & MFNR): The raw file name must contains lcg/hcg/normal."}, {}},
        {"a set of three files",
         [](PageRig &rig) {
             rig.write(captureName("lowL", "single"), raw16(flatSamples(7)));
             rig.write(captureName("highL", "single"), raw16(flatSamples(7)));
             rig.write(captureName("highL", "multiple"), raw16(flatSamples(7)));
             rig.prompts().queueFileName(rig.captures);
         },
         {"->INFO(GIC & Bayer NR): Start load raw files."}, {}, {"warning|Error|" + four}},
        {"a dismissed ISO slot choice",
         [](PageRig &rig) {
             writeIsoSet(rig, "2");
             writeIsoSet(rig, "20"); // ISO 1000: off the ladder, 800 not loaded: the user is asked
             rig.prompts().queueFileName(rig.captures);
             rig.prompts().queueDialogReject();
         },
         QStringList{"->INFO(GIC & Bayer NR): Start load raw files."} + offLadder +
             QStringList{"->ERROR(GIC & Bayer NR): ISO 1000 has no ISO slot, the load is refused."},
         offLadder + QStringList{"->ERROR(YNR & MFNR): ISO 1000 has no ISO slot, the load is refused."},
         {"dialog|DialogISOSelection|"}},
        {"an ISO off the ladder below the highest",
         [](PageRig &rig) {
             writeIsoSet(rig, "3");
             writeIsoSet(rig, "8");
             rig.prompts().queueFileName(rig.captures);
         },
         {"->INFO(GIC & Bayer NR): Start load raw files.", "->WARNING: iso(150) does not satisfy 2^n."},
         {"->WARNING: iso(150) does not satisfy 2^n."}, {"warning|Error|ISO = 150 does not meet requirements!"}},
    };
}

} // namespace noisepage

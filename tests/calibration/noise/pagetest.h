#pragma once
// The noise pages' window tests: a calibration window of one platform with its UI description and
// IQ file loaded (the working folder is the current folder while the rig lives), RAW options of
// 64 x 48, a captures folder, and helpers to run the pages' slots and jobs to their end.

#include "../frame/frametest.h"
#include "noisefixtures.h"

#include <QDir>
#include <QTableWidget>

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

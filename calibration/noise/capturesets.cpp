/*
 * Turns a folder of captures into sets of four file paths keyed by ISO, in two stages. The listing
 * parses file names into a map, tests each entry against the RAW options and decides on log mode.
 * The names it yields are then asked for simulator names, and the answers must be in the job
 * before the build stage starts, because copies and averages are looked up there by the exact
 * strings that were asked. The build walks the ISOs, picks or produces files for the low and then
 * the high light level, and gives up on the first ISO that does not end with four.
 */
#include "capturesets.h"

#include "calibmath.h"
#include "capturefiles.h"
#include "rawreader.h"

#include "calibration/noise/core/leveltransforms.h"
#include "platform/atomic_save.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <vector>

namespace {

QString line(const QString &level, const QString &tag, const QString &text)
{
    return QStringLiteral("->%1(%2)%3").arg(level, tag, text);
}

QStringList filesOf(const QDir &folder, const char *pattern)
{
    return folder.entryList({QLatin1String(pattern)}, QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

CaptureListing list_noise_captures(const QString &folderPath, const CaptureSetOptions &o,
                                   const CaptureNameParser &parse, const LogSink &log)
{
    CaptureListing out;
    const QDir folder(folderPath);
    auto enter = [&](const QStringList &names, bool isLog) {
        QMultiMap<int, RawCaptureInfo> parsed;
        parse(names, parsed);
        // Entered one by one in listing order, so that an ISO's latest entry comes back first.
        QList<QPair<int, RawCaptureInfo>> ordered;
        for (auto it = parsed.cbegin(); it != parsed.cend(); ++it)
            ordered.append({it.key(), it.value()});
        // Iterating a QMultiMap goes by key, and within a key from the newest entry to the oldest,
        // so the parser's map does not give the listing order back. The sort restores it before
        // the entries go into the result.
        std::stable_sort(ordered.begin(), ordered.end(), [&](const auto &a, const auto &b) {
            return names.indexOf(a.second.fileName) < names.indexOf(b.second.fileName);
        });
        for (const auto &entry : ordered) {
            const RawCaptureInfo &info = entry.second;
            // A negative light level or frame mode marks a name that could not be placed. The file
            // is left out with a warning and the listing goes on; if that happens to all the
            // files, the empty ISO list ends it further down.
            if (info.lightLevel < 0 || info.frameMode < 0) {
                log(line(QStringLiteral("WARNING"), o.tag,
                         QStringLiteral(": %1 skipped: %2.").arg(info.fileName, capture_group_fault(info))));
                continue;
            }
            NoiseCapture capture;
            capture.info = info;
            capture.isLog = isLog;
            // Log files count as named whatever they are called, so no simulator name is asked for
            // them and their own path goes into the set.
            capture.isNamed = isLog || !info.fileName.contains(QLatin1String("vxisp_"));
            out.captures.insert(entry.first, capture);
        }
    };

    if (!o.ynrPage && o.platform == 2)
        enter(filesOf(folder, "*.vxlog"), true);
    QStringList names = filesOf(folder, "*.raw");
    // The two kinds are not mixed: one ".raw" file is enough for the ".vxraw" files to be ignored.
    // The pattern "*.raw" does not match "a.vxraw", since the dot has to stand right before "raw".
    if (names.isEmpty()) {
        names = filesOf(folder, "*.vxraw");
        out.vxrawFolder = !names.isEmpty();
    }
    // Log files alone are not enough. The listing ends with ok false and no box text, the reason
    // having gone to the sink.
    if (names.isEmpty()) {
        log(line(QStringLiteral("ERROR"), o.tag, QStringLiteral(" : Imported file does not exist!")));
        return out;
    }
    enter(names, false);

    const QList<int> keys = out.captures.uniqueKeys();
    for (int iso : keys) {
        out.isos.append(iso);
        const QList<NoiseCapture> entries = out.captures.values(iso);
        // The first mismatch ends the whole listing, log files included. The ISO list and the
        // captures are then partly filled, so a caller has to look at ok before using them.
        for (const NoiseCapture &c : entries) {
            const QString &name = c.info.fileName;
            if (c.info.width != o.width || c.info.height != o.height) {
                out.box = QStringLiteral("Resolution is error , load %1 failed!").arg(name);
                return out;
            }
            if (c.info.bitDepth != o.bits) {
                out.box = QStringLiteral("Bits is error , load %1 failed!").arg(name);
                return out;
            }
            if (c.info.bayerOrder != o.bayer) {
                out.box = QStringLiteral("Bayer pattern is error , load %1 failed!").arg(name);
                return out;
            }
        }
        // One light level of one ISO is enough to switch the whole folder to log mode: either a
        // log file is there, or at least two singles that can be averaged. Two low-light singles
        // at ISO 50 give singles = 2 and turn it on; one single beside one multiple leaves it off.
        if (!o.ynrPage && o.platform == 2) {
            for (int level = 0; level < 2; ++level) {
                int logs = 0, singles = 0;
                for (const NoiseCapture &c : entries) {
                    if (c.info.lightLevel != level)
                        continue;
                    if (c.isLog)
                        ++logs;
                    else if (c.info.frameMode == 0)
                        ++singles;
                }
                if (logs > 0 || singles > 1)
                    out.logMode = true;
            }
        }
    }
    if (out.isos.isEmpty()) {
        out.box = QStringLiteral(" Imported file does not exist!");
        return out;
    }
    std::sort(out.isos.begin(), out.isos.end());
    out.ok = true;
    return out;
}

QString multiple_capture_name(const QString &singleName)
{
    // Everything from the last "single" on is dropped, the extension too: "a_single_b.raw" becomes
    // "a_multiple". Without "single" the index is -1, for which left() returns the whole name, and
    // "multiple" is put behind it.
    return singleName.left(singleName.lastIndexOf(QLatin1String("single"))) + QStringLiteral("multiple");
}

QStringList simulator_name_queries(const QMultiMap<int, NoiseCapture> &captures)
{
    QStringList names;
    for (const NoiseCapture &c : captures) {
        if (c.isNamed)
            continue;
        if (!names.contains(c.info.fileName))
            names.append(c.info.fileName);
        // The multi-frame name is asked for even if no such file exists, because an average of the
        // singles may have to be written under its answer. A name missing from the answers later
        // costs the set that file.
        if (c.info.frameMode == 0) {
            const QString multiple = multiple_capture_name(c.info.fileName);
            if (!names.contains(multiple))
                names.append(multiple);
        }
    }
    return names;
}

uint16_t averaged_sample(uint32_t sum, int read)
{
    // Adding half of the count before the division rounds halves up: sum 10 over 4 frames gives 12
    // / 4 = 3, sum 9 gives 2.75 and so 2. The cap comes before the conversion, as converting a
    // double beyond the range of uint16_t is undefined. The count must not be zero.
    const double v = (double(sum) + read * 0.5) / read;
    return v >= 65535.0 ? uint16_t(65535) : uint16_t(v);
}

namespace {

// One ISO's files, grouped by light level, kind and naming.
struct LevelGroups
{
    // Named files enter a set as they are, captured ones first need a copy under their simulator
    // name. Each list keeps the map's order, newest entry first, so first() is the file that came
    // last in the listing.
    QList<NoiseCapture> namedSingles, capturedSingles, namedMultiples, capturedMultiples, logs;
};

// Produces the files of one ISO after another. It keeps references to the job and the sink, so
// both must outlive it, and it carries the log table from one ISO to the next.
class SetBuilder
{
public:
    SetBuilder(const CaptureSetJob &job, const LogSink &log) : job(job), o(job.options), log(log) {}

    // The files of one ISO, in slot order.
    QStringList filesOf(int iso)
    {
        LevelGroups groups[2];
        for (const NoiseCapture &c : job.captures.values(iso)) {
            // Index 0 is low light and 1 high light; a level other than 1 lands in 0. Likewise,
            // frame mode 0 is a single and other modes count as multiple.
            LevelGroups &g = groups[c.info.lightLevel == 1 ? 1 : 0];
            if (c.isLog)
                g.logs.append(c);
            else if (c.info.frameMode == 0)
                (c.isNamed ? g.namedSingles : g.capturedSingles).append(c);
            else
                (c.isNamed ? g.namedMultiples : g.capturedMultiples).append(c);
        }
        QStringList files;
        // Low light goes first, and within a level the single goes before the multiple, which
        // gives the slot order. No placeholder is added for a file that cannot be had; the list
        // just gets shorter, and the caller notices by its size.
        for (int level = 0; level < 2; ++level) {
            if (!o.ynrPage && o.platform == 2 && job.logMode)
                addLogLevel(files, groups[level], iso, level);
            else
                addLevel(files, groups[level], iso);
        }
        return files;
    }

private:
    QString pathOf(const QString &name) const { return job.folder + QLatin1Char('/') + name; }
    QString error(const QString &text) const { return QStringLiteral("->ERROR(%1)%2").arg(o.tag, text); }

    void addLevel(QStringList &files, const LevelGroups &g, int iso)
    {
        Q_UNUSED(iso);
        // Named files win over captured ones, and all of them are added, so two named singles of
        // one level make the list too long. Of the captured singles just the newest is converted.
        if (!g.namedSingles.isEmpty()) {
            for (const NoiseCapture &c : g.namedSingles)
                files.append(pathOf(c.info.fileName));
        } else if (!g.capturedSingles.isEmpty()) {
            convertInto(files, g.capturedSingles.first());
        }
        if (!g.namedMultiples.isEmpty()) {
            for (const NoiseCapture &c : g.namedMultiples)
                files.append(pathOf(c.info.fileName));
        } else if (!g.capturedMultiples.isEmpty()) {
            for (const NoiseCapture &c : g.capturedMultiples)
                convertInto(files, c);
        } else if (g.capturedSingles.size() > 1 && (o.ynrPage || o.platform <= 1)) {
            // The last resort for the multiple slot: two or more captured singles are averaged.
            // Named singles take no part in this average.
            averageLinearly(files, g.capturedSingles);
        }
    }

    void addLogLevel(QStringList &files, const LevelGroups &g, int iso, int level)
    {
        if (!g.namedSingles.isEmpty()) {
            for (const NoiseCapture &c : g.namedSingles)
                files.append(pathOf(c.info.fileName));
        } else if (!g.capturedSingles.isEmpty()) {
            convertInto(files, g.capturedSingles.first());
        }
        if (!g.logs.isEmpty()) {
            for (const NoiseCapture &c : g.logs)
                files.append(pathOf(c.info.fileName));
        } else {
            // Unlike the linear case, named and captured singles are averaged together. The named
            // ones stand first, so if there is one, the output name is derived from it. Multiple
            // captures in other formats are not looked at in log mode.
            const QList<NoiseCapture> singles = g.namedSingles + g.capturedSingles;
            if (singles.size() > 1)
                averageInLogDomain(files, singles, iso, level);
        }
    }

    // A capture-named file under its simulator name; added only when the copy stands.
    void convertInto(QStringList &files, const NoiseCapture &c)
    {
        const QString name = c.info.fileName;
        const QString simulatorName = job.simulatorNames.value(name);
        if (simulatorName.isEmpty()) {
            log(error(QStringLiteral(": no simulator name for %1.").arg(name)));
            return;
        }
        const QString source = pathOf(name);
        const QString target = pathOf(simulatorName);
        if (name.endsWith(QLatin1String(".vxraw"))) {
            if (!convert_vxraw_to_raw(source, o.width, o.height, target)) {
                log(error(QStringLiteral(": Load *.vxraw failed!")));
                // A copy left by an earlier run is used again without being compared with its
                // source. The ".vxraw" branch has no such shortcut and converts on every run.
                return;
            }
        } else if (!QFileInfo::exists(target)) {
            QFile in(source);
            if (!in.open(QIODevice::ReadOnly)) {
                log(error(QStringLiteral(": cannot read %1: %2").arg(source, in.errorString())));
                return;
            }
            const QByteArray bytes = in.readAll();
            std::string reason;
            if (!iq_platform::save_file(target.toStdString(), bytes.constData(), size_t(bytes.size()), &reason)) {
                log(error(QStringLiteral(": cannot write %1: %2").arg(target, QString::fromStdString(reason))));
                return;
            }
        }
        files.append(target);
    }

    // Reads one frame at the RAW options' size, samples at their native depth; false with its line.
    bool readFrame(const NoiseCapture &c, std::vector<uint16_t> &frame)
    {
        const QString name = c.info.fileName;
        const QString path = pathOf(name);
        const size_t count = size_t(o.width) * size_t(o.height);
        // The buffer is shared by all frames of an average; assigning sizes it and clears the
        // samples of the frame before.
        frame.assign(count, 0);
        if (o.ynrPage && !job.vxrawFolder) {
            // The first width x height little-endian words of the file.
            QFile in(path);
            // A longer file is accepted and its tail ignored, a shorter one is refused. For 4 x 2
            // samples, count is 8 and at least 16 bytes are needed. The size is tested again after
            // reading, since a read can come back short.
            if (in.open(QIODevice::ReadOnly) && in.size() >= qint64(count) * 2) {
                const QByteArray bytes = in.read(qint64(count) * 2);
                if (bytes.size() == int(count * 2)) {
                    const auto *b = reinterpret_cast<const uint8_t *>(bytes.constData());
                    // Joining the bytes by hand makes the result independent of the host's byte
                    // order: 0x34 followed by 0x12 gives 0x1234.
                    for (size_t k = 0; k < count; ++k)
                        frame[k] = uint16_t(b[2 * k] | (b[2 * k + 1] << 8));
                    return true;
                }
            }
            log(QStringLiteral("Open %1failed!").arg(name));
            return false;
        }
        if (read_raw_file_native(path, frame.data(), o.width, o.height, o.bits))
            return true;
        log(o.ynrPage ? QStringLiteral("->ERROR(%1):Open %2failed!").arg(o.tag, name)
                      : QStringLiteral("Open %1failed!").arg(name));
        return false;
    }

    bool writeAverage(QStringList &files, const QString &name, const std::vector<uint32_t> &sums, int read)
    {
        // No line is logged here, because readFrame has already logged one for each frame that
        // failed.
        if (read == 0)
            return false;
        std::vector<uint8_t> bytes(sums.size() * 2);
        for (size_t k = 0; k < sums.size(); ++k) {
            const uint16_t v = averaged_sample(sums[k], read);
            bytes[2 * k] = uint8_t(v & 0xFF);
            bytes[2 * k + 1] = uint8_t(v >> 8);
        }
        const QString path = pathOf(name);
        std::string reason;
        if (!iq_platform::save_file(path.toStdString(), bytes.data(), bytes.size(), &reason)) {
            log(error(QStringLiteral(": cannot write %1: %2").arg(path, QString::fromStdString(reason))));
            return false;
        }
        // The path joins the set only after the save has succeeded, so a failed write shows up as
        // a missing file.
        files.append(path);
        return true;
    }

    void averageLinearly(QStringList &files, const QList<NoiseCapture> &singles)
    {
        const QString name = job.simulatorNames.value(multiple_capture_name(singles.first().info.fileName));
        if (name.isEmpty()) {
            log(error(QStringLiteral(": no simulator name for %1.").arg(singles.first().info.fileName)));
            return;
        }
        // A 32-bit sum holds 65537 frames of the largest sample, 65535, before it would wrap.
        std::vector<uint32_t> sums(size_t(o.width) * size_t(o.height), 0);
        std::vector<uint16_t> frame;
        int read = 0;
        for (const NoiseCapture &c : singles) {
            // A frame that cannot be read is left out of both the sum and the count, so the
            // average stays right for the remaining ones.
            if (!readFrame(c, frame))
                continue;
            for (size_t k = 0; k < sums.size(); ++k)
                sums[k] += frame[k];
            ++read;
        }
        writeAverage(files, name, sums, read);
    }

    QString logAverageName(const NoiseCapture &first, int iso, int level) const
    {
        const QString name = first.info.fileName;
        QString out;
        if (name.contains(QLatin1String("vxisp_"))) {
            out = job.simulatorNames.value(multiple_capture_name(name));
            // The empty answer has to return before the extension is added; otherwise the name
            // would be ".vxlog" and the caller's test for an empty name would not catch it.
            if (out.isEmpty())
                return QString();
        } else {
            // The name is rebuilt from the ISO and the level, keeping what follows "single" in the
            // first part and all from the first underscore on. At ISO 400 and level 1,
            // "8xhighLsingle2_a.raw" gives 400 / 50 = 8 and so "8xhighLmultiple2_a.vxlog". The 6
            // is the length of "single".
            const QString head = name.section(QLatin1Char('_'), 0, 0);
            const int single = head.lastIndexOf(QLatin1String("single"));
            const QString rest = single < 0 ? QString() : head.mid(single + 6);
            const int underscore = name.indexOf(QLatin1Char('_'));
            out = QString::number(iso / 50) +
                  (level == 0 ? QStringLiteral("xlowLmultiple") : QStringLiteral("xhighLmultiple")) + rest +
                  (underscore < 0 ? QString() : name.mid(underscore));
        }
        const int dot = out.lastIndexOf(QLatin1Char('.'));
        return (dot < 0 ? out : out.left(dot)) + QStringLiteral(".vxlog");
    }

    void averageInLogDomain(QStringList &files, const QList<NoiseCapture> &singles, int iso, int level)
    {
        const QString name = logAverageName(singles.first(), iso, level);
        if (name.isEmpty()) {
            log(error(QStringLiteral(": no simulator name for %1.").arg(singles.first().info.fileName)));
            return;
        }
        // The table is filled on first use and kept for the later ISOs and levels, as it depends
        // on neither black level nor bit depth.
        if (!logTableReady) {
            LevelTransform t;
            init_trans_transform(t);
            for (int v = 0; v < kTwelveBitLevels; ++v)
                logTable[size_t(v)] = trans_table_value(t, v);
            logTableReady = true;
        }
        // An ISO without an entry is averaged with nothing subtracted.
        const std::array<int, 4> black = job.blackLevels.value(iso, std::array<int, 4>{0, 0, 0, 0});
        const int bits = o.bits;
        std::vector<uint32_t> sums(size_t(o.width) * size_t(o.height), 0);
        std::vector<uint16_t> frame;
        int read = 0;
        for (const NoiseCapture &c : singles) {
            if (!readFrame(c, frame))
                continue;
            size_t k = 0;
            for (int row = 0; row < o.height; ++row)
                for (int column = 0; column < o.width; ++column, ++k) {
                    // Samples are brought to 12 bits to index the table: a 10-bit 1023 becomes
                    // 4092, a 14-bit 16383 becomes 4095. The cap keeps samples above their nominal
                    // depth inside the table, and the floor at zero does so for samples below
                    // black.
                    int v = bits <= 12 ? int(frame[k]) << (12 - bits) : int(frame[k]) >> (bits - 12);
                    v = std::min(v, kTwelveBitLevels - 1);
                    v = std::max(0, v - black[size_t(bayer_channel_of(o.bayer, row, column))]);
                    const int t = logTable[size_t(v)] + 8;
                    // The table value goes back to the RAW depth before it is summed. With a table
                    // value of 100, t is 108: 10 bits give 108 >> 4 = 6, 12 bits give 27, 16 bits
                    // give 432.
                    sums[k] += uint32_t(bits <= 14 ? t >> (14 - bits) : t << (bits - 14));
                }
            ++read;
        }
        writeAverage(files, name, sums, read);
    }

    const CaptureSetJob &job;
    const CaptureSetOptions &o;
    const LogSink &log;
    bool logTableReady = false;
    std::array<int, kTwelveBitLevels> logTable{};
};

} // namespace

CaptureSetOutcome build_capture_sets(const CaptureSetJob &job, const LogSink &log, const std::atomic<bool> *cancel)
{
    CaptureSetOutcome out;
    SetBuilder builder(job, log);
    const int n = job.isos.size();
    for (int i = 0; i < n; ++i) {
        // The flag is polled between ISOs, so an ISO that has begun is finished first. A null
        // pointer means the run cannot be cancelled. Sets finished so far stay in the outcome,
        // with ok false.
        if (cancel && cancel->load()) {
            out.cancelled = true;
            return out;
        }
        const int iso = job.isos.at(i);
        const QStringList files = builder.filesOf(iso);
        if (files.size() != 4) {
            out.box = QStringLiteral("ISO(%1) : The number of files that meet the requirements is %2 != 4")
                          .arg(iso)
                          .arg(files.size());
            // One bad ISO discards the sets of the earlier ones too, though files already written
            // to the folder stay there. An empty ISO list, by contrast, ends with ok true and no
            // sets.
            out.sets.clear();
            return out;
        }
        out.sets.insert(iso, files);
        if (!job.options.ynrPage)
            log(QStringLiteral("->INFO(%1): current progress  %2%")
                    .arg(job.options.tag)
                    .arg(100.0 * (i + 1) / n, 0, 'f', 2));
    }
    out.ok = true;
    return out;
}

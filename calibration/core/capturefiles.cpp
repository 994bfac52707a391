/*
 * Takes capture names apart by position and copies plain RAW captures into the planes of a noise
 * work record. The naming functions rely on a fixed order of "_"-separated fields. The public
 * loaders pass their record to one template, which checks the list and the record first and then
 * reads the files one by one through readFrame. A record's set-up must have run before its loader,
 * since loading allocates no planes and sizes its reads by the record's width and height.
 */
#include "capturefiles.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

QString file_base_name(const QString &path)
{
    // Without a "/" lastIndexOf gives -1, so mid starts at 0 and keeps the whole path. "a/b.c.raw"
    // becomes "b.c.raw" here and "b.c" below.
    const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? name : name.left(dot);
}

bool dir_exists(const QString &path) { return QDir(path).exists(); }

QString dir_or_dot(const QString &folder) { return folder.isEmpty() ? QStringLiteral(".") : folder; }

QString light_name_from_file_name(const QString &name)
{
    if (name.startsWith(QLatin1String("vxisp"), Qt::CaseInsensitive))
        return name.section(QLatin1Char('_'), 2, 2).toUpper();
    return name.section(QLatin1Char('_'), 0, 0).toUpper();
}

bool list_contains(const QString &text, const QStringList &list) { return list.contains(text, Qt::CaseSensitive); }

int detect_sensor_mode(const QDir &folder)
{
    // QDir matches name filters without regard to case unless told otherwise, so "HCG_" files
    // count as well.
    auto any = [&](const char *pattern) {
        return !folder.entryList({QLatin1String(pattern)}, QDir::Files | QDir::NoDotAndDotDot, QDir::Name).isEmpty();
    };
    const bool normal = any("*normal_*");
    const bool lcg = any("*lcg_*");
    const bool hcg = any("*hcg_*");
    if (normal && lcg && hcg)
        return -1;
    // A folder with "hcg_" and "normal_" files but no "lcg_" ones meets neither test and ends as
    // 0.
    if (hcg && !normal && !lcg)
        return 1;
    return 0;
}

namespace {

QString field(const QString &name, int index) { return name.section(QLatin1Char('_'), index, index); }

// The text before the last `mark`, or the whole text when it has none.
QString beforeLast(const QString &text, QChar mark) { return text.left(text.lastIndexOf(mark)); }

} // namespace

// A missing field comes out empty and a number that does not parse becomes 0, so a name is built
// for any input.
QString build_simulator_raw_name(const QString &name, int bayerOrder, const float gains[4])
{
    const QString bits = field(name, 5).section(QLatin1Char('b'), 0, 0);
    const float gain = beforeLast(field(name, 6), QLatin1Char('x')).toFloat();
    const float seconds = beforeLast(field(name, 7), QLatin1Char('s')).toFloat();
    // A field of "0.01s" gives 10 ms. NaN fails the >= test below and becomes 1, and 2147483520 is
    // the largest float below 2^31, so the cast to int stays defined.
    const float rounded = std::roundf(seconds * 1000.0f);
    // At least 1 ms; a huge or undefined exposure is held to the int range.
    const int milliseconds = !(rounded >= 1.0f) ? 1 : rounded >= 2147483520.0f ? 2147483520 : int(rounded);
    QString out = QString::asprintf("%.0fx", double(gain));
    out += field(name, 9) + field(name, 10) + field(name, 8);
    out += QLatin1Char('_') + field(name, 3) + QLatin1Char('_') + field(name, 4) + QLatin1Char('_') + bits;
    // A gain of 4 is written as ISO 200, and an R gain of 1.5 as 1536.
    out += QString::asprintf("_%d_%.0f_%d_%.0f_%.0f_1024_1024.raw", bayerOrder, double(gain) * 50.0, milliseconds,
                             double(gains[0]) * 1024.0, double(gains[3]) * 1024.0);
    return out;
}

// Paths and names stay paired by index if both lists had the same length on entry. NoSort promises
// no order, so a caller that needs one has to provide it.
bool list_image_files(const QDir &folder, const QStringList &filters, QStringList &paths, QStringList &names)
{
    const QFileInfoList entries = folder.entryInfoList(filters, QDir::Files | QDir::NoDotAndDotDot, QDir::NoSort);
    if (entries.isEmpty())
        return false;
    for (const QFileInfo &entry : entries) {
        paths.append(entry.absoluteFilePath());
        names.append(entry.fileName());
    }
    return true;
}

namespace {

// Fills a zeroed frame from the file, in blocks; a short file leaves the rest 0.
void readFrame(QFile &file, int32_t *frame, int64_t count, int bytesPerSample)
{
    // The set-up leaves its malloc'd planes uninitialised, so clearing first is what makes the
    // unread part of a frame zero.
    std::memset(frame, 0, size_t(count) * sizeof(int32_t));
    constexpr int64_t kBlockSamples = 1 << 16;
    std::vector<uint8_t> block(size_t(kBlockSamples * bytesPerSample));
    int64_t done = 0;
    while (done < count) {
        const int64_t want = std::min(kBlockSamples, count - done) * bytesPerSample;
        const qint64 got = file.read(reinterpret_cast<char *>(block.data()), want);
        if (got <= 0)
            return;
        const int64_t samples = got / bytesPerSample; // a last odd byte is no sample
        if (bytesPerSample == 1) {
            for (int64_t k = 0; k < samples; ++k)
                frame[done + k] = block[size_t(k)];
        } else {
            // The low byte comes first: bytes 0x34, 0x12 give 0x1234 whatever the host's byte
            // order.
            for (int64_t k = 0; k < samples; ++k)
                frame[done + k] = int32_t(block[size_t(2 * k)] | (block[size_t(2 * k + 1)] << 8));
        }
        done += samples;
        // A short read is taken as the end of the file. Going on after an odd number of bytes
        // would pair bytes of different samples.
        if (got < want)
            return;
    }
}

// An empty list passes the checks, opens nothing and sets the frame count to 0.
template <typename Record>
bool loadCaptures(const QStringList &files, Record &record, int bits)
{
    if (files.size() > kNoiseFrames)
        return false;
    // The set-up sized the planes with the same function. If width or height grew after it,
    // readFrame would clear and fill past the end of a plane.
    const int64_t count = noise_frame_samples(record.width, record.height);
    if (count < 1)
        return false;
    for (int i = 0; i < files.size(); ++i)
        if (!record.frames[i])
            return false;
    const int bytesPerSample = bits < 9 ? 1 : 2;
    for (int i = 0; i < files.size(); ++i) {
        QFile file(files.at(i));
        if (!file.open(QIODevice::ReadOnly))
            return false;
        readFrame(file, record.frames[i], count, bytesPerSample);
    }
    record.frameCount = files.size();
    return true;
}

} // namespace

bool load_gic_calib_raws(const QStringList &files, GicCalibFrames &record)
{
    return loadCaptures(files, record, record.rawBits);
}

bool load_bayernr_calib_raws(const QStringList &files, BayernrCalibFrames &record)
{
    return loadCaptures(files, record, record.rawBits);
}

bool load_bayertnr_calib_raws(const QStringList &files, BayertnrCalibFrames &record)
{
    return loadCaptures(files, record, record.rawBits);
}

bool load_bayertnr_v30_calib_raws(const QStringList &files, BayertnrV30CalibFrames &record)
{
    return loadCaptures(files, record, record.rawBits);
}

bool load_ynr_calib_raws(const QStringList &files, GicCalibFrames &record)
{
    // setup_gic_calib_frames fixes outputBits at 8, so luma files are read as bytes even when
    // rawBits is 10.
    return loadCaptures(files, record, record.outputBits);
}

char *latin1_dup(const QString &text)
{
    // A zero character inside the text is copied too, but C code will see the string end there.
    const QByteArray bytes = text.toLatin1();
    char *copy = static_cast<char *>(std::malloc(size_t(bytes.size()) + 1));
    if (!copy)
        return nullptr;
    std::memcpy(copy, bytes.constData(), size_t(bytes.size()));
    copy[bytes.size()] = '\0';
    return copy;
}

// The copy came from malloc, so it has to be released here and not with delete[].
void latin1_free(char *text)
{
    if (text)
        std::free(text);
}

// Times the offline configuration (map the first file, find its raw-format record, rewrite
// "aiq_offline.ini" through the atomic writer) on 4K 10-bit containers of 3 and 24 frames.
// Usage: offlineraw_bench [runs]
#include "blockstream.h"
#include "offlineraw.h"
#include "platform/atomic_save.h"
#include "rawfixtures.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 3840;
constexpr int kHeight = 2160;

// Writes a container block by block so the file never sits in memory whole.
bool writeContainer(const QString &path, int frames)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // put16 and put32 write the low byte first whatever the byte order of the host, and return
    // false on a short write.
    auto put16 = [&](uint16_t v) { const char b[2] = {char(v & 0xFF), char(v >> 8)}; return file.write(b, 2) == 2; };
    auto put32 = [&](uint32_t v) {
        const char b[4] = {char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char(v >> 24)};
        return file.write(b, 4) == 4;
    };
    const fixtures::Bytes record = fixtures::encode(fixtures::rawFormat(kWidth, kHeight, 10, 1, 0, 0));
    // 3840 x 2160 samples at 10 bits are 10,368,000 bytes. The product before the division is
    // 82,944,000, which fits 32 bits. Three frames make about 31 MB and 24 frames about 249 MB.
    const uint32_t frameBytes = uint32_t(kWidth) * kHeight * 10 / 8;
    const std::vector<char> frame(frameBytes, 0x5A);
    // The layout is the begin tag, then blocks of tag, 32-bit size and payload, then a bare end
    // tag. The format record comes before any frame. The chain stops at the first write that
    // fails, so nothing is appended after a gap.
    bool ok = put16(kBeginTag) && put16(kTagRawFormat) && put32(uint32_t(record.size())) &&
              file.write(reinterpret_cast<const char *>(record.data()), qint64(record.size())) == qint64(record.size());
    for (int i = 0; ok && i < frames; ++i)
        ok = put16(kTagNormalFrame) && put32(frameBytes) && file.write(frame.data(), frameBytes) == frameBytes;
    return ok && put16(kEndTag);
}

// Sorts its own copy and returns the upper middle value: with 50 runs that is index 25, the 26th
// smallest. At least one value is required.
double medianOf(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
    QTemporaryDir dir;
    // The path is kept as encoded bytes in a std::string because the atomic writer takes that
    // form; QFile gets it converted back.
    const std::string ini = QFile::encodeName(dir.filePath("aiq_offline.ini")).toStdString();
    for (const int frames : {3, 24}) {
        const QString path = dir.filePath(QStringLiteral("capture_%1.vxraw").arg(frames));
        if (!writeContainer(path, frames)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
        std::vector<double> times;
        std::vector<double> readTimes;
        for (int run = 0; run <= runs; ++run) {
            QElapsedTimer timer;
            timer.start();
            // The timer keeps running after this reading, so the lookup time is a part of the
            // total recorded below, not an addition to it.
            const OfflineRawFormat format = offlineRawFormatFromFile(path);
            const double readMs = timer.nsecsElapsed() / 1e6;
            QFile existing(QString::fromStdString(ini));
            // On the very first pass there is no ini file and the old text is empty. Later passes,
            // including those for the second container, rewrite the file the previous pass saved.
            const QByteArray old = existing.open(QIODevice::ReadOnly) ? existing.readAll() : QByteArray();
            const QByteArray bytes = composeOfflineIni(old, format);
            std::string error;
            // The format is tested first, so a failed lookup never reaches the save and leaves the
            // ini file as it was; the error text printed is then empty.
            if (!format.ok || !iq_platform::save_file(ini, bytes.constData(), size_t(bytes.size()), &error)) {
                std::fprintf(stderr, "configuration failed: %s\n", error.c_str());
                return 1;
            }
            if (run > 0) { // the first run warms the cache
                times.push_back(timer.nsecsElapsed() / 1e6);
                readTimes.push_back(readMs);
            }
        }
        std::printf("offline configuration, %d frames (%.0f MB): median %.3f ms, max %.3f ms over %d runs "
                    "(format lookup alone: median %.3f ms; the rest is the durable ini save)\n",
                    frames, QFileInfo(path).size() / 1e6, medianOf(times), *std::max_element(times.begin(), times.end()),
                    runs, medianOf(readTimes));
    }
    return 0;
}

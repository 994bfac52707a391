/*
 * Measures the blocks placed on each capture, folds them into one pass flag and writes the
 * capture, its block list and its values to a folder of its own. The block lists drive the loop; a
 * capture that is absent or not 16-bit single-channel is passed over without touching the flag.
 */
#include "gicchartcheck.h"

#include "platform/atomic_save.h"

#include <QDir>

#include <cmath>
#include <limits>
#include <vector>

QString gic_result_subfolder(const QString &name)
{
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? name : name.left(dot);
}

bool check_gic_chart(const QMap<QString, cv::Mat> &images, const QMap<QString, GicBlockList> &lists,
                     const QString &resultFolder, const std::function<void(const QString &)> &log)
{
    bool pass = true;
    for (auto it = lists.constBegin(); it != lists.constEnd(); ++it) {
        const QString &name = it.key();
        const auto found = images.constFind(name);
        if (found == images.constEnd() || found.value().type() != CV_16UC1)
            continue;
        // detect_gic_blocks gets a bare pointer and the byte loop below indexes the pixels flat,
        // so rows with gaps between them must first be packed by clone.
        const cv::Mat image = found.value().isContinuous() ? found.value() : found.value().clone();
        float values[kGicBlocks];
        std::fill(values, values + kGicBlocks, std::numeric_limits<float>::quiet_NaN());
        detect_gic_blocks(image.ptr<uint16_t>(), it.value(), values);
        // The test is negated so that NaN, which compares false with everything, fails too; v <
        // threshold would let it through.
        for (float v : values)
            if (!(v >= kGicPassThreshold))
                pass = false;

        const QString folder = resultFolder + QLatin1Char('/') + gic_result_subfolder(name);
        QDir().mkpath(folder);
        std::vector<uint8_t> capture(image.total() * 2);
        const uint16_t *samples = image.ptr<uint16_t>();
        for (size_t k = 0; k < image.total(); ++k) {
            // Low byte first whatever the host's order: 0x0123 is stored as 23 01.
            capture[2 * k] = uint8_t(samples[k] & 0xFF);
            capture[2 * k + 1] = uint8_t(samples[k] >> 8);
        }
        const auto blocks = gic_block_list_bytes(it.value());
        const std::string text = gic_values_text(values);
        const std::string base = folder.toStdString() + "/";
        const std::vector<iq_platform::FileBytes> files = {
            {base + name.toStdString(), capture.data(), capture.size()},
            {base + "GIblockPos.bin", blocks.data(), blocks.size()},
            {base + "gilog.txt", text.data(), text.size()},
        };
        std::string reason;
        if (!iq_platform::save_files(files, &reason))
            log(QStringLiteral("->ERROR(GIC & Bayer NR): cannot write %1: %2").arg(folder, QString::fromStdString(reason)));
    }
    return pass;
}

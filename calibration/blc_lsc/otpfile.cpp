/*
 * Fills the record in two passes over the same path: QSettings delivers the scalar values, which a
 * key table maps to byte offsets, and then the raw bytes go to the block parser for the tables.
 * The scalars are stored before the size and open checks, so a refused file can still have changed
 * them. The loaded flag is set last.
 */
#include "otpfile.h"

#include "otpblocks.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <cstddef>
#include <cstring>

namespace {

// Ties an ini key to a field by byte offset, so a new scalar needs just one more row in the table.
struct OtpKey
{
    const char *key;
    size_t offset;
    bool wide; // the 32-bit LSC flag
};

const OtpKey kKeys[] = {
    {"VXAWBOTPParam/r_value", offsetof(OtpParam, awbRValue), false},
    {"VXAWBOTPParam/b_value", offsetof(OtpParam, awbBValue), false},
    {"VXAWBOTPParam/gr_value", offsetof(OtpParam, awbGrValue), false},
    {"VXAWBOTPParam/golden_r_value", offsetof(OtpParam, goldenRValue), false},
    {"VXAWBOTPParam/golden_b_value", offsetof(OtpParam, goldenBValue), false},
    {"VXAWBOTPParam/golden_gr_value", offsetof(OtpParam, goldenGrValue), false},
    {"VXLSCOTPParam/flag", offsetof(OtpParam, lscFlag), true},
    {"VXLSCOTPParam/width", offsetof(OtpParam, lscWidth), false},
    {"VXLSCOTPParam/height", offsetof(OtpParam, lscHeight), false},
    {"VXLSCOTPParam/tablesize", offsetof(OtpParam, lscTableSize), false},
};

} // namespace

OtpFileResult read_otp_param_plain(const QString &path, OtpParam &record)
{
    {
        // Block lines make QSettings report a format error, yet the keys around them are read.
        const QSettings ini(path, QSettings::IniFormat);
        char *const base = reinterpret_cast<char *>(&record);
        for (const OtpKey &k : kKeys) {
            const QString text = ini.value(QString::fromLatin1(k.key)).toString();
            // A missing key yields an invalid QVariant, whose string is empty, so the field keeps
            // its earlier value.
            if (text.isEmpty())
                continue;
            bool ok = false;
            const int value = text.toInt(&ok, 10);
            const int32_t stored = ok ? value : 0;
            if (k.wide) {
                // Copies bytes because a field of the packed record may lie at an unaligned
                // address.
                std::memcpy(base + k.offset, &stored, sizeof stored);
            } else {
                // Keeps the low half: 65537 is stored as 1.
                const uint16_t low = uint16_t(uint32_t(stored));
                std::memcpy(base + k.offset, &low, sizeof low);
            }
        }
    }

    // QFileInfo reports size 0 for a missing file, so that case ends as SizeRefused and not as
    // OpenFailed.
    const qint64 size = QFileInfo(path).size();
    if (size <= 0 || size > kOtpFileMaxBytes)
        return OtpFileResult::SizeRefused;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return OtpFileResult::OpenFailed;
    // The cap bounds the read even if the file grows after the size check.
    const QByteArray bytes = file.read(kOtpFileMaxBytes + 1);
    file.close();
    parse_otp_table_blocks(bytes.constData(), size_t(bytes.size()), record);
    record.loaded = 1;
    return OtpFileResult::Read;
}

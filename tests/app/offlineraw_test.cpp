// The offline-RAW configuration without widgets: the format read from container bytes and the
// rewrite of "aiq_offline.ini" that keeps every other byte.
#include "offlineraw.h"

#include "blockstream.h"
#include "rawfixtures.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

OfflineRawFormat readBytes(const fixtures::Bytes &bytes)
{
    return offlineRawFormatFromBytes(bytes.data(), qint64(bytes.size()));
}

// Builds a container whose single block is a 640 x 480 raw-format record. The cut shortens the
// record before it is wrapped, so the begin and end tags stay intact; it must not exceed the
// record's size.
fixtures::Bytes formatOnly(int depth, int bayer, int payloadCut = 0)
{
    fixtures::Bytes record = fixtures::encode(fixtures::rawFormat(640, 480, depth, 1, 1, bayer));
    record.resize(record.size() - size_t(payloadCut));
    return fixtures::ContainerBuilder().begin().block(kTagRawFormat, record).end().bytes();
}

// The expected result of a successful read; failure stays empty.
OfflineRawFormat good(int width, int height, const char *format)
{
    OfflineRawFormat f;
    f.ok = true;
    f.width = width;
    f.height = height;
    f.format = QString::fromLatin1(format);
    return f;
}

} // namespace

TEST(OfflineRawFormat, FromContainerBytes)
{
    // The name is the Bayer letters followed by the depth: code 2 at depth 12 gives "GR12". Depths
    // 8 and 16 are accepted, 7 and 17 refused. A missing begin tag does not end the search, so
    // that row collects two messages in order. The last row has no end tag and still succeeds,
    // because its record is complete.
    const struct {
        const char *what;
        fixtures::Bytes bytes;
        const char *format; // null: refused
        QStringList failure;
    } rows[] = {
        {"BG10", formatOnly(10, 0), "BG10", {}},
        {"GB8 at the lowest depth", formatOnly(8, 1), "GB8", {}},
        {"GR12", formatOnly(12, 2), "GR12", {}},
        {"RG for code 3", formatOnly(16, 3), "RG16", {}},
        {"RG for code 7", formatOnly(12, 7), "RG12", {}},
        {"depth 7", formatOnly(7, 0), nullptr, {"bpp not expected"}},
        {"depth 17", formatOnly(17, 0), nullptr, {"bpp not expected"}},
        {"depth 255", formatOnly(255, 0), nullptr, {"bpp not expected"}},
        {"payload one byte short", formatOnly(10, 0, 1), nullptr, {"Can not find Raw Format Block! "}},
        {"no raw-format block",
         fixtures::ContainerBuilder().begin().block(kTagFrameInfo, fixtures::encode(fixtures::sampleFrameInfo())).end().bytes(),
         nullptr,
         {"Can not find Raw Format Block! "}},
        {"no begin tag", fixtures::Bytes{1, 2, 3, 4}, nullptr, {"Can not find file begin tag!", "Can not find Raw Format Block! "}},
        {"cut inside the block", fixtures::ContainerBuilder().begin().block(kTagRawFormat, fixtures::encode(fixtures::rawFormat(8, 8, 10, 1))).bytes(),
         "RG10", {}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        const OfflineRawFormat f = readBytes(row.bytes);
        EXPECT_EQ(f.ok, row.format != nullptr);
        // Compares the whole list, so a successful row also proves that no message was left
        // behind.
        EXPECT_EQ(f.failure, row.failure);
        if (row.format)
            EXPECT_EQ(f.format, QString::fromLatin1(row.format));
    }
    // A whole capture: the first frame's record.
    fixtures::ContainerSpec spec;
    // These values differ from the 640 x 480 of formatOnly(). Depth 12 with code 1 must give
    // "GB12".
    spec.width = 32;
    spec.height = 16;
    spec.depth = 12;
    spec.bayer = 1;
    const OfflineRawFormat f = readBytes(fixtures::container(spec));
    EXPECT_TRUE(f.ok);
    EXPECT_EQ(f.width, 32);
    EXPECT_EQ(f.height, 16);
    EXPECT_EQ(f.format, QStringLiteral("GB12"));
}

TEST(OfflineRawFormat, FromFile)
{
    QTemporaryDir dir;
    // The message carries the full path as it was passed in.
    EXPECT_EQ(offlineRawFormatFromFile(dir.filePath("absent.vxraw")).failure,
              QStringList{"Cannot open file " + dir.filePath("absent.vxraw")});
    // Opening for writing and closing at once leaves a file of zero bytes, which opens without
    // error but has no begin tag.
    QFile empty(dir.filePath("empty.vxraw"));
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    // value(0) gives an empty string for an empty list, so a missing message fails the comparison
    // instead of stopping the program.
    EXPECT_EQ(offlineRawFormatFromFile(empty.fileName()).failure.value(0), QStringLiteral("Can not find file begin tag!"));
    QFile file(dir.filePath("a.vxraw"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    const fixtures::Bytes bytes = formatOnly(10, 2);
    file.write(reinterpret_cast<const char *>(bytes.data()), qint64(bytes.size()));
    // Closing flushes the buffered bytes to disk before the file is opened again for reading.
    file.close();
    const OfflineRawFormat f = offlineRawFormatFromFile(file.fileName());
    EXPECT_TRUE(f.ok);
    EXPECT_EQ(f.width, 640);
    EXPECT_EQ(f.height, 480);
    EXPECT_EQ(f.format, QStringLiteral("GR10"));
}

TEST(OfflineIni, KeepsEveryOtherByte)
{
    const OfflineRawFormat f = good(1920, 1080, "BG10");
    // Also shows the order in which absent keys are added: offline, width, height, format.
    const char *const fresh = "[vxaiq]\noffline=1\nwidth=1920\nheight=1080\nformat=BG10\n";
    // Present keys keep their place and spacing, so "  width =  5" becomes "  width =  1920".
    // Absent keys go to the end of the group: with only width given, offline, height and format
    // follow "extra=2" and stand before the blank line. Keys of another group, a second [vxaiq]
    // and commented lines do not count as present. Added lines take the CRLF ending of the file.
    const struct {
        const char *what;
        QByteArray existing;
        QByteArray expected;
    } rows[] = {
        {"no file", QByteArray(), fresh},
        {"other groups only", "[General]\na=1\n", "[General]\na=1\n\n[vxaiq]\noffline=1\nwidth=1920\nheight=1080\nformat=BG10\n"},
        {"no final newline", "[a]\nb=2", "[a]\nb=2\n\n[vxaiq]\noffline=1\nwidth=1920\nheight=1080\nformat=BG10\n"},
        {"values replaced in place",
         "; top\n[vxaiq]\nformat=GB8\n  width =  5\noffline=0\nheight=7\nmore=x\n",
         "; top\n[vxaiq]\nformat=BG10\n  width =  1920\noffline=1\nheight=1080\nmore=x\n"},
        {"missing keys added at the group's end, before the next group and its blank line",
         "[vxaiq]\nwidth=1\nextra=2\n\n[next]\nformat=keep\nheight=keep\n",
         "[vxaiq]\nwidth=1920\nextra=2\noffline=1\nheight=1080\nformat=BG10\n\n[next]\nformat=keep\nheight=keep\n"},
        {"only the first group", "[vxaiq]\nwidth=1\n[vxaiq]\nwidth=2\n",
         "[vxaiq]\nwidth=1920\noffline=1\nheight=1080\nformat=BG10\n[vxaiq]\nwidth=2\n"},
        {"CRLF kept", "[vxaiq]\r\nwidth=1\r\n", "[vxaiq]\r\nwidth=1920\r\noffline=1\r\nheight=1080\r\nformat=BG10\r\n"},
        {"group last without newline", "[vxaiq]\nwidth=1", "[vxaiq]\nwidth=1920\noffline=1\nheight=1080\nformat=BG10\n"},
        {"comments left alone", "[vxaiq]\n;width=1\n#height=2\n",
         "[vxaiq]\n;width=1\n#height=2\noffline=1\nwidth=1920\nheight=1080\nformat=BG10\n"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(composeOfflineIni(row.existing, f), row.expected);
    }
}

// Checks the composed text with the parser of QSettings, where the byte comparisons above cannot
// tell whether an INI reader accepts it.
TEST(OfflineIni, QSettingsReadsTheFourValues)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("aiq_offline.ini");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // "width = 3" has spaces around the equals sign; it must be replaced, and the new value must
    // still read as a number.
    file.write(composeOfflineIni("[General]\nkeep=1\n[vxaiq]\nwidth = 3\n", good(4096, 2160, "RG12")));
    file.close();
    QSettings settings(path, QSettings::IniFormat);
    EXPECT_EQ(settings.value("vxaiq/offline").toInt(), 1);
    EXPECT_EQ(settings.value("vxaiq/width").toInt(), 4096);
    EXPECT_EQ(settings.value("vxaiq/height").toInt(), 2160);
    EXPECT_EQ(settings.value("vxaiq/format").toString(), QStringLiteral("RG12"));
    // QSettings reads the keys of [General] without a group prefix, so "keep" is the entry of the
    // untouched group.
    EXPECT_EQ(settings.value("keep").toInt(), 1);
}

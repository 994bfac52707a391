/*
 * Turns the descriptor blocks and register dumps of a container into text for the panes. Each row
 * builder starts from a default block, lets the container fill it if the image is one, and formats
 * the fields, so the same rows come back with or without an image. registerDump fetches a dump by
 * tag, and registerLines formats its bytes as addressed hex words.
 */
#include "infotext.h"

#include "blockstream.h"
#include "imageobject.h"
#include "vxrawv2parse.h"

#include <cstdio>

namespace infotext {

namespace {

// Gives null for a missing image, another type code or an object of another class, so callers need
// just one test.
const VXRawV2Parse *container(const imageObject *image)
{
    if (!image || image->typeCode() != TypeVXRawV2)
        return nullptr;
    return dynamic_cast<const VXRawV2Parse *>(image);
}

QString field(const TextField32 &f) { return QString::fromUtf8(f.text().c_str()); }
// Six significant digits without trailing zeros: 0.01 stays "0.01", while 1234567 becomes
// "1.23457e+06".
QString number(double v) { return QString::number(v, 'g', 6); }

// Appends four rows per record. Prefix "HDR" with suffix "_L" gives HDR_Exp_L, HDR_Gain_L,
// HDR_Exp_L_REG and HDR_Gain_L_REG.
void exposureRows(std::vector<Row> &rows, const char *prefix, const char *suffix, const ExposureRecord &r)
{
    const QString p = QString::fromLatin1(prefix);
    const QString s = QString::fromLatin1(suffix);
    rows.push_back({p + QStringLiteral("_Exp") + s, number(r.exposure)});
    rows.push_back({p + QStringLiteral("_Gain") + s, number(r.gain)});
    rows.push_back({p + QStringLiteral("_Exp") + s + QStringLiteral("_REG"), QString::number(r.exposureReg)});
    rows.push_back({p + QStringLiteral("_Gain") + s + QStringLiteral("_REG"), QString::number(r.gainReg)});
}

} // namespace

// High byte, then low byte, both in decimal: 0x0110 reads "1.16".
QString versionText(uint16_t version)
{
    return QString::number(version >> 8) + QLatin1Char('.') + QString::number(version & 0xFF);
}

std::vector<Row> rawFormatRows(const imageObject *image)
{
    RawFormatBlock f;
    QString bayer, hdr, storage, endian;
    if (const VXRawV2Parse *c = container(image)) {
        c->getRawFormat(f);
        bayer = c->bayerPatternName();
        hdr = c->hdrModeName();
        storage = c->storageName();
        endian = c->endiannessName();
    }
    // The position in this list is the table row. The panes set a header once and keep it, so
    // headers and order must not depend on the image.
    return {{QStringLiteral("版本号"), versionText(f.version)},
            {QStringLiteral("Sensor名"), field(f.sensorName)},
            {QStringLiteral("场景/光源"), field(f.sceneName)},
            {QStringLiteral("帧号"), QString::number(f.frameIndex)},
            {QStringLiteral("宽度"), QString::number(f.width)},
            {QStringLiteral("高度"), QString::number(f.height)},
            {QStringLiteral("位宽"), QString::number(f.bitDepth)},
            {QStringLiteral("Bayer格式"), bayer},
            {QStringLiteral("HDR合成帧数"), hdr},
            {QStringLiteral("存储格式"), storage},
            {QStringLiteral("行长"), QString::number(f.lineStride)},
            {QStringLiteral("有效行长"), QString::number(f.validBytes)},
            {QStringLiteral("大小端"), endian}};
}

std::vector<Row> frameInfoRows(const imageObject *image)
{
    FrameInfoBlock f;
    if (const VXRawV2Parse *c = container(image))
        c->getFrameInfo(f);
    std::vector<Row> rows = {{QStringLiteral("版本号"), versionText(f.version)},
                             {QStringLiteral("帧号"), QString::number(f.frameIndex)}};
    // Four records of four rows, with two rows before and two after, make 20 rows whatever the
    // image holds.
    exposureRows(rows, "Normal", "", f.normal);
    exposureRows(rows, "HDR", "_L", f.hdrLong);
    exposureRows(rows, "HDR", "_M", f.hdrMid);
    exposureRows(rows, "HDR", "_S", f.hdrShort);
    rows.push_back({QStringLiteral("AWB_Rgain"), number(f.awbRgain)});
    rows.push_back({QStringLiteral("AWB_Bgain"), number(f.awbBgain)});
    return rows;
}

std::vector<Row> platformInfoRows(const imageObject *image)
{
    PlatformInfoBlock p;
    if (const VXRawV2Parse *c = container(image))
        c->getPlatformInfo(p);
    return {{QStringLiteral("chipModel"), field(p.chipModel)},
            {QStringLiteral("ispVersion"), field(p.ispVersion)},
            {QStringLiteral("aiqVersion"), field(p.aiqVersion)}};
}

QStringList registerLines(const std::vector<uint8_t> &payload, uint32_t startAddress, DumpStyle style)
{
    // Rounds up to whole words, so 18 bytes give 5 words and the missing top bytes of the last one
    // stay zero.
    const size_t n = (payload.size() + 3) / 4;
    std::vector<uint32_t> words(n, 0);
    // Builds words with the low byte first, independent of the host: bytes 78 56 34 12 become
    // 12345678.
    for (size_t i = 0; i < payload.size(); ++i)
        words[i / 4] |= uint32_t(payload[i]) << (8 * (i % 4));
    QStringList lines;
    lines.reserve(int(n / 4 + 1));
    char buffer[16];
    // Addresses advance 4 per word and are unpadded lower-case hex, cut to 32 bits: start 0x1000
    // and word 4 give "1010: ".
    auto address = [&](size_t i) { return QString::number(uint32_t(startAddress + 4 * i), 16) + QStringLiteral(": "); };
    size_t i = 0;
    // The strict comparison leaves the last group, even a full one, to the code below: 8 words
    // print one line here and one there.
    for (; i + 4 < n; i += 4) {
        QString line = address(i);
        for (size_t k = 0; k < 4; ++k) {
            // Isp puts a space after every word, Ispp only between words.
            const char *format = style == DumpStyle::Isp ? "%08X " : (k == 0 ? "%08X" : " %08X");
            std::snprintf(buffer, sizeof buffer, format, words[i + k]);
            line += QLatin1String(buffer);
        }
        lines << line;
    }
    // The last line ends in a space in both styles. An empty payload skips this too and returns an
    // empty list.
    if (i < n) {
        QString line = address(i);
        for (; i < n; ++i) {
            std::snprintf(buffer, sizeof buffer, "%08X ", words[i]);
            line += QLatin1String(buffer);
        }
        lines << line;
    }
    return lines;
}

// An image that is not a container asks for the pane to be cleared, while a null image or an
// unavailable block returns the default result. An empty block still counts as Lines, with no
// lines in it.
DumpResult registerDump(imageObject *image, DumpStyle style)
{
    DumpResult result;
    if (!image)
        return result;
    const VXRawV2Parse *c = container(image);
    if (!c) {
        result.kind = DumpResult::Clear;
        return result;
    }
    const uint16_t tag = style == DumpStyle::Isp ? kTagIspRegisterDump : kTagIsppRegisterDump;
    // The first call passes no buffer and just asks for the length; the second must return that
    // same length, or the dump is dropped.
    const int size = c->getBlock(tag, nullptr, 0);
    if (size < 0)
        return result;
    std::vector<uint8_t> payload(size_t(size), 0);
    if (size > 0 && c->getBlock(tag, payload.data(), size) != size)
        return result;
    // Needed only for the start address printed before each line.
    RegisterDumpDesc desc;
    if (style == DumpStyle::Isp)
        c->getIspRegisterDesc(desc);
    else
        c->getIsppRegisterDesc(desc);
    result.kind = DumpResult::Lines;
    result.lines = registerLines(payload, desc.startAddress, style);
    return result;
}

} // namespace infotext

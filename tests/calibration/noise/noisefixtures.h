/*
 * Makes test captures in separate steps: a vector of samples, its encoding into bytes, and a file
 * name that carries the settings. The usual path is flatSamples or noisySamples, then raw16, raw8
 * or vxraw, then writeBytes under a name from captureName or simulatorName; samplesOf decodes what
 * raw16 wrote. Nothing ties a name to its content, so a caller who changes size or bit depth has
 * to pass the same values to both. The functions share no state, and equal arguments give equal
 * bytes.
 */
#pragma once
// Capture files of the noise pages' tests: capture and simulator names, plain 16-bit RAWs and
// containers of 64 x 48 flat frames, and folders that hold them.

#include "blockstream.h"

#include <QDir>
#include <QFile>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <ostream>
#include <vector>

// Readable QString values in gtest messages.
inline void PrintTo(const QString &text, std::ostream *os) { *os << '"' << text.toStdString() << '"'; }

namespace noisefix {

constexpr int kWidth = 64;
constexpr int kHeight = 48;

// "vxisp_cap_<light>_64_48_<bits>b_<gain>x_0.01s_1_<level>_<kind>_<index>.raw"
inline QString captureName(const QString &level, const QString &kind, int index = 0, const QString &gain = "2",
                           int bits = 10, const QString &extension = ".raw", const QString &light = "D65",
                           int width = kWidth, int height = kHeight)
{
    // The three-string arg() fills %5, %6 and %7 in one pass; the single ones each take the lowest
    // number left, so their order matters. ("lowL", "single") gives
    // "vxisp_cap_D65_64_48_10b_2x_0.01s_1_lowL_single_0.raw".
    return QStringLiteral("vxisp_cap_%1_%2_%3_%4b_%5x_0.01s_1_%6_%7_%8%9")
        .arg(light)
        .arg(width)
        .arg(height)
        .arg(bits)
        .arg(gain, level, kind)
        .arg(index)
        .arg(extension);
}

// The simulator name of such a capture with gains 1: "<gain>x<level><kind>1_64_48_<bits>_<bayer>_<iso>_10_1024_1024_1024_1024.raw"
inline QString simulatorName(const QString &level, const QString &kind, const QString &gain = "2", int bits = 10,
                             int bayer = 0, int r = 1024, int b = 1024)
{
    // The ISO field is gain x 50 cut to an integer, so gain "2" gives 100 and "20" gives 1000. r
    // and b fill the first two of the four gain fields.
    return QStringLiteral("%1x%2%3%4_%5_%6_%7_%8_%9_10_%10_%11_1024_1024.raw")
        .arg(gain, level, kind, QStringLiteral("1"))
        .arg(kWidth)
        .arg(kHeight)
        .arg(bits)
        .arg(bayer)
        .arg(int(gain.toDouble() * 50))
        .arg(r)
        .arg(b);
}

inline std::vector<uint16_t> flatSamples(uint16_t value, int width = kWidth, int height = kHeight)
{
    return std::vector<uint16_t>(size_t(width) * size_t(height), value);
}

// The folder has to exist, since QFile creates none. An existing file is replaced, and a short
// write counts as failure.
inline bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// A file that cannot be opened and an empty file both give an empty array.
inline QByteArray readBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Two bytes per sample, low byte first on any host: 800 = 0x0320 is stored as 20 03.
inline QByteArray raw16(const std::vector<uint16_t> &samples)
{
    QByteArray bytes;
    bytes.reserve(int(samples.size() * 2));
    for (uint16_t v : samples) {
        bytes.append(char(v & 0xFF));
        bytes.append(char(v >> 8));
    }
    return bytes;
}

// One byte per sample, the high byte dropped: 200 stays 200, 800 becomes 32.
inline QByteArray raw8(const std::vector<uint16_t> &samples)
{
    QByteArray bytes;
    for (uint16_t v : samples)
        bytes.append(char(v & 0xFF));
    return bytes;
}

// Returns an empty array when the builder refuses the arguments. The sample count is taken from
// the vector, so width and height have to be passed along when they differ from the defaults.
inline QByteArray vxraw(const std::vector<uint16_t> &samples, int bits = 10, int bayer = 0, int width = kWidth,
                        int height = kHeight)
{
    std::vector<uint8_t> out;
    if (!buildVXRawFileFromSamples(out, samples.data(), int64_t(samples.size()), width, height, bits, bayer, 0))
        return QByteArray();
    // This constructor copies the bytes, which is needed because `out` ends with the function.
    return QByteArray(reinterpret_cast<const char *>(out.data()), int(out.size()));
}

// Samples of a plain 16-bit RAW file as written.
inline std::vector<uint16_t> samplesOf(const QString &path)
{
    const QByteArray bytes = readBytes(path);
    std::vector<uint16_t> v(size_t(bytes.size() / 2));
    // The casts to uint8_t keep bytes from 0x80 up from being sign-extended where char is signed,
    // which would fill the upper bits. An odd last byte is left out by the division above.
    for (size_t k = 0; k < v.size(); ++k)
        v[k] = uint16_t(uint8_t(bytes[int(2 * k)]) | (uint8_t(bytes[int(2 * k + 1)]) << 8));
    return v;
}

// The files of a folder, sorted.
inline QStringList filesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace noisefix

namespace noisefix {

// A frame of `value` with a deterministic spread of +-`amplitude` (a small LCG per sample).
inline std::vector<uint16_t> noisySamples(uint16_t value, int amplitude, uint32_t seed, int width = kWidth,
                                          int height = kHeight)
{
    std::vector<uint16_t> v(size_t(width) * size_t(height));
    // Unsigned arithmetic wraps by definition, so a seed gives the same frame on every platform.
    uint32_t state = seed * 2654435761u + 1u;
    for (uint16_t &s : v) {
        state = state * 1664525u + 1013904223u;
        // The remainder lies in 0 .. 2 x amplitude, shifted down by amplitude: 12 gives 0 .. 24,
        // then -12 .. 12. An amplitude of 0 gives a flat frame; a negative one is not allowed.
        const int offset = int((state >> 16) % uint32_t(2 * amplitude + 1)) - amplitude;
        // Negative results stop at 0 instead of wrapping to large values. At the upper end value +
        // amplitude has to fit into 16 bits.
        s = uint16_t(std::max(0, int(value) + offset));
    }
    return v;
}

} // namespace noisefix

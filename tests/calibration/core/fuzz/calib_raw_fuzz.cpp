// The calibration RAW reader and capture-name parsers on any input. The input is a file, read under
// the geometry its own raw-format record names and a few plain-file guesses from its size,
// normalised and native, and converted to a plain RAW; its first bytes, as Latin-1 text cut into
// lines, are capture names.
#include "../../../fuzz/fuzz_util.h"

#include "calibrationcore.h"
#include "capturefiles.h"
#include "rawreader.h"

#include <QString>

#include <algorithm>
#include <vector>

namespace {

constexpr int64_t kMaxSamples = int64_t(1) << 22;

struct Geometry
{
    int width;
    int height;
    int bits;
};

std::vector<Geometry> geometriesFor(const uint8_t *data, size_t size)
{
    std::vector<Geometry> out;
    const int extraBits = size ? int(data[size - 1] % 18) : 10; // 0 and 17 are refused
    VxrawBlockIndex index;
    if (scan_vxraw_blocks(data, int64_t(size), index) && index[kTagRawFormat & 0xFF].present()) {
        const VxrawBlockEntry &e = index[kTagRawFormat & 0xFF];
        const RawFormatBlock r =
            decodeRawFormatBlock(data + e.payloadOffset, std::min<size_t>(e.length, kRawFormatBlockSize));
        out.push_back({r.width, r.height, r.bitDepth});
        out.push_back({r.width, r.height, extraBits});
    }
    const int n = int(std::min<size_t>(size, size_t(kMaxSamples)));
    out.push_back({n, 1, 8});
    out.push_back({std::max(n / 2, 1), 1, extraBits});
    out.push_back({8, std::max(n / 16, 1), 12});
    out.push_back({8, 2, 10});
    return out;
}

void parseNames(const uint8_t *data, size_t size)
{
    const QString text = QString::fromLatin1(reinterpret_cast<const char *>(data), int(std::min<size_t>(size, 4096)));
    const float gains[4] = {1.5f, 1.0f, 1.0f, 0.75f};
    static CalibrationCore core(1);
    QMultiMap<int, RawCaptureInfo> captures;
    core.parse_raw_file_names(text.split(QLatin1Char('\n')), captures);
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        const QString base = file_base_name(line);
        light_name_from_file_name(base);
        build_simulator_raw_name(line, int(size % 5), gains);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string path = fuzzutil::scratchPath("calib.raw");
    if (!fuzzutil::writeScratch(path, data, size))
        return 0;
    const QString file = QString::fromStdString(path);
    const QString target = QString::fromStdString(fuzzutil::scratchPath("calib_out.raw"));
    bool converted = false;
    for (const Geometry &g : geometriesFor(data, size)) {
        if (g.width < 1 || g.height < 1 || int64_t(g.width) * g.height > kMaxSamples)
            continue;
        std::vector<uint16_t> samples(size_t(g.width) * size_t(g.height));
        read_raw_file(file, samples.data(), g.width, g.height, g.bits);
        read_raw_file_native(file, samples.data(), g.width, g.height, g.bits);
        if (!converted) // the writer syncs to disk: once per input
            converted = convert_vxraw_to_raw(file, g.width, g.height, target);
    }
    parseNames(data, size);
    return 0;
}

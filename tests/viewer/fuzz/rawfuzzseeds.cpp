/*
 * Builds named, well-formed inputs that get past the first checks of each parser, so fuzzing
 * starts from deep paths. The plain and batch seeds carry their own settings in the leading bytes,
 * at the positions where formatFromPrefix and batchSettingFromPrefix read them, so both sides have
 * to change together.
 */
#include "rawfuzzseeds.h"

using fixtures::Bytes;

namespace {

// A plain RAW input: the user format in the first 32 bytes (offset 32 skips them), then the lines.
Bytes plainSeed(UserRawFormat f, bool clamped)
{
    // Set before the body is built, so the 32 format bytes land in skipped space and not on
    // samples.
    f.offset = 32;
    Bytes prefix(32);
    const int32_t fields[] = {f.width, f.height, f.isPacked, f.bpp, f.edian, f.bayer_fmt, f.align, f.offset};
    for (int i = 0; i < 8; ++i)
        writeU32LE(&prefix[size_t(4 * i)], uint32_t(fields[i]));
    Bytes body = fixtures::plainRaw(f, fixtures::samplePattern(f.width, f.height, 0, f.bpp));
    std::copy(prefix.begin(), prefix.end(), body.begin());
    // Sets the flag that makes formatFromPrefix reduce the fields to small ranges.
    if (clamped)
        body[31] |= 1;
    return body;
}

// A multi-frame capture for the batch conversion: its setting sits in the first frame's skip bytes
// (width - 1, height - 1, depth choice, compact | bayer << 1, align - 1, skip).
Bytes batchSeed(int width, int height, int depthChoice, int bpp, bool compact, int align, int frames)
{
    const int skip = 8;
    const UserRawFormat f = fixtures::userFormat(width, height, bpp, compact, compact ? align : 1, skip);
    Bytes all;
    for (int k = 0; k < frames; ++k) {
        const Bytes frame = fixtures::plainRaw(f, fixtures::samplePattern(width, height, k, bpp));
        all.insert(all.end(), frame.begin(), frame.end());
    }
    // The depth choice is an index into the fuzz entry's table and must agree with bpp: 0 is 10, 1
    // is 12, 2 is 16. Alignment is stored less one, so 256 fits as 255. The last two bytes are
    // exposure time and gain register.
    const uint8_t prefix[8] = {uint8_t(width - 1), uint8_t(height - 1), uint8_t(depthChoice),
                               uint8_t(compact ? 1 : 0), uint8_t(align - 1), uint8_t(skip), 3, 7};
    std::copy(prefix, prefix + 8, all.begin());
    return all;
}

} // namespace

std::vector<std::pair<std::string, Bytes>> rawFuzzSeeds()
{
    std::vector<std::pair<std::string, Bytes>> seeds;
    // Three modes, three depths and two storages give 18 containers. They have to stay first,
    // because the replay test takes the front seed as the container it cuts.
    for (int mode = 1; mode <= 3; ++mode)
        for (int depth : {10, 12, 16})
            for (int storage : {0, 1}) {
                fixtures::ContainerSpec spec;
                spec.hdrMode = mode;
                spec.depth = depth;
                spec.storage = storage;
                spec.width = 8;
                spec.height = 2;
                seeds.push_back({"container-m" + std::to_string(mode) + "-d" + std::to_string(depth) + "-s" +
                                     std::to_string(storage),
                                 fixtures::container(spec)});
            }
    for (int depth : {10, 12}) {
        fixtures::HeaderedSpec spec;
        spec.depth = depth;
        spec.headerLength = 32;
        seeds.push_back({"headered-d" + std::to_string(depth),
                         fixtures::headeredRaw(spec, fixtures::samplePattern(8, 4, 0, depth))});
    }
    seeds.push_back({"plain-packed10", plainSeed(fixtures::userFormat(8, 4, 10, true, 16), false)});
    seeds.push_back({"plain-packed12", plainSeed(fixtures::userFormat(8, 4, 12, true, 1), false)});
    seeds.push_back({"plain-words", plainSeed(fixtures::userFormat(8, 4, 10, false, 32, 0, 2, 0), false)});
    seeds.push_back({"plain-clamped", plainSeed(fixtures::userFormat(8, 4, 16, false, 1), true)});
    // NV12 8 x 4 after the 32-byte format.
    Bytes yuv(32 + 48, 0x80);
    // NV12 needs one and a half bytes per pixel, so 8 x 4 takes the 48 bytes after the prefix.
    const int32_t fields[] = {8, 4, 0, 8, 1, kBayerFormatNV12, 1, 32};
    for (int i = 0; i < 8; ++i)
        writeU32LE(&yuv[size_t(4 * i)], uint32_t(fields[i]));
    seeds.push_back({"plain-nv12", yuv});
    seeds.push_back({"batch-words10", batchSeed(8, 2, 0, 10, false, 1, 3)});
    seeds.push_back({"batch-compact12", batchSeed(6, 3, 1, 12, true, 4, 2)});
    seeds.push_back({"batch-compact10-256", batchSeed(8, 2, 0, 10, true, 256, 2)});
    seeds.push_back({"batch-words16", batchSeed(3, 2, 2, 16, false, 1, 1)});
    return seeds;
}

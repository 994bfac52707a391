// The 3D-LUT tool's outside inputs: the LUT-Info record (the whole input) and
// an NV12 frame whose size comes from the first four bytes (capped), checked
// then decoded. An accepted record encodes to the same valid places.
#include "lutinfo.h"
#include "nv12.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    lut3d::LutInfoRecord record;
    if (lut3d::decodeLutInfo(data, size, &record) == lut3d::LutInfoStatus::Ok) {
        const std::vector<uint8_t> bytes = lut3d::encodeLutInfo(record);
        lut3d::LutInfoRecord again;
        if (lut3d::decodeLutInfo(bytes.data(), bytes.size(), &again) != lut3d::LutInfoStatus::Ok)
            std::abort();
        for (int s = 0; s < record.spokes; ++s)
            for (int p = 0; p < record.positions; ++p) {
                const int i = lut3d::nodeIndex(s, p);
                if (again.a[size_t(i)] != record.a[size_t(i)] || again.b[size_t(i)] != record.b[size_t(i)])
                    std::abort();
            }
    }
    if (size < 4)
        return 0;
    // Signed sizes, so the check sees negative and odd ones too; capped at 1024.
    const int width = int16_t(uint16_t(data[0] | data[1] << 8)) % 1025;
    const int height = int16_t(uint16_t(data[2] | data[3] << 8)) % 1025;
    const uint8_t *frame = data + 4;
    const size_t available = size - 4;
    if (!lut3d::nv12FrameFits(width, height, available))
        return 0;
    if (width < 1 || height < 1 || width % 2 || height % 2 ||
        size_t(lut3d::nv12FrameBytes(width, height)) > available)
        std::abort();
    std::vector<uint8_t> pixels(size_t(width) * size_t(height) * 4);
    lut3d::decodeNv12ToRgb32(pixels.data(), width, height, frame);
    for (size_t i = 3; i < pixels.size(); i += 4)
        if (pixels[i] != 255)
            std::abort();
    return 0;
}

// GIC block list (GIblockPos.bin): any bytes are read or refused with a reason; a list read back
// writes the same bytes, and the detection over it stays inside a frame of its size.
#include "calibration/noise/core/gicchart.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    GicBlockList list;
    std::string error;
    if (!parse_gic_block_list(data, size, list, &error)) {
        if (error.empty())
            std::abort();
        return 0;
    }
    const auto bytes = gic_block_list_bytes(list);
    for (size_t i = 0; i < bytes.size(); ++i)
        if (bytes[i] != data[i])
            std::abort();
    // Keep the frame small: the detection reads width x height samples.
    if (size_t(list.width) * list.height <= (1u << 16)) {
        const std::vector<uint16_t> samples(size_t(list.width) * list.height, 512);
        float values[kGicBlocks];
        detect_gic_blocks(samples.data(), list, values);
    }
    return 0;
}

// Manual white-balance renaming of a capture name: any bytes (the first eight the two gain codes,
// the rest the path) give a rename or a reason, and a renamed name carries the gains it was given.
#include "calibration/noise/core/lumayuv.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > (1u << 16))
        return 0;
    int32_t r = 1536, b = 1280;
    if (size >= 8) {
        std::memcpy(&r, data, 4);
        std::memcpy(&b, data + 4, 4);
        data += 8;
        size -= 8;
    }
    const std::string path(reinterpret_cast<const char *>(data), size);
    const WbRename result = manual_wb_rename_target(path, r, b);
    if (result.rename != result.reason.empty() || result.rename == result.path.empty())
        std::abort();
    if (result.rename) {
        if (result.path.size() < 4 || result.path.compare(result.path.size() - 4, 4, ".raw") != 0)
            std::abort();
        const WbRename again = manual_wb_rename_target(result.path, r, b);
        if (again.rename || again.reason != "the name already carries these gains")
            std::abort();
    }
    return 0;
}

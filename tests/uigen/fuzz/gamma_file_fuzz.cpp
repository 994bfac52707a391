// Gamma curve file import: any bytes give a piece count and, when it matches,
// exactly that many values; a match for 45 exported again and read back is stable.
#include "gammafile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    for (int expected : {45, 49}) {
        const gammafile::Parsed parsed = gammafile::parse(bytes, expected);
        if (parsed.pieces < 0)
            std::abort();
        if (parsed.pieces == expected) {
            if (parsed.values.size() != expected)
                std::abort();
            const gammafile::Parsed again = gammafile::parse(gammafile::format(parsed.values), expected);
            if (again.values != parsed.values)
                std::abort();
        } else if (!parsed.values.isEmpty()) {
            std::abort();
        }
    }
    return 0;
}

// The lab.txt import on any bytes: pieces are counted as the editor reads them, only 72 are
// accepted, every value read is finite, and an accepted file survives an export and a re-import.
#include "labtext.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>
#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > (1u << 16))
        return 0;
    const std::string text(reinterpret_cast<const char *>(data), size);
    const std::vector<float> pieces = labtext::lab_pieces(text);
    for (float v : pieces)
        if (!std::isfinite(v))
            std::abort();
    float lab[72];
    const bool accepted = labtext::parse_lab(text, lab);
    if (accepted != (pieces.size() == 72))
        std::abort();
    if (accepted) {
        float again[72];
        if (!labtext::parse_lab(labtext::format_lab(lab), again))
            std::abort();
        for (int i = 0; i < 72; ++i)
            // Three decimals: half a unit of the last one, plus the float error of the two conversions.
            if (std::fabs(again[i] - lab[i]) > 5.01e-4f * std::max(1.0f, std::fabs(lab[i])))
                std::abort();
    }
    return 0;
}

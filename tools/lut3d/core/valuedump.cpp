/*
 * Turns an integer array into text and hands it to the atomic writer in one piece; the overloads
 * for the element types share one template.
 */
#include "valuedump.h"

#include "platform/atomic_save.h"

namespace lut3d {

namespace {

template <typename T>
void dump(const std::string &path, const T *values, size_t count)
{
    std::string text;
    // Six characters hold 65535 and its newline; longer values only make the string grow.
    text.reserve(count * 6);
    for (size_t i = 0; i < count; ++i) {
        text += std::to_string(int64_t(values[i]));
        text += '\n';
    }
    std::string error;
    iq_platform::save_file(path, text, &error, iq_platform::SaveSync::NoSync);
}

} // namespace

void writeValueDump(const std::string &path, const int *values, size_t count) { dump(path, values, count); }
void writeValueDump(const std::string &path, const uint16_t *values, size_t count) { dump(path, values, count); }
void writeValueDump(const std::string &path, const int16_t *values, size_t count) { dump(path, values, count); }

} // namespace lut3d

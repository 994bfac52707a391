#pragma once

// Helpers shared by the section writers.
#include "configsections.h"

#include <cstddef>
#include <string>

namespace simconfig {
namespace sections {

// The values of an array by index.
template <typename T, std::size_t N>
auto of(const T (&values)[N])
{
    return [&values](int i) { return values[i]; };
}

// One value repeated.
inline auto repeated(double value)
{
    return [value](int) { return value; };
}

inline std::string quoted(const std::string &text) { return '"' + text + '"'; }

inline std::string numbered(const char *prefix, int n) { return prefix + std::to_string(n); }

inline std::string table_line(const std::string &name, const char *dtype, int rows, int columns, int hhead, int vhead)
{
    return "table " + quoted(name) + ' ' + quoted(dtype) + ' ' + std::to_string(rows) + ' ' +
           std::to_string(columns) + ' ' + std::to_string(hhead) + ' ' + std::to_string(vhead);
}

// `"ISO"`, then per value a blank and the whole number in quotes.
template <typename Iso>
std::string iso_header_blank_before(int count, Iso iso)
{
    std::string header = "\"ISO\"";
    for (int i = 0; i < count; ++i)
        header += ' ' + quoted(whole_number(iso(i)));
    return header;
}

// `"ISO" `, then per value the whole number in quotes and a blank.
template <typename Iso>
std::string iso_header_blank_after(int count, Iso iso)
{
    std::string header = "\"ISO\" ";
    for (int i = 0; i < count; ++i)
        header += quoted(whole_number(iso(i))) + ' ';
    return header;
}

// The ISO ladder 50 x 2^i that heads the first SHARP and EDGEFILTER tables.
inline std::string ladder_header()
{
    return iso_header_blank_after(kSimIsoColumns, [](int i) { return 50.0 * double(1 << i); });
}

// `"luma_point0" ` ... `"luma_point7" `.
inline std::string luma_point_header()
{
    std::string header;
    for (int i = 0; i < 8; ++i)
        header += quoted(numbered("luma_point", i)) + ' ';
    return header;
}

} // namespace sections
} // namespace simconfig

#pragma once

// Helpers shared by the section writers.
#include "configsections.h"

#include <cstddef>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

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

// ---------------------------------------------------------------- tables

// Where the values of a row come from: value i of the row, from the record the section reads.
template <typename Source> using RowSource = std::function<double(const Source &, int)>;

// One row of a table: its title (empty: none), how its values print, where they come from, and
// how many there are (0: the table's value columns).
template <typename Source> struct Row
{
    std::string title;
    Cell type;
    RowSource<Source> source;
    int count = 0;
};

// One table of a section: its key (the table's name), its data type, its columns (the titles'
// one included), its header row (empty: none), whether its rows have titles, its rows, whether
// a row's values follow a blank (else each is followed by one), and the empty lines after it.
template <typename Source> struct Table
{
    std::string key;
    const char *type;
    int columns;
    std::string header;
    bool titled;
    std::vector<Row<Source>> rows;
    bool blankBefore = false;
    int emptyAfter = 1;
};

// The one writer of the tables: the table line, the header row, the rows, the empty lines.
template <typename Source> void write_tables(ConfigText &out, const Source &source, const std::vector<Table<Source>> &tables)
{
    for (const Table<Source> &t : tables) {
        const int headed = t.header.empty() ? 0 : 1;
        out.line(table_line(t.key, t.type, int(t.rows.size()) + headed, t.columns, headed, t.titled ? 1 : 0));
        if (headed)
            out.line(t.header);
        const int values = t.columns - (t.titled ? 1 : 0);
        for (const Row<Source> &row : t.rows) {
            const auto value = [&](int i) { return row.source(source, i); };
            const int count = row.count ? row.count : values;
            if (t.blankBefore)
                out.row_blank_before(row.title, count, row.type, value);
            else
                out.row_blank_after(row.title, count, row.type, value);
        }
        out.empty_lines(t.emptyAfter);
    }
}

// Row sources. column(&R::m): value i of array member m, or scalar member m in every column.
template <typename Record, typename T> RowSource<Record> column(T Record::*member)
{
    return [member](const Record &record, int i) -> double {
        if constexpr (std::is_array_v<T>)
            return double((record.*member)[i]);
        else
            return double(record.*member);
    };
}

// Element k of array member m, column i: (m[k])[i].
template <typename Record, typename T, std::size_t N> RowSource<Record> column(T (Record::*member)[N], int k)
{
    return [member, k](const Record &record, int i) { return double((record.*member)[k][i]); };
}

// Over a slice of per-ISO entries: member m of entry i (element k of an array member).
template <typename Slice, typename Entry, typename T> RowSource<Slice> entry(T Entry::*member)
{
    return [member](const Slice &slice, int i) { return double(slice.entries[i].*member); };
}
template <typename Slice, typename Entry, typename T, std::size_t N> RowSource<Slice> entry(T (Entry::*member)[N], int k)
{
    return [member, k](const Slice &slice, int i) { return double((slice.entries[i].*member)[k]); };
}

// Values held outside the record (they must outlive the write), and one value in every column.
template <typename Source, typename T, std::size_t N> RowSource<Source> values(const T (&held)[N])
{
    return [&held](const Source &, int i) { return double(held[i]); };
}
template <typename Source> RowSource<Source> constant(double value)
{
    return [value](const Source &, int) { return value; };
}

} // namespace sections
} // namespace simconfig

/*
 * Builds test documents from short item descriptions. lutRows turns each Item into the path, type
 * and text rows that a CalibDocument is made from, while lutOf turns a seed into a table that a
 * test can compute again and compare with what it reads back. Layout bends the declared shape, so
 * a test can get a short or wrongly typed green array, or a document without the LUT module or the
 * references.
 */
#pragma once
// A UI/IQ pair holding LUT tables (and, when asked, the CCM references) for
// the table tests, built with iqtest::CalibDocument.
#include "luttypes.h"

#include "calibdoc.h"

#include <QString>

#include <algorithm>
#include <string>
#include <vector>

namespace lut3dtest {

using namespace lut3d;
using iqtest::CalibRows;

// lutRows spells this path out again for its rows, so the two must change together.
inline const QString kList = QStringLiteral("/lut3d_calib/ALut3D/lutAll");

inline std::string arrayText(const Table &t, int count = kEntries)
{
    std::string s = "[";
    for (int i = 0; i < count; ++i)
        s += (i ? "," : "") + std::to_string(t[size_t(i)]);
    return s + "]";
}

// A LUT distinct per seed (0: all zero).
inline Lut lutOf(int seed)
{
    // The loader skips an item whose tables are all zero, so seed 0 makes such an item.
    if (seed == 0)
        return Lut{};
    Lut l = identityLut();
    for (int j = 0; j < kEntries; ++j) {
        // Red goes up and blue goes down, held within 0 to 1023: with seed 3, a red of 1022 stops
        // at 1023 and a blue of 2 at 0. Green stays the identity's.
        l.r[size_t(j)] = uint16_t(std::min(1023, l.r[size_t(j)] + seed));
        l.b[size_t(j)] = uint16_t(std::max(0, l.b[size_t(j)] - seed));
    }
    return l;
}

struct Item
{
    std::string name; // empty: no name value given (the loader copies item 0's)
    float rGain, bGain;
    int seed;
    // Not owned: it must stay alive until lutRows has copied it.
    const Lut *table = nullptr; // when given, the item's tables instead of the seed's
};

struct Layout
{
    std::string gType = "u16";
    int gSize = kEntries;
    bool withRefs = true;
    bool withModule = true;
};

inline CalibRows lutRows(const std::vector<Item> &items, const Layout &layout = {})
{
    CalibRows rows;
    if (layout.withModule) {
        for (size_t i = 0; i < items.size(); ++i) {
            const Item &it = items[i];
            const std::string base = "/lut3d_calib/ALut3D/lutAll/" + std::to_string(i);
            const Lut l = it.table ? *it.table : lutOf(it.seed);
            rows.push_back({base + "/name", "string", 1, -1, "", "\"" + it.name + "\""});
            rows.push_back({base + "/awbGain", "f32", 2, 4, "",
                            "[" + std::to_string(it.rGain) + "," + std::to_string(it.bGain) + "]"});
            // The last gain is the item's index, which shows a test whose vector was loaded or
            // copied.
            rows.push_back({base + "/gain_alpha/gain", "f32", 9, 4, "", "[1,1,1,1,1,1,1,1," + std::to_string(i) + "]"});
            rows.push_back({base + "/gain_alpha/alpha", "f32", 9, 4, "", "[0,0,0,0,0,0,0,0,0.5]"});
            rows.push_back({base + "/Table/look_up_table_r", "u16", kEntries, -1, "", arrayText(l.r)});
            rows.push_back({base + "/Table/look_up_table_g", layout.gType, layout.gSize, -1, "",
                            arrayText(l.g, std::min(layout.gSize, kEntries))});
            rows.push_back({base + "/Table/look_up_table_b", "u16", kEntries, -1, "", arrayText(l.b)});
        }
    }
    rows.push_back({"/other/value", "u8", 1, -1, "", "3"});
    if (layout.withRefs) {
        rows.push_back({"/ccm_calib_v2/TuningPara/aCcmCof/0/name", "string", 1, -1, "", "\"D65\""});
        rows.push_back({"/ccm_calib_v2/TuningPara/aCcmCof/0/awbGain", "f32", 2, 4, "", "[1.9,1.5]"});
        rows.push_back({"/ccm_calib_v2/TuningPara/aCcmCof/1/name", "string", 1, -1, "", "\"A\""});
        rows.push_back({"/ccm_calib_v2/TuningPara/aCcmCof/1/awbGain", "f32", 2, 4, "", "[1.1,2.2]"});
    }
    return rows;
}

} // namespace lut3dtest

#pragma once

// Shared pieces of the calibration tests.
#include "calibdoc.h"
#include "typed_fixture.h"

#include <cstring>
#include <memory>
#include <type_traits>

namespace iqtest {

// A cleared record on the heap (some are large).
template <typename T>
std::unique_ptr<T> cleared()
{
    static_assert(std::is_trivially_copyable<T>::value, "plain record");
    std::unique_ptr<T> p(new T);
    memset(p.get(), 0, sizeof(T));
    return p;
}

// The derived value a table row holds, as a number (first array value + k).
inline double derivedNumber(const std::string &path, const char *type, int k = 0, int digit = 2, int size = 1)
{
    CalibRow r{path, type, size, digit, "", ""};
    cJSON *v = cJSON_Parse(derivedValue(r).c_str());
    double out = 0;
    if (cJSON_IsArray(v)) {
        const cJSON *item = cJSON_GetArrayItem(v, k);
        out = item ? item->valuedouble : -1.0;
    }
    else if (v)
        out = v->valuedouble;
    cJSON_Delete(v);
    return out;
}

inline std::string derivedString(const std::string &path)
{
    CalibRow r{path, "string", 1, -1, "", ""};
    std::string v = derivedValue(r);
    return v.substr(1, v.size() - 2);
}

} // namespace iqtest

#pragma once
// Readable names for table-driven test cases.

#include <cctype>
#include <string>

namespace pipesim_test {

inline std::string case_name(const std::string& label, size_t index) {
  std::string s = label;
  for (char& c : s) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return s + "_" + std::to_string(index);
}

}  // namespace pipesim_test

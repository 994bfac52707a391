/*
 * Builds the HTML text of parameter pages from the inside out: registers and tables are joined as
 * strings, wrapped in a named section, and the sections are wrapped in the page's outer block.
 * Arguments go in verbatim, so markup characters in them become part of the page.
 */
#pragma once
// Writes small parameter pages for tests: sections with registers and tables.

#include <string>
#include <vector>

namespace pipesim_test {

using PageRow = std::vector<std::string>;

inline std::string html_register(const std::string& name, const std::string& value) {
  return "<register name=\"" + name + "\" value=\"" + value + "\" dtype=\"int\"></register>\n";
}

inline std::string html_table(const std::string& name, const std::vector<PageRow>& rows,
                              const std::string& dtype = "string") {
  std::string s = "<table name=\"" + name + "\" dtype=\"" + dtype + "\">\n<tbody contenteditable=\"true\">\n";
  // A cell's position is its lookup index: the row {"gr", "65"} placed second is row 1, with 65 in
  // column 1.
  for (const PageRow& row : rows) {
    s += "<tr>";
    for (const std::string& cell : row) s += "<td>" + cell + "</td>";
    s += "</tr>\n";
  }
  return s + "</tbody>\n</table>\n";
}

inline std::string html_section(const std::string& id, const std::string& content) {
  return "<div id=\"" + id + "\" name=\"ispmodule\">\n" + content + "</div>\n";
}

inline std::string html_page(const std::string& sections) {
  return "<div id=\"isp_parameters\" style=\"display:none;\">\n" + sections + "</div>\n";
}

// A PipeLine table: header row, then one row per module.
inline std::string pipeline_section(const std::vector<PageRow>& modules,
                                    const std::string& extra = "") {
  // The header takes row 0, so the first module passed in is row 1 for cell lookups.
  std::vector<PageRow> rows = {{"module", "pipeline_en", "version", "dbgpng", "dbgyuv"}};
  rows.insert(rows.end(), modules.begin(), modules.end());
  return html_section("PipeLine", html_table("pipeline", rows) + extra);
}

}  // namespace pipesim_test

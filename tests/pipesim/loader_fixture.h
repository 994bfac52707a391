#pragma once
// Parameter documents for loader tests: pages written to a temporary folder and
// opened as pipesim opens them.

#include <string>

#include "console_capture.h"
#include "page_writer.h"
#include "pipesim/params/param_doc.h"
#include "temp_dir.h"

namespace pipesim_test {

// A main page (with an optional fall-back page) opened as a ParamDoc.
class PageDoc {
 public:
  PageDoc(const TempDir& dir, const std::string& sections, const std::string& fallbackSections = "",
          const std::string& name = "page") {
    const std::string main = dir.write_text(name + ".html", html_page(sections));
    const std::string fallback = dir.file(name + "_full.html");
    if (!fallbackSections.empty()) dir.write_text(name + "_full.html", html_page(fallbackSections));
    ConsoleCapture quiet;
    doc_ = pipesim::open_param_doc(new ParamDoc(), main.c_str(), fallback.c_str(), fallbackSections.empty() ? 0 : 1);
  }
  ~PageDoc() {
    pipesim::close_param_doc(doc_);
    delete doc_;
  }
  PageDoc(const PageDoc&) = delete;
  PageDoc& operator=(const PageDoc&) = delete;
  ParamDoc* get() const { return doc_; }

 private:
  ParamDoc* doc_;
};

// One-row table of a single cell.
inline std::string html_cell(const std::string& name, const std::string& value) {
  return html_table(name, {{value}});
}

}  // namespace pipesim_test

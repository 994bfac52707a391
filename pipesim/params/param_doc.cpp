/*
 * Opens a parameter page and an optional fall-back page as trees for the shared lookups, tells why
 * a page cannot be used, and frees both. Each page goes through the same steps: read whole, turned
 * into UTF-8, checked for a NUL byte, then parsed under a fresh root. The ParamDoc carries the
 * state between calls, so the fault and entry checks are for the time between open_param_doc and
 * close_param_doc.
 */
#include "pipesim/params/param_doc.h"

#include <cstdlib>
#include <cstring>

#include "param_dat.h"
#include "pipesim/console.h"
#include "platform/fs_shim.h"

namespace pipesim {

namespace {

// Reads, converts and parses one page; false when the file cannot be read.
bool load_page(ParamDoc* doc, const char* path, char** text, char** start, char** end,
               ParamNode** root, ParamParseStop* stop) {
  std::size_t length = 0;
  if (!param_read_whole_file(path, text, &length)) return false;
  // Conversion comes before the NUL check because UTF-16 text has a zero byte in each ASCII
  // character and would otherwise be reported.
  param_doc_to_utf8(doc, text, &length);
  param_note_nul_byte(*text, length, stop);
  *start = *text;
  *end = *text + length;
  *root = param_node_new();
  (*root)->last_cell_rule = 1;
  parse_parameter_page(*root, *text, stop);  // a failed element is kept; lookups go on
  return true;
}

}  // namespace

ParamDoc* open_param_doc(ParamDoc* doc, const char* path, const char* fallbackPath,
                         int withFallback) {
  // A failure here returns before with_fallback is stored, so the fall-back page is not tried
  // either.
  if (!load_page(doc, path, &doc->text, &doc->parse_start, &doc->parse_end, &doc->root, &doc->stop)) {
    console_printf("config.html is not exist\n");
    return doc;
  }
  doc->with_fallback = withFallback;
  if (withFallback != 1) return doc;
  if (!load_page(doc, fallbackPath, &doc->fallback_text, &doc->fallback_start,
                 &doc->fallback_end, &doc->fallback_root, &doc->fallback_stop)) {
    console_printf("user xml %s not find!\n", fallbackPath ? fallbackPath : "");
    return doc;
  }
  // A fall-back that failed to load does not reach this line, so the main root is not linked to
  // it.
  doc->root->fallback = doc->fallback_root;
  return doc;
}

void param_doc_to_utf8(ParamDoc*, char** text, std::size_t* length) {
  const auto* in = reinterpret_cast<const unsigned char*>(*text);
  const std::size_t n = *length;
  if (n < 2) return;
  bool littleEndian;
  if (in[0] == 0xFF && in[1] == 0xFE) {
    littleEndian = true;
  } else if (in[0] == 0xFE && in[1] == 0xFF) {
    littleEndian = false;
  } else {
    return;
  }
  // Three bytes at most for every unit read: a buffer of its own, so that the
  // output never overtakes unread input.
  auto* out = static_cast<unsigned char*>(checked_calloc(3 * (n / 2) + 1, 1));
  std::size_t w = 0;
  // Starts after the byte-order mark; an odd last byte has no partner and is dropped.
  for (std::size_t i = 2; i + 1 < n; i += 2) {
    const unsigned u = littleEndian ? (in[i] | (in[i + 1] << 8)) : ((in[i] << 8) | in[i + 1]);
    if (u <= 0x7F) {
      out[w++] = static_cast<unsigned char>(u);
    } else if (u <= 0x7FF) {
      out[w++] = static_cast<unsigned char>(0xC0 + (u >> 6));
      out[w++] = static_cast<unsigned char>(0x80 + (u & 0x3F));
    } else {
      // U+20AC, for example, becomes E2 82 AC.
      out[w++] = static_cast<unsigned char>(0xE0 + (u >> 12));
      out[w++] = static_cast<unsigned char>(0x80 + ((u >> 6) & 0x3F));
      out[w++] = static_cast<unsigned char>(0x80 + (u & 0x3F));
    }
  }
  out[w] = '\0';
  std::free(*text);
  *text = reinterpret_cast<char*>(out);
  *length = w;  // a NUL unit stays, for the page's NUL check
}

std::string param_doc_fault(const ParamDoc* doc, const char* path, bool fallback) {
  if (!doc || (fallback && doc->with_fallback != 1)) return std::string();
  const char* text = fallback ? doc->fallback_text : doc->text;
  if (!text) {
    return path && iq_platform::path_exists(path) ? "the page cannot be read" : std::string();
  }
  ParamNode* root = fallback ? doc->fallback_root : doc->root;
  // The stop record is asked first; values are checked only on a page that parsed without fault.
  const std::string fault = param_page_fault(root, fallback ? doc->fallback_stop : doc->stop);
  return fault.empty() ? param_page_value_fault(root) : fault;
}

namespace {

// Searches depth first and returns at the first table or register; a tree with neither gives
// false.
bool holds_entry(const ParamNode* node) {
  if (node->kind == PARAM_KIND_TABLE || node->kind == PARAM_KIND_REGISTER) return true;
  for (const ParamNode* child = node->first_child; child; child = child->next_sibling) {
    if (holds_entry(child)) return true;
  }
  return false;
}

}  // namespace

bool param_doc_lacks_entries(const ParamDoc* doc, bool fallback) {
  if (!doc || (fallback && doc->with_fallback != 1)) return false;
  const ParamNode* root = fallback ? doc->fallback_root : doc->root;
  // A null text means the page was not read, which is not the same as an empty page.
  return (fallback ? doc->fallback_text : doc->text) && root && !holds_entry(root);
}

void close_param_doc(ParamDoc* doc) {
  if (doc) release_param_doc(doc);
}

}  // namespace pipesim

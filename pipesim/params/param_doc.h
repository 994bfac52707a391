#pragma once
// pipesim's parameter documents: a page parsed whole (every top-level element)
// with an optional fall-back page that lookups consult when the first page
// lacks an entry, and a column past the end of a row answered with the row's
// last cell. Lookups are the shared reader's param_lookup_* on doc->root.
//
// Ownership: the caller allocates the ParamDoc (new ParamDoc()), fills it with
// open_param_doc, empties it with close_param_doc and then deletes it.

#include <cstddef>
#include <string>

#include "param_reader.h"

namespace pipesim {

// Reads and parses the page at `path`; with `withFallback` 1 also the page at
// `fallbackPath`, linked as the fall-back. A missing page prints
// "config.html is not exist\n" and leaves the document empty (lookups give
// null); a missing fall-back prints "user xml %s not find!\n". Returns doc.
ParamDoc* open_param_doc(ParamDoc* doc, const char* path, const char* fallbackPath,
                         int withFallback);

// Converts a UTF-16 text (byte-order mark FF FE or FE FF) to UTF-8, unit by
// unit (surrogates are not combined), into a new buffer of 3 x (length / 2) + 1
// bytes that replaces *text (the old buffer is freed); *length becomes the
// converted length, a NUL unit included as a zero byte. Other texts are left as
// they are. Buffers are malloc'd.
void param_doc_to_utf8(ParamDoc* doc, char** text, std::size_t* length);

// Why a page open_param_doc opened cannot be used, empty when it can; with
// `fallback` the fall-back page's. `path` is the page's file. A file that is there
// but could not be read: "the page cannot be read"; a text that holds a NUL byte
// (or UTF-16 unit), ends inside an element, cannot be parsed or has a table
// short of its rows: param_page_fault's text; a table too large or a value that
// is not a number of its type: param_page_value_fault's (both param_dat.h). A
// page that is not there is no fault here: its own messages tell it.
std::string param_doc_fault(const ParamDoc* doc, const char* path, bool fallback);

// The page was read but holds no table or register at all (an empty or a
// garbage file); with `fallback` the fall-back page. False for a page that is
// not there.
bool param_doc_lacks_entries(const ParamDoc* doc, bool fallback);

// Frees both trees and both texts; the record stays for the caller to delete.
void close_param_doc(ParamDoc* doc);

}  // namespace pipesim

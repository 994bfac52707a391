// Parameter table text form (.dat): the section reader and the conversion to the HTML page,
// for the ISO column count the first byte picks. A conversion either succeeds with a closed page
// or fails with a message; a text whose last line has no line end converts only to the page that
// the same text with a line end after it converts to.
#include "param_convert.h"
#include "param_dat.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

bool convert(const char *text, size_t length, int levels, std::string *page, std::string *error, bool *rejected)
{
    char *out = nullptr;
    size_t outLength = 0;
    std::FILE *f = open_memstream(&out, &outLength);
    const bool ok = convert_dat_text(text, length, "fuzz.dat", levels, f, error, rejected);
    std::fclose(f);
    page->assign(out, outLength);
    std::free(out);
    return ok;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const char *text = reinterpret_cast<const char *>(data + 1);
    const size_t length = size - 1;
    const int levels = 1 + data[0] % 26;

    DatReader reader(text, length, "fuzz.dat");
    DatSection section;
    while (reader.next(&section) != DatSectionKind::End && section.kind != DatSectionKind::Malformed) {
        const ParamTable &t = section.table;
        if (t.rows > 0 && t.cols > 0)
            (void)t.cell(t.rows - 1, t.cols - 1);
    }

    std::string page, error;
    bool rejected = false;
    const bool ok = convert(text, length, levels, &page, &error, &rejected);
    const std::string closing = "</div>\n</div>";
    if (ok != error.empty() || (ok && rejected))
        std::abort();
    if (ok && (page.size() < closing.size() || page.compare(page.size() - closing.size(), closing.size(), closing) != 0))
        std::abort();
    // A last line without its line end is read as with one, or the text is refused.
    if (ok && length > 0 && text[length - 1] != '\n') {
        std::unique_ptr<char[]> withEnd(new char[length + 1]);
        std::memcpy(withEnd.get(), text, length);
        withEnd[length] = '\n';
        std::string ended, endedError;
        bool endedRejected = false;
        if (!convert(withEnd.get(), length + 1, levels, &ended, &endedError, &endedRejected) || ended != page)
            std::abort();
    }
    return 0;
}

// Parameter table text form (.dat): the section reader and the conversion to the HTML page,
// for the ISO column count the first byte picks. A conversion either succeeds with a closed page
// or fails with a message; a text whose last line has no line end never converts.
#include "param_convert.h"
#include "param_dat.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const char *text = reinterpret_cast<const char *>(data + 1);
    const size_t length = size - 1;

    DatReader reader(text, length, "fuzz.dat");
    DatSection section;
    while (reader.next(&section) != DatSectionKind::End && section.kind != DatSectionKind::Malformed) {
        const ParamTable &t = section.table;
        if (t.rows > 0 && t.cols > 0)
            (void)t.cell(t.rows - 1, t.cols - 1);
    }

    char *out = nullptr;
    size_t outLength = 0;
    std::FILE *f = open_memstream(&out, &outLength);
    std::string error;
    bool rejected = false;
    const bool ok = convert_dat_text(text, length, "fuzz.dat", 1 + data[0] % 26, f, &error, &rejected);
    std::fclose(f);
    const std::string page(out, outLength);
    std::free(out);
    const std::string closing = "</div>\n</div>";
    if (ok != error.empty() || (ok && rejected))
        std::abort();
    if (ok && (page.size() < closing.size() || page.compare(page.size() - closing.size(), closing.size(), closing) != 0))
        std::abort();
    // The last line as read: after the last line feed, in pieces of the longest line.
    std::string last(text, length);
    last = last.substr(last.rfind('\n') == std::string::npos ? 0 : last.rfind('\n') + 1);
    if (!last.empty())
        last = last.substr((last.size() - 1) / kDatMaxLineLength * kDatMaxLineLength);
    last = last.substr(0, last.find('\0')); // a line reads up to a zero byte
    if (ok && last.find_first_not_of(" \t\r\v\f") != std::string::npos)
        std::abort();
    return 0;
}

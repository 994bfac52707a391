// Parameter table text form (.dat): the section reader and the conversion to the HTML page,
// for the ISO column count the first byte picks.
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
    convert_dat_text(text, length, "fuzz.dat", 1 + data[0] % 26, f, &error);
    std::fclose(f);
    std::free(out);
    return 0;
}

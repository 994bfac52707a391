// The search index walk over any JSON a UI description file may hold, parsed as the
// program parses the file.
#include "jsontext.h"
#include "searchindex.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    const iqjson::Parsed parsed = iqjson::parse(iqjson::decodeText(bytes));
    if (parsed.tree())
        buildSearchIndex(parsed.tree());
    return 0;
}

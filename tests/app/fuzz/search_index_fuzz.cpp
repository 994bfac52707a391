// The search index walk over any JSON a UI description file may hold.
#include "searchindex.h"

#include <cjson/cJSON.h>

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    if (cJSON *root = cJSON_Parse(text.c_str())) {
        buildSearchIndex(root);
        cJSON_Delete(root);
    }
    return 0;
}

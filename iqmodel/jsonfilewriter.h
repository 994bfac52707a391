#pragma once

#include <QString>

struct cJSON;

namespace iqjson {

// Prints the document in cJSON's formatted form (tab indentation, LF), UTF-8,
// and replaces the file with it through the atomic writer. On failure logs "Can not open file: ", the path and the reason,
// leaves any existing file untouched and returns false.
bool writeFormattedJson(const QString &path, const cJSON *document);

} // namespace iqjson

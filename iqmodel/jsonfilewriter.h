#pragma once

#include <QString>

struct cJSON;

namespace iqjson {

// Prints the document in cJSON's formatted form (tab indentation, LF) and
// replaces the file with it through the atomic writer. cJSON's bytes are
// Latin-1 characters; the file gets them as UTF-8, the encoding the readers
// decode. On failure logs "Can not open file: ", the path and the reason,
// leaves any existing file untouched and returns false.
bool writeFormattedJson(const QString &path, const cJSON *document);

} // namespace iqjson

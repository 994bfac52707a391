#pragma once

#include <QString>

struct cJSON;

namespace iqjson {

// Prints the document in cJSON's formatted form (tab indentation, LF) and
// replaces the file with it in one step: the text goes to a temporary file
// in the same folder, which is renamed over the target only once written
// whole. cJSON's bytes are Latin-1 characters; the file gets them as UTF-8,
// the encoding the readers decode. On failure logs "Can not open file: "
// and the path, leaves any existing file untouched and returns false.
bool writeFormattedJson(const QString &path, const cJSON *document);

} // namespace iqjson

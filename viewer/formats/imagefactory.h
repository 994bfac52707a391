#pragma once

#include "imageobject.h"

#include <memory>

// Reads the file whole, picks the parser (picture, container, headered RAW, plain RAW by name) and
// answers it loaded, or null. The caller owns the object.
imageObject *openImageFile(const QString &path);

// Why the last openImageFile call answered null (empty when it succeeded).
QString lastOpenImageError();

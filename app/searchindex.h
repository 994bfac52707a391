#pragma once
// The search index of the module tree's search field: every attribute node of a UI
// description that carries an alias, mapped to the member path it describes.

#include <QMap>
#include <QString>

struct cJSON;

// A raw walk path without "@", with "//" collapsed and the scene prefixes removed.
QString cleanSearchPath(const QString &rawPath);

// Walks uiRoot's members in pre-order with an explicit stack (no recursion) and returns
// alias -> clean path; a later equal alias replaces an earlier one, members without an
// alias go under the empty key. Arrays of plain values are skipped whole.
QMap<QString, QString> buildSearchIndex(const cJSON *uiRoot);

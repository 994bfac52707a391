#pragma once
// What the main window takes from a board answer: its text (the second size's count of bytes,
// UTF-8), the JSON array parsed from it as IQ files are read, and whether the first element
// names a path.

#include "parampacket.h"

#include <QString>

#include <memory>

struct cJSON;

struct BoardAnswer {
    struct JsonDeleter {
        void operator()(cJSON *node) const;
    };
    QString text;
    // Why the text is not one whole JSON value ("Board answer is not valid JSON at line ..."),
    // or empty.
    QString refusal;
    // The parsed array; null when the text is not a non-empty JSON array.
    std::unique_ptr<cJSON, JsonDeleter> json;
    // The first element: what "Read.json" holds; null with json.
    const cJSON *first = nullptr;
    // A member "path" (any case) in the first element: the answer is handed over.
    bool hasPath = false;
    // That member's text when it is a string: the path the answer names.
    QString path;
};

BoardAnswer readBoardAnswer(const ParamPacket &packet);

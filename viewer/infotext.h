#pragma once
// Texts of the information panes, without widgets: the record rows and the register dump lines.

#include "rawrecords.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

class imageObject;

namespace infotext {

// "high.low" of a record version (0x0200 gives "2.0").
QString versionText(uint16_t version);

struct Row {
    QString header;
    QString text;
};

// Rows of the three table panes for an image; anything but a container gives the zero record (and
// empty name rows).
std::vector<Row> rawFormatRows(const imageObject *image);
std::vector<Row> frameInfoRows(const imageObject *image);
std::vector<Row> platformInfoRows(const imageObject *image);

enum class DumpStyle { Isp, Ispp };

// Lines of a register dump: payload bytes as little-endian words (zero-filled at the end), four per
// line after the address; the last, shorter line always writes "%08X " per word.
QStringList registerLines(const std::vector<uint8_t> &payload, uint32_t startAddress, DumpStyle style);

struct DumpResult {
    enum Kind { Clear, Keep, Lines } kind = Keep;
    QStringList lines;
};

// What a register pane shows for an image: cleared for anything but a container, kept when the
// container has no such block.
DumpResult registerDump(imageObject *image, DumpStyle style);

} // namespace infotext

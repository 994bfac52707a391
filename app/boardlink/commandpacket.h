#pragma once
// `CommandPacket`: the tag-headed binary commands of the board link, little-endian, no padding.
// Header: char[8] tag, u64 `packetSize` (whole packet), int32 -1, int32 -1; then the body.

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace CommandPacket {

constexpr int kHeaderSize = 24;
constexpr int kTagSize = 8;
// "SendFile" body: i32 256, folder[256], i32 128, name[128], u64 N, N bytes, u32 dataHash.
constexpr int kFolderField = 256;
constexpr int kNameField = 128;
constexpr int kFolderAt = 28;
constexpr int kNameAt = 288;
constexpr int kDataLengthAt = 416;
constexpr int kDataAt = 424;
constexpr int kSendFileOverhead = 428;
constexpr int kOffRawSize = 28;
constexpr int kGetAwbSize = 428;

extern const char kSendFileTag[kTagSize];
extern const char kOffRawTag[kTagSize];
extern const char kGetAwbTag[kTagSize];

// Offline-RAW modes.
constexpr int kOffRawStop = 0;
constexpr int kOffRawStart = 1;
constexpr int kOffRawRemoveConfig = 2;
constexpr int kOffRawSendFrame = 4;

// The caller keeps the folder within kFolderField and the name within kNameField bytes;
// longer ones are cut, never written past their field.
QByteArray buildSendFile(const QByteArray &folderUtf8, const QByteArray &nameUtf8, const char *data, qint64 size);
QByteArray buildOffRaw(int mode);
QByteArray buildGetAwb();

// The hash stored behind a sent file's data.
uint32_t dataHash(const char *data, qint64 size);

} // namespace CommandPacket

// "####", one line per 16 bytes (offset, hex in two groups of 8, printable characters), "####"
// and an empty line.
QString hexDump(const QByteArray &bytes);

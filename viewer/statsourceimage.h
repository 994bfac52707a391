#pragma once
// A second, independent reading of an opened RAW file for the pixel-window statistics: every frame
// as 16-bit samples with an 8-bit preview, described by a raw-format record. GUI thread only.

#include "rawrecords.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

class StatSourceImage {
public:
    static constexpr int kFrameSlots = 3;

    // Copies the user format (zero when null) and loads the file; `failed` tells the outcome.
    StatSourceImage(const QString &path, const UserRawFormat *format);
    // The same over bytes already read; the suffix of `fileName` chooses the reading.
    StatSourceImage(const QByteArray &bytes, const QString &fileName, const UserRawFormat *format);

    bool load(const QString &path);
    // Loads other bytes into this object, reusing its frame buffers; `failed` tells the outcome.
    bool reload(const QByteArray &bytes, const QString &fileName, const UserRawFormat *format);
    bool parseVXRawV2(const uint8_t *buffer, int64_t length);
    // First block with the tag, taken back to back after the begin tag; null when absent.
    const uint8_t *findBlock(const uint8_t *buffer, int64_t length, uint16_t tag) const;
    // Exactly lineStride x height bytes of `format` into width x height samples.
    bool unpackStatFrame(const uint8_t *source, int64_t sourceLength, const RawFormatBlock &format,
                         std::vector<uint16_t> &destination) const;

    UserRawFormat userFormat;
    RawFormatBlock rawFormat;
    std::vector<uint8_t> previews[kFrameSlots];
    std::vector<uint16_t> frames[kFrameSlots];
    bool failed = false;

private:
    bool loadBytes(const uint8_t *bytes, int64_t length, const QString &fileName);
    bool loadHeaderedRaw(const uint8_t *bytes, int64_t length);
    bool loadPlainRaw(const uint8_t *bytes, int64_t length);
    bool refuse(const QString &message);
    void makePreviews();
};

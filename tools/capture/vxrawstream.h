#pragma once
// The capture tool's VXRAW and sample helpers over the viewer's format core: block lookup in an
// in-memory stream, the container writers with their log line, the 10/12-bit line codec under a
// raw-format record, the black level per Bayer channel, the matrix-to-image wrapper and the byte
// swap of received samples.

#include "blockstream.h"
#include "rawrecords.h"

#include <QImage>
#include <QString>

#include <opencv2/core.hpp>

#include <cstdint>
#include <functional>

class QIODevice;

// The first block with the tag (a pointer to its tag field), or null. A stream without the
// begin tag writes "Can not find file begin tag!" to the program log.
const uint8_t *findVXRawBlock(const uint8_t *stream, int64_t length, uint16_t tag);

// "write size(<written>) !=  data size(<expected>)"; a failed write counts -1.
QString writeSizeLine(const WriteCount &count);

// The container writers on an open device; a short or failed write gives the line above to
// `log` and false.
using CaptureLogLine = std::function<void(const QString &)>;
bool writeVXRawBeginTag(const CaptureLogLine &log, QIODevice *device);
bool writeVXRawEndTag(const CaptureLogLine &log, QIODevice *device);
bool writeVXRawBlock(const CaptureLogLine &log, QIODevice *device, const TaggedBlock &block);

// The line codec under a raw-format record (width, height, bits 10 or 12, line stride, valid
// bytes): the width must be whole groups (4 samples at 10 bits, 2 at 12) and the valid bytes lie
// between the groups of a line and the stride. The unpacker also wants exactly stride x height
// bytes. A refused record or length, or another bit depth, writes nothing and gives false.
// Samples are width x height, line after line; the packer writes the pad bytes as zero.
bool unpackRawData(const uint8_t *packed, uint16_t *samples, int64_t packedLength, const RawFormatBlock &record);
bool packRawData(const uint16_t *samples, uint8_t *packed, const RawFormatBlock &record);

// The channel (0 R, 1 Gr, 2 Gb, 3 B) of the pixel at (y, x) under a Bayer order code (0 BGGR,
// 1 GBRG, 2 GRBG, 3 RGGB); any other code gives 0 everywhere.
int bayerChannelAt(int bayerOrder, int y, int x);

// Subtracts the level of each pixel's channel in place, a sample below its level becoming 0;
// the matrix is 16-bit single-channel and shares its pixels with the caller's. Works on at most
// the matrix's own rows and columns.
void subtractBlackLevel(cv::Mat frame, const int levels[4], int width, int height, int bayerOrder);

// An image over the matrix's pixels, not a copy: 3 channels 24-bit RGB, 1 channel 8-bit indexed
// without a colour table (grey), anything else 24-bit RGB with lines of channels x width bytes.
// Valid while the matrix's buffer lives.
QImage Mat2QImage(const cv::Mat &image);

// Swaps the two bytes of each sample (the first byte received becomes the high one), then
// shifts it right by `shift` bits.
void swapSampleBytes(uint16_t *samples, int64_t count, int shift);

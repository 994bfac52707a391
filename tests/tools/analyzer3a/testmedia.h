#pragma once
// Tiny media files written with libavcodec's own encoders, for the player's tests and benchmark.

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <QString>

// Writes `frames` flat pictures (luma y, chroma 128) with the codec, optionally after an audio
// stream (or audio only); textured: a moving pattern in place of the flat luma. False when a
// step fails.
bool writeTestMedia(const QString &path, AVCodecID videoCodec, AVPixelFormat format, int width, int height, int frames,
                bool audioFirst, bool videoToo = true, int y = 128, bool textured = false);

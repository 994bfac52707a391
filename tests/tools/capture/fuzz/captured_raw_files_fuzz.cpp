// One captured RAW file as the capture window loads it back: the first four bytes pick the
// capture (bit 0 of byte 0 the VXRawV2 switch, bits 1-2 the exposures of the format code;
// byte 1 the width, byte 2 the height, byte 3 the bits), the rest is the file. Every frame taken
// must be one frame of the capture's size, and its preview buffers must be whole.
#include "capturedrawfiles.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 4)
        return 0;
    const bool vxRawV2 = data[0] & 1;
    const quint16 format = quint16((data[0] >> 1 & 3) << 4);
    const int width = data[1] % 64 + 1;
    const int height = data[2] % 64 + 1;
    const int bits = data[3] % 18;
    const QByteArray file(reinterpret_cast<const char *>(data + 4), int(size - 4));

    CapturedRawFrames frames;
    QString line;
    const CapturedRawResult result =
        decodeCapturedRawFile(file, QStringLiteral("f.vxraw"), format, width, height, vxRawV2, &frames, &line);
    check(result != CapturedRawResult::Unreadable);
    check((result == CapturedRawResult::Loaded) == line.isEmpty());
    check(frames.frames.size() == frames.itemNames.size());
    RawPreviewSettings settings;
    settings.width = width;
    settings.height = height;
    settings.bits = bits;
    settings.levels[0] = 64 * 16;
    settings.bayerOrder = data[0] >> 3 & 3;
    settings.demosaicCode = bayerDemosaicCode(QStringLiteral("RGGB"));
    for (const QByteArray &frame : frames.frames) {
        check(frame.size() == width * height * 2);
        RawPreviewBuffers buffers;
        check(makeRawPreviewBuffers(frame, settings, &buffers));
        check(buffers.raw16.size() == width * height * 2 && buffers.blc16.size() == width * height * 2);
        check(buffers.raw8.size() == width * height && buffers.rgb.size() == width * height * 3);
    }
    return 0;
}

#include "pipesim/png_encode.h"

#include <lodepng.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace pipesim {

namespace {

// LodePNG's error code for a failed allocation; a failed deflate reports it too
// (with the buffer deflateBound sizes, only memory can run out).
constexpr unsigned kLodepngAllocationFailed = 83;

// LodePNG's custom_zlib hook: the whole zlib stream (header, deflate, Adler-32)
// of the filtered rows, into a malloc'd buffer LodePNG frees.
unsigned zlib_stream(unsigned char** out, size_t* outBytes, const unsigned char* in, size_t inBytes,
                     const LodePNGCompressSettings* settings) {
  const int level = *static_cast<const int*>(settings->custom_context);
  z_stream stream{};
  if (deflateInit(&stream, level) != Z_OK) return kLodepngAllocationFailed;
  const size_t capacity = deflateBound(&stream, static_cast<uLong>(inBytes));
  auto* buffer = static_cast<unsigned char*>(std::malloc(capacity));
  if (!buffer) {
    deflateEnd(&stream);
    return kLodepngAllocationFailed;
  }
  // zlib counts in 32-bit pieces: feed and drain at most UINT_MAX bytes a call.
  size_t inLeft = inBytes, outLeft = capacity;
  stream.next_in = const_cast<Bytef*>(in);
  stream.next_out = buffer;
  int result = Z_OK;
  while (result == Z_OK) {
    const uInt inChunk = static_cast<uInt>(std::min<size_t>(inLeft, UINT_MAX));
    const uInt outChunk = static_cast<uInt>(std::min<size_t>(outLeft, UINT_MAX));
    stream.avail_in = inChunk;
    stream.avail_out = outChunk;
    result = deflate(&stream, inLeft == inChunk ? Z_FINISH : Z_NO_FLUSH);
    inLeft -= inChunk - stream.avail_in;
    outLeft -= outChunk - stream.avail_out;
  }
  deflateEnd(&stream);
  if (result != Z_STREAM_END) {
    std::free(buffer);
    return kLodepngAllocationFailed;
  }
  *out = buffer;
  *outBytes = capacity - outLeft;
  return 0;
}

}  // namespace

unsigned encode_png_rgb8(const uint8_t* rgb, int width, int height, unsigned char** png, size_t* pngBytes) {
  *png = nullptr;
  *pngBytes = 0;
  LodePNGState state;
  lodepng_state_init(&state);
  state.info_raw.colortype = LCT_RGB;
  state.info_raw.bitdepth = 8;
  state.info_png.color.colortype = LCT_RGB;
  state.info_png.color.bitdepth = 8;
  // Written as given: choosing a smaller colour type costs a pass over every
  // pixel (several on a flat picture) and does not change what a decoder shows.
  state.encoder.auto_convert = 0;
  // "Up" for every row: as small as the per-row search within a few per cent,
  // for none of its cost.
  state.encoder.filter_strategy = LFS_TWO;
  state.encoder.zlibsettings.custom_zlib = zlib_stream;
  state.encoder.zlibsettings.custom_context = &kPngDeflateLevel;
  const unsigned error = lodepng_encode(png, pngBytes, rgb, static_cast<unsigned>(width),
                                        static_cast<unsigned>(height), &state);
  lodepng_state_cleanup(&state);
  if (error) {
    std::free(*png);
    *png = nullptr;
    *pngBytes = 0;
  }
  return error;
}

}  // namespace pipesim

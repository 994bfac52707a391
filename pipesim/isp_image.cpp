/*
 * Allocates and frees the zeroed sample slots of a frame record and works out how many bytes of
 * them hold data. The slots share one block that slotBlock owns; slotData only points into it, so
 * the block address is what goes to free. The extent comes from the record's fields, with
 * slotSamples as the upper limit, and no sample is read.
 */
#include "pipesim/isp_image.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace pipesim {

namespace {

// Rounds a slot up to whole 64-byte steps so that the next slot starts aligned too: 100 samples
// are 200 bytes and take 256.
size_t slot_stride(size_t slotSamples) { return (slotSamples * sizeof(uint16_t) + 63) & ~size_t{63}; }

}  // namespace

// The extra 64 bytes leave room for moving the first slot up to a 64-byte boundary, a shift of at
// most 63.
size_t slot_block_bytes(size_t slotSamples) { return kSlotCount * slot_stride(slotSamples) + 64; }

bool alloc_image_slots(IspImage& image, size_t slotSamples) {
  void* block = std::calloc(1, slot_block_bytes(slotSamples));
  if (!block) {
    for (uint16_t*& slot : image.slotData) slot = nullptr;
    image.slotSamples = 0;
    image.slotBlock = nullptr;
    return false;
  }
  const uintptr_t at = (reinterpret_cast<uintptr_t>(block) + 63) & ~uintptr_t{63};
  auto* first = reinterpret_cast<unsigned char*>(at);
  for (int k = 0; k < kSlotCount; ++k) {
    image.slotData[k] = reinterpret_cast<uint16_t*>(first + k * slot_stride(slotSamples));
  }
  image.slotSamples = slotSamples;
  image.slotBlock = block;
  return true;
}

void free_image_slots(IspImage& image) {
  std::free(image.slotBlock);
  image.slotBlock = nullptr;
  for (uint16_t*& slot : image.slotData) slot = nullptr;
  image.slotSamples = 0;
}

IspImage* alloc_isp_image(size_t slotSamples) {
  auto* image = static_cast<IspImage*>(std::calloc(1, sizeof(IspImage)));
  if (image && !alloc_image_slots(*image, slotSamples)) {
    std::free(image);
    return nullptr;
  }
  return image;
}

void free_isp_image(IspImage* image) {
  if (!image) return;
  free_image_slots(*image);
  std::free(image);
}

int sampling_halves(uint32_t word) {
  switch (format_sampling(word)) {
    case kSampling420: return 3;
    case kSampling422: return 4;
    case kSampling444: return 6;
    default: return 0;
  }
}

double sampling_factor(uint32_t word) { return sampling_halves(word) / 2.0; }

int bytes_per_pixel(int formatCode, uint32_t outFormatWord) {
  switch (formatCode) {
    case 1:
    case 3: return 2;
    case 2: return 4;
    case 4: return 6;
    case 5:
    case 6: {
      const int halves = sampling_halves(outFormatWord);
      return halves ? halves : 6;  // 2 bytes x factor = halves
    }
    default: return 0;
  }
}

namespace {


size_t pixels_of(const ImageHeaderCommon& h) {
  // Also keeps a negative size from turning into a huge size_t.
  if (h.width <= 0 || h.height <= 0) return 0;
  return static_cast<size_t>(h.width) * static_cast<size_t>(h.height);
}

int exposure_slots(const ImageHeaderCommon& h) {
  // A frameCount of 0 still gives one slot and a count of 5 gives three, so no index passes the
  // end of slotData.
  return std::clamp(h.frameCount, 1, kSlotCount);
}

}  // namespace

LiveExtent live_bytes(const IspImage& image) {
  const ImageHeaderCommon& h = image.common;
  const size_t slotBytes = image.slotSamples * sizeof(uint16_t);
  // Header sizes can describe more than was allocated; the cap keeps a copy of this extent inside
  // the slot.
  const auto capped = [slotBytes](size_t bytes) { return std::min(bytes, slotBytes); };
  const size_t pixels = pixels_of(h);
  if (image.formatCode == 0) {
    switch (format_kind(h.formatWord)) {
      case kFormatKindYuv: {
        const int halves = sampling_halves(h.formatWord);
        return {1, capped(pixels * static_cast<size_t>(halves ? halves : 6))};
      }
      case kFormatKindRgb: return {1, capped(pixels * 6)};
      default: return {exposure_slots(h), capped(pixels * 2)};
    }
  }
  const int bpp = bytes_per_pixel(image.formatCode, h.outFormatWord);
  if (bpp == 0) return {0, 0};
  const int slots = image.formatCode == 1 ? exposure_slots(h) : 1;
  return {slots, capped(pixels * static_cast<size_t>(bpp))};
}

}  // namespace pipesim

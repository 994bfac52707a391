#pragma once
// The YUV preview conversions: semi-planar 4:2:0 (NV12/NV21), semi-planar 4:2:2 (NV16/NV61) and
// packed YUYV to 8-bit RGB (bytes R, G, B; rows without padding). Each keeps its own arithmetic,
// so results differ slightly between them. The callers own both buffers.

#include <QString>

#include <cstdint>

// Order 0: U first (NV12), 1: V first (NV21); other orders write nothing. Reads 1.5 x width x
// height bytes; width and height even.
void yuv420sp_to_rgb888(int order, const uint8_t *src, uint8_t *dst, int width, int height);
// Order 2: U first (NV16), 3: V first (NV61); other orders write nothing. Reads 2 x width x
// height bytes; width even.
void yuv422sp_to_rgb888(int order, const uint8_t *src, uint8_t *dst, int width, int height);
// Reads 2 x width x height bytes; width even.
void yuyv_to_rgb888(const uint8_t *src, uint8_t *dst, int width, int height);

// One captured frame by the YUV_FORMAT text ("NV12", "NV16", "YUYV") into width x height x 3
// bytes at dst. Refused, with the reason and nothing written: another format text ("Not support
// current format"), a size below 1, an odd width (or height for 4:2:0), or fewer bytes than the
// layout needs.
bool yuvFrameToRgb888(const QString &format, const uint8_t *src, int64_t size, int width, int height, uint8_t *dst,
                      QString *error);

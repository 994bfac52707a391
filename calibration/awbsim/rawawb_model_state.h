#pragma once
// The run state both raw AWB statistics models keep the same way: buffers from calloc owned by the
// model, freed on every way out, and the empty model that init leaves. Internal to the two models.

#include "calibration/awbsim/rawawb_common.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace rawawb_state {

template <typename T> void release(T *&buffer)
{
    std::free(buffer);
    buffer = nullptr;
}

// count zeroed values; one for a count of 0, so a null pointer always means "no buffer".
template <typename T> T *zeroed(size_t count)
{
    return static_cast<T *>(std::calloc(count ? count : 1, sizeof(T)));
}

template <typename Model> void release_run_buffers(Model *m)
{
    release(m->limitYuvBuf);
    release(m->xyBuf);
    release(m->gOverR);
    release(m->gOverB);
    for (auto &plane : m->wpPlanes)
        release(plane);
    for (auto &plane : m->yuvDetectPlanes)
        release(plane);
    release(m->results.multiWindowFlags);
}

// Registers, results and image zeroed, no buffers, no preview.
template <typename Model> Model *init_model(Model *model)
{
    std::memset(&model->registers, 0, sizeof model->registers);
    std::memset(&model->results, 0, sizeof model->results);
    std::memset(&model->image, 0, sizeof model->image);
    model->previewImage = cv::Mat();
    model->spareImage = cv::Mat();
    model->limitYuvBuf = nullptr;
    model->xyBuf = nullptr;
    model->gOverR = nullptr;
    model->gOverB = nullptr;
    for (auto &plane : model->wpPlanes)
        plane = nullptr;
    for (auto &plane : model->yuvDetectPlanes)
        plane = nullptr;
    model->previewWidth = 0;
    model->previewHeight = 0;
    return model;
}

template <typename Model> void free_model(Model *model)
{
    release_run_buffers(model);
    model->previewImage.release();
    model->spareImage.release();
}

// Whether the block of dx x dy samples at (left, top) shares a sample with the window.
inline bool block_touches_window(const RawAwbWindow &w, int left, int top, int dx, int dy)
{
    if (w.h_size == 0 || w.v_size == 0)
        return false;
    const int x0 = std::max<int>(left, w.h_offs), x1 = std::min<int>(left + dx - 1, w.h_offs + w.h_size - 1);
    const int y0 = std::max<int>(top, w.v_offs), y1 = std::min<int>(top + dy - 1, w.v_offs + w.v_size - 1);
    return x0 <= x1 && y0 <= y1;
}

} // namespace rawawb_state

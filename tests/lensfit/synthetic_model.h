// Fisheye models built from synthetic views, for the lensfit tests.
#pragma once

#include "fisheye_model.h"
#include "synthetic_fisheye.h"

namespace lensfit_test {

// The model of the views (exact or noisy pixels), centre at the image middle.
inline lensfit::FisheyeModel modelOf(const SyntheticData &data, bool exact)
{
    std::vector<std::vector<Eigen::Vector2d>> images;
    for (const auto &board : exact ? data.exactPixels : data.noisyPixels) {
        images.emplace_back();
        for (const Eigen::Vector2d &rc : board)
            images.back().emplace_back(rc.y(), rc.x());
    }
    return lensfit::FisheyeModel(data.camera.width, data.camera.height, images, {data.boardPoints});
}

// The same with the centre at the true one.
inline lensfit::FisheyeModel modelAtTrueCentre(const SyntheticData &data, bool exact)
{
    lensfit::FisheyeModel model = modelOf(data, exact);
    model.cy = data.camera.cy;
    model.cx = data.camera.cx;
    return model;
}

// The generating model of the exact views: true centre, polynomial and poses.
inline lensfit::FisheyeModel trueModel(const SyntheticData &data)
{
    lensfit::FisheyeModel model = modelAtTrueCentre(data, true);
    model.coefficients = data.camera.coefficients;
    for (int b = 0; b < data.boardCount(); ++b)
        model.extrinsics[b] << data.poses[b].R.leftCols(2), data.poses[b].t;
    return model;
}

} // namespace lensfit_test

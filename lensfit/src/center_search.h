// Grid search of the distortion centre, refined around the best point.
#pragma once

#include "fisheye_model.h"

namespace lensfit {

// Leaves the model calibrated at the centre it keeps and returns that reprojection
// error. Prints one block per grid iteration.
double findCenter(FisheyeModel &model);

} // namespace lensfit

// The library's only exported function.
#include "calibration.h"
#include "lensfit/lensfit.h"

extern "C" LENSFIT_API int fisheyeCalib_c(int width, int height, double **imagePoints, double **boardPoints,
                                          int boardCount, int pointsPerBoard, double *cx, double *cy,
                                          double *a0, double *a2, double *a3, double *a4, double *c,
                                          double *d, double *e)
{
    lensfit::CalibrationOutputs outputs{};
    const int status =
        lensfit::runCalibration(width, height, imagePoints, boardPoints, boardCount, pointsPerBoard, outputs);
    // The other statuses come back before a calibration has run, so the caller's nine values stay
    // as they were; after LENSFIT_FAILED they receive NaN.
    if (status == LENSFIT_OK || status == LENSFIT_FAILED) {
        // Same order as CalibrationOutputs, since the copy below pairs the two by index.
        double *const targets[] = {cx, cy, a0, a2, a3, a4, c, d, e};
        for (std::size_t i = 0; i < outputs.size(); ++i) {
            // A null target skips that value.
            if (targets[i])
                *targets[i] = outputs[i];
        }
    }
    return status;
}

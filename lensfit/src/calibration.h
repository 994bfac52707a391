// The calibration sequence behind the exported entry point.
#pragma once

#include "fisheye_model.h"
#include "refinement.h"

#include <array>

namespace lensfit {

// Centre search then refinement, with the result transcript. Returns the final error.
double calibrate(FisheyeModel &model, const RefinementSteps &steps);

// LENSFIT_OK, LENSFIT_TOO_FEW_BOARDS or LENSFIT_BAD_INPUT for the raw arguments of
// the entry point.
int validateCalibrationInput(int width, int height, double *const *imagePoints, double *const *boardPoints,
                             int boardCount, int pointsPerBoard);

// cx, cy, a0, a2, a3, a4, c, d, e
using CalibrationOutputs = std::array<double, 9>;

CalibrationOutputs modelOutputs(const FisheyeModel &model);

// LENSFIT_OK when the final error and every output are finite, LENSFIT_FAILED otherwise.
int calibrationStatus(double finalError, const CalibrationOutputs &outputs);

// Builds the model from the caller's arrays (input already validated).
FisheyeModel buildModel(int width, int height, double *const *imagePoints, double *const *boardPoints,
                        int boardCount, int pointsPerBoard);

// The whole entry point: validation, calibration, status. `outputs` is written only
// when the calibration ran (NaN on failure). Prints the transcript; never throws.
int runCalibration(int width, int height, double *const *imagePoints, double *const *boardPoints,
                   int boardCount, int pointsPerBoard, CalibrationOutputs &outputs,
                   const RefinementSteps &steps = {});

} // namespace lensfit

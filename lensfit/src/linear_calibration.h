// Linear (closed-form) calibration of all board poses and the polynomial at one centre.
#pragma once

#include "fisheye_model.h"

#include <Eigen/Core>

#include <optional>
#include <vector>

namespace lensfit {

// Real roots of a t^2 + b t + c: {(sqrt(D) - b) / 2a, (-b - sqrt(D)) / 2a} when D >= 0,
// otherwise none.
std::vector<double> quadraticRoots(double a, double b, double c);

// Index of the last candidate [r1 r2 t] whose second-degree trial fit has a
// non-negative leading coefficient; none when no candidate passes.
std::optional<int> chooseExtrinsicCandidate(const std::vector<Eigen::Matrix3d> &candidates,
                                            const Eigen::VectorXd &X, const Eigen::VectorXd &Y,
                                            const Eigen::VectorXd &Xp, const Eigen::VectorXd &Yp);

// Calibrates every board and the polynomial at the model's current centre and returns
// true. On failure every extrinsic matrix becomes zero, the coefficients are kept and
// the result is false.
bool calibrateAtCenter(FisheyeModel &model);

} // namespace lensfit

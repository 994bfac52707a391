/* lensfit: fits the omnidirectional fisheye camera model to chessboard views. */
#ifndef LENSFIT_LENSFIT_H
#define LENSFIT_LENSFIT_H

#define LENSFIT_API __attribute__((visibility("default")))

/* Return codes of fisheyeCalib_c. */
#define LENSFIT_OK 0
#define LENSFIT_TOO_FEW_BOARDS 1 /* fewer than 3 boards; outputs untouched */
#define LENSFIT_BAD_INPUT 2      /* refused before any work; outputs untouched */
#define LENSFIT_FAILED 3         /* no finite result; all nine outputs set to NaN */

#ifdef __cplusplus
extern "C" {
#endif

/*
 * imagePoints[b] holds pointsPerBoard pairs {x, y} (pixel column, pixel row) of board b;
 * boardPoints[b] holds pointsPerBoard triples {X, Y, Z}. Only X and Y of board 0 are used,
 * for every board, so all boards must share one layout and point order.
 * On success writes the distortion centre (cx column, cy row), the polynomial
 * coefficients a0, a2, a3, a4 and the affine parameters c, d, e.
 * Blocking; prints its progress on standard output.
 */
LENSFIT_API int fisheyeCalib_c(int width, int height, double **imagePoints, double **boardPoints,
                               int boardCount, int pointsPerBoard, double *cx, double *cy, double *a0,
                               double *a2, double *a3, double *a4, double *c, double *d, double *e);

#ifdef __cplusplus
}
#endif

#endif

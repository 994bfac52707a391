#pragma once
// Small numeric helpers of the calibration pages: the Bayer channel of a pixel, least-squares
// polynomial fits, polynomial evaluation and the highest set bit. Plain C++.

// Bayer channel numbering of every per-channel array of the calibration pages.
enum BayerChannel { ChannelR = 0, ChannelGr = 1, ChannelGb = 2, ChannelB = 3 };

// Channel of pixel (row, column) for Bayer order 0 BGGR, 1 GBRG, 2 GRBG, 3 RGGB; 0 (R) for every
// pixel of any other order. Rows and columns are non-negative.
int bayer_channel_of(int order, int row, int column);

// Least-squares polynomial of `degree` through n points; coef receives degree + 1 coefficients,
// constant term first. 0, or -1 (coef untouched) when degree >= n, degree is above the limit (5 or
// 7) or the elimination meets a zero pivot.
int fit_polynomial5(const double *x, const double *y, unsigned n, unsigned degree, double *coef);
int fit_polynomial7(const double *x, const double *y, unsigned n, unsigned degree, double *coef);

// c[4] + x (c[3] + x (c[2] + x (c[1] + x c[0]))): the highest power first. The single-precision
// twin is eval_poly4f (iqmodel/calib/evalpoly.h).
double eval_poly4(double x, const double *c);
// c[6] x^6 + c[5] x^5 + ... + c[1] x + c[0], each power by pow: the constant first.
double eval_poly6(double x, const double *c);

// Index of the highest bit set among bits 0 to 31 of the value; 0 when none is set.
int highest_set_bit(int value);

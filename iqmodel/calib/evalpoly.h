#pragma once

// c[4] + x * (c[3] + x * (c[2] + x * (c[1] + x * c[0]))) in single
// precision, in exactly that order (c[0] the fourth power, c[4] constant).
float eval_poly4f(float x, const float *c);

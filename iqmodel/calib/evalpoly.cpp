// Built with -ffp-contract=off: no fused multiply-add, so every platform
// gives the same bits.
#include "calib/evalpoly.h"

float eval_poly4f(float x, const float *c)
{
    float y = c[0];
    y = c[1] + x * y;
    y = c[2] + x * y;
    y = c[3] + x * y;
    y = c[4] + x * y;
    return y;
}

"""The RGB-to-XY fit of the AWB calibration.

rgb2xyMatrixCalib(r, g, b, ref, init_weights, lower, upper, flag) takes the
neutral samples of the calibration lights (three tuples of equal length), the
five positions of the reference light's samples, the initial pseudo-luminance
weights, the lower and upper bounds (three weights, then the angle in radians)
and an integer the fit does not use. It returns (matrix, weights): the 3 x 3
matrix row by row as a 9-tuple and the three weights as a 3-tuple.

With Y = w . (R, G, B), u = log2(R / Y) and v = log2(B / Y), the first row turns
(u, v) onto the direction of the samples' largest spread, the second onto the
one across it, and both are offset so that the reference light's samples sit
round (0, 0). Standard library only; the same input gives the same output.
"""

import math

# Matrix elements must fit the signed 3.12 register format [-4, 4).
_ELEMENT_LOW = -4.0
_ELEMENT_HIGH = 4.0 - 1.0 / 4096.0


def _clip(value, low, high):
    return min(max(value, low), high)


def _weights(init_weights, lower, upper):
    clipped = [_clip(float(init_weights[k]), float(lower[k]), float(upper[k])) for k in range(3)]
    total = sum(clipped)
    if not total > 0.0:
        raise ValueError("the weights sum to %r" % total)
    return [w / total for w in clipped]


def rgb2xyMatrixCalib(r, g, b, ref, init_weights, lower, upper, flag):
    n = len(r)
    if n == 0:
        raise ValueError("no samples")
    if len(g) != n or len(b) != n:
        raise ValueError("the R, G and B samples differ in number")
    if len(ref) == 0:
        raise ValueError("no reference samples")
    for index in ref:
        if not 0 <= int(index) < n:
            raise ValueError("reference index %r outside 0..%d" % (index, n - 1))

    w = _weights(init_weights, lower, upper)
    u = []
    v = []
    for k in range(n):
        y = w[0] * r[k] + w[1] * g[k] + w[2] * b[k]
        if not (y > 0.0 and r[k] > 0.0 and b[k] > 0.0):
            raise ValueError("sample %d has no positive luminance or channel" % k)
        u.append(math.log2(r[k] / y))
        v.append(math.log2(b[k] / y))

    mean_u = sum(u) / n
    mean_v = sum(v) / n
    suu = sum((x - mean_u) ** 2 for x in u)
    svv = sum((x - mean_v) ** 2 for x in v)
    suv = sum((u[k] - mean_u) * (v[k] - mean_v) for k in range(n))
    theta = _clip(0.5 * math.atan2(2.0 * suv, suu - svv), float(lower[3]), float(upper[3]))

    mu = sum(u[int(i)] for i in ref) / len(ref)
    mv = sum(v[int(i)] for i in ref) / len(ref)
    c = math.cos(theta)
    s = math.sin(theta)
    rows = (
        (c, s, -(c * mu + s * mv)),
        (-s, c, s * mu - c * mv),
        (0.0, 0.0, 1.0),
    )
    matrix = tuple(_clip(e, _ELEMENT_LOW, _ELEMENT_HIGH) for row in rows for e in row)
    return matrix, tuple(w)

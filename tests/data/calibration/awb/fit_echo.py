# A fit that hands back what it was given, to check the call's arguments:
# matrix = (n, r[0], g[0], b[0], ref[0], ref[4], lower[3], upper[3], flag),
# weights = init_weights.
def rgb2xyMatrixCalib(r, g, b, ref, init_weights, lower, upper, flag):
    assert isinstance(r, tuple) and isinstance(ref, tuple) and len(ref) == 5
    assert all(isinstance(x, float) for x in r + g + b + init_weights + lower + upper)
    assert all(isinstance(i, int) for i in ref) and isinstance(flag, int)
    return (float(len(r)), r[0], g[0], b[0], ref[0], ref[4], lower[3], upper[3], flag), tuple(init_weights)

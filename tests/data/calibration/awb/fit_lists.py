# A fit that returns lists where tuples are expected.
def rgb2xyMatrixCalib(r, g, b, ref, init_weights, lower, upper, flag):
    return [1, 0, 0, 0, 1, 0, 0, 0, 1], [0.3, 0.4, 0.3]

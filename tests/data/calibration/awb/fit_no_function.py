# A fit script without the function the calibration calls.
def fit(r, g, b, ref, init_weights, lower, upper, flag):
    return (1, 0, 0, 0, 1, 0, 0, 0, 1), (0.3, 0.4, 0.3)


rgb2xyMatrixCalib = 42

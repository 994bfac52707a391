# A fit that fails inside the call.
def rgb2xyMatrixCalib(r, g, b, ref, init_weights, lower, upper, flag):
    raise ValueError("no fit for these samples")

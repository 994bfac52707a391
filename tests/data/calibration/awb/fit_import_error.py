# A fit whose import fails: it needs a module that does not exist.
import no_such_module_for_the_awb_fit  # noqa: F401


def rgb2xyMatrixCalib(r, g, b, ref, init_weights, lower, upper, flag):
    return (1, 0, 0, 0, 1, 0, 0, 0, 1), (0.3, 0.4, 0.3)

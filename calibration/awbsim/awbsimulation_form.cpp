// Builds the window's form header with the library, so it exists for every source and test that
// includes it, and checks that it compiles on its own.
#include "ui_awbsimulation.h"

#include "vximageviewer.h"

// The compare command of the tree menu; filled in with the compare view.
void VXImageViewer::goCompare() {}

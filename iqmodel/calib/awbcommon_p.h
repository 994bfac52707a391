#pragma once

// Pieces shared by the two AWB generations.
#include "calib/calibaccess_p.h"

namespace iqcalib {

// The window 0, 0, 1, 1 (or the document's) scaled to width and height,
// each value rounded and made even.
void scaledMainWindow(IQGroupFilter &doc, const QString &path, int width, int height, int out[4]);
// The first of the fixed first-frame light sources among names (ignoring
// case), else names[0]; empty without names.
QString firstFrameLight(const QStringList &names);
void writeFirstFrameLight(IQGroupFilter &doc, const QStringList &names);
void readBoolMember(IQGroupFilter &doc, const QString &path, bool *member);

} // namespace iqcalib

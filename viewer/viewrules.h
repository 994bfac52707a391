#pragma once
// Rules of the viewer window without widgets: the first view of a new image, the enabled and
// checked states of the picture menu, the save proposal and the plain RAW size check.

#include "rawrecords.h"

#include <QString>

class imageObject;

namespace viewrules {

// Makes frame mask and output type valid for the image (0 asks for the default); false without image.
bool chooseInitialView(const imageObject *image, int &frameMask, int &outputType);

struct ActionState {
    bool enabled = false;
    bool checked = false;
};

struct ImageActionStates {
    ActionState gray, rgb;
    ActionState normal, hdrShort, hdrMid, hdrLong;
    ActionState bayer[4]; // BGGR, GBRG, GRBG, RGGB
};

ImageActionStates imageActionStates(const imageObject &image, int frameMask, int outputType, int bayerPattern);

// Enabled states the picture's context menu sets before it opens; compareVXRawV2 may stay as it was.
enum class Change { Keep, Enable, Disable };
struct PictureMenuStates {
    bool convertRaw = true;
    bool convertVXRawV2 = true;
    Change compareVXRawV2 = Change::Keep;
};
PictureMenuStates pictureMenuStates(const imageObject &image);

// The path cut before the last ".raw" of its file-name part when that does not start the name (a
// folder named "c.raw" is never cut).
QString withoutRawSuffix(const QString &path);

// Enabled states of the two convert actions for a compare pane's image.
struct ConvertStates {
    bool raw = false;
    bool vxraw = false;
};
ConvertStates paneConvertStates(const imageObject &image);

enum class SizeCheck { Less, Exact, Larger };
// A plain RAW's length against the bytes its user format needs.
SizeCheck checkPlainRawSize(int64_t length, const UserRawFormat &format);

// Frame slot of the statistics source that an HDR frame switch hands to the pane.
int statSlotForFrame(int frameMask, int hdrMode);

} // namespace viewrules

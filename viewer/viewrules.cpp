/*
 * Decides from an image's type, format and offered frames what the viewer may show or convert,
 * without touching a widget. The menu functions start from the defaults of their result structs
 * and change what the type code calls for; where format details count, a dynamic_cast must succeed
 * as well, or the defaults stand. Nothing is stored between calls, so a changed image needs a new
 * call.
 */
#include "viewrules.h"

#include "imageobject.h"
#include "rawlayout.h"
#include "rawparse.h"
#include "vxrawv2parse.h"

namespace viewrules {

// Both references are in and out: a value the image does not offer is replaced by the first one it
// does, while empty lists leave the values as passed and still return true.
bool chooseInitialView(const imageObject *image, int &frameMask, int &outputType)
{
    if (!image)
        return false;
    const std::vector<int> types = image->supportedOutputTypes();
    if (!image->isOutputTypeSupported(outputType) && !types.empty())
        outputType = types.front();
    // A type still 0 takes the second entry, or the first for a JPG or a single entry: {4, 2}
    // gives 2 for a RAW image.
    if (outputType == 0 && !types.empty())
        outputType = image->typeCode() == TypeJpg || types.size() < 2 ? types[0] : types[1];
    const std::vector<int> masks = image->availableFrameMasks();
    if (!image->isFrameAvailable(frameMask) && !masks.empty())
        frameMask = masks.front();
    if (frameMask == 0 && !masks.empty())
        frameMask = masks.front();
    return true;
}

ImageActionStates imageActionStates(const imageObject &image, int frameMask, int outputType, int bayerPattern)
{
    ImageActionStates s;
    s.gray = {image.isOutputTypeSupported(OutputGrey8), (outputType & 4) != 0};
    s.rgb = {image.isOutputTypeSupported(OutputRGB888), (outputType & 2) != 0};
    // mask 0 counts as offered by isFrameAvailable; the frame actions ask for their own bit only
    s.normal = {image.isFrameAvailable(MaskNormal), (frameMask & MaskNormal) != 0};
    s.hdrShort = {image.isFrameAvailable(MaskShort), (frameMask & MaskShort) != 0};
    s.hdrMid = {image.isFrameAvailable(MaskMid), (frameMask & MaskMid) != 0};
    s.hdrLong = {image.isFrameAvailable(MaskLong), (frameMask & MaskLong) != 0};
    // A JPG keeps its Bayer actions disabled and unchecked, the struct's defaults.
    if (image.typeCode() != TypeJpg) {
        for (int i = 0; i < 4; ++i)
            s.bayer[i] = {true, bayerPattern == i};
    }
    return s;
}

PictureMenuStates pictureMenuStates(const imageObject &image)
{
    PictureMenuStates s;
    switch (image.typeCode()) {
    case TypeVXRawV2:
        if (const auto *c = dynamic_cast<const VXRawV2Parse *>(&image)) {
            RawFormatBlock f;
            c->getRawFormat(f);
            if (f.storage == 0) {
                s.convertRaw = true;
                s.convertVXRawV2 = false;
            }
            // An hdrMode other than 1, 2 or 3 leaves Keep in place.
            if (f.hdrMode == 1)
                s.compareVXRawV2 = Change::Disable;
            else if (f.hdrMode == 2 || f.hdrMode == 3)
                s.compareVXRawV2 = Change::Enable;
        }
        break;
    case TypeVXRawV1:
        s.compareVXRawV2 = Change::Disable;
        break;
    case TypeJpg:
        s = {false, false, Change::Disable};
        break;
    case TypeRaw:
        s.compareVXRawV2 = Change::Disable;
        if (const auto *r = dynamic_cast<const RawParse *>(&image); r && r->userFormat().isPacked == 0)
            s.convertRaw = false;
        break;
    default:
        break;
    }
    return s;
}

QString withoutRawSuffix(const QString &path)
{
    const int nameStart = path.lastIndexOf(QLatin1Char('/')) + 1;
    const int at = path.lastIndexOf(QLatin1String(".raw"));
    // "/d/a.raw" has nameStart 3 and a match at 4, giving "/d/a"; "/d/.raw" matches at 3 and stays
    // whole, so a name is not emptied.
    return at > nameStart ? path.left(at) : path;
}

ConvertStates paneConvertStates(const imageObject &image)
{
    switch (image.typeCode()) {
    case TypeRaw:
        if (const auto *r = dynamic_cast<const RawParse *>(&image))
            return {r->userFormat().isPacked != 0, true};
        break;
    case TypeVXRawV2:
        if (const auto *c = dynamic_cast<const VXRawV2Parse *>(&image)) {
            RawFormatBlock f;
            c->getRawFormat(f);
            // Storage 0 turns off the VXRaw action here; the raw one stays on.
            return {true, f.storage != 0};
        }
        break;
    case TypeVXRawV1:
        return {true, true};
    default:
        break;
    }
    return {};
}

SizeCheck checkPlainRawSize(int64_t length, const UserRawFormat &format)
{
    const int64_t expected = plainRawExpectedSize(format);
    if (length < expected)
        return SizeCheck::Less;
    return length > expected ? SizeCheck::Larger : SizeCheck::Exact;
}

int statSlotForFrame(int frameMask, int hdrMode)
{
    if (frameMask == MaskShort)
        return 0;
    if (frameMask == MaskMid)
        return 1;
    // The remaining masks take slot 1 when hdrMode is 2, otherwise slot 2.
    return hdrMode == 2 ? 1 : 2;
}

} // namespace viewrules

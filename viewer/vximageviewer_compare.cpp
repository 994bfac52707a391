// The viewer's commands over more than the single picture: the compare commands, the compare pane
// menu and read-out, and the two conversions of the picture menu.
#include "vximageviewer.h"

#include "compareviewer.h"
#include "customformatdialog.h"
#include "imagefactory.h"
#include "imageobject.h"
#include "prompts.h"
#include "rawparse.h"
#include "shortframesetting.h"
#include "viewrules.h"
#include "vxgraphicsitem.h"
#include "vxrawv2parse.h"

#include <QAction>
#include <QCursor>
#include <QLabel>
#include <QMenu>
#include <QVector>

#include <memory>

namespace {

const QString kWarn = QStringLiteral("Warn");
const QString kSelectFirst = QStringLiteral("Please select image first!!!");
const QString kToRawFailed = QStringLiteral("Can not convert to non-compact raw format");

// For images still held by the caller. Once setImages() has taken a list, that list must not come
// here, or its objects would be deleted twice. An empty list is fine.
void discard(QVector<imageObject *> &images)
{
    qDeleteAll(images);
    images.clear();
}

} // namespace

void VXImageViewer::goCompare() { goComparePaths(selectedFilePaths()); }

// Opens each path in order and shows the images side by side, or shows none of them: one file that
// fails, a cancelled dialog or a mix of kinds frees everything opened so far. compareFiles grows
// in step with the images, because convertShown() later uses the pane index to look up the file
// name in it.
void VXImageViewer::goComparePaths(const QStringList &paths)
{
    // These steps come before the count check, so a selection of fewer than two files still leaves
    // the viewer on page 0 with the single picture closed.
    switchToPage(0);
    close();
    compareFiles.clear();
    if (paths.size() < 2) {
        prompts::warning(this, kWarn, QStringLiteral("Please select at least  two image!!!"));
        return;
    }
    compareViewer->clear();
    QVector<imageObject *> images;
    QVector<int> types;
    for (const QString &path : paths) {
        imageObject *image = openCompareImage(path);
        // No message here: openCompareImage() has already shown its box, or the user cancelled the
        // format dialog.
        if (!image) {
            discard(images);
            compareFiles.clear();
            return;
        }
        images.append(image);
        types.append(image->typeCode());
        compareFiles.append(path);
    }
    // The first file sets the kind, and first() is valid because at least two paths were opened.
    // Only TypeJpg against everything else matters: a plain RAW may stand beside another non-JPG
    // type, while a JPG beside a RAW is refused.
    const bool pictures = types.first() == TypeJpg;
    for (int type : types) {
        if ((type == TypeJpg) != pictures) {
            prompts::warning(this, kWarn, QStringLiteral("Please select same type image!!!"));
            discard(images);
            compareFiles.clear();
            return;
        }
    }
    const int outputType = pictures ? OutputRGB888 : OutputGrey8;
    compareViewer->setImages(images); // owns them from here on
    compareViewer->loadImages(0, outputType);
    switchToPage(1);
    grayAction->setChecked(outputType == OutputGrey8);
    rgbAction->setChecked(outputType == OutputRGB888);
}

imageObject *VXImageViewer::openCompareImage(QString path)
{
    // The smart pointer frees the image on each early return; release() hands it to the caller on
    // success.
    std::unique_ptr<imageObject> image(openImageFile(path));
    if (!image) {
        prompts::about(this, QStringLiteral("file unknown"), QStringLiteral("file can not be recognized"));
        return nullptr;
    }
    if (image->typeCode() != TypeRaw)
        return image.release();
    // The type code checked above is what makes this static cast valid. The dialog works on this
    // object, so userFormat() must be read for the size check only after the dialog was accepted.
    auto *raw = static_cast<RawParse *>(image.get());
    customFormatDialog dialog(raw);
    if (prompts::runDialog(&dialog) != QDialog::Accepted)
        return nullptr;
    // Too little data refuses the file, since the chosen format needs more than it holds. Too much
    // only shows a box, and the image is still returned.
    switch (viewrules::checkPlainRawSize(raw->dataLength(), raw->userFormat())) {
    case viewrules::SizeCheck::Less:
        prompts::about(this, QStringLiteral("ERROR"), QStringLiteral("Image actual size is less than expected size"));
        return nullptr;
    case viewrules::SizeCheck::Larger:
        prompts::about(this, QStringLiteral("ERROR"), QStringLiteral("Image actual size is larger than expected size"));
        break;
    case viewrules::SizeCheck::Exact:
        break;
    }
    return image.release();
}

// Saves the shown picture as plain RAW files, then reopens those files as compare panes. Whatever
// is needed from the picture is copied into locals before close().
void VXImageViewer::compareVXRawV2()
{
    // The shown picture's own name: after a failed open, currentImagePath names another file.
    const QString shownPath = currentImage ? currentImage->fileName() : QString();
    if (currentImagePath.isEmpty() || !imageItem || shownPath.isEmpty()) {
        prompts::warning(this, kWarn, kSelectFirst);
        return;
    }
    // saveRaw strips the suffix of the name it is given once more: the same function names the
    // files opened below, so a dotted folder stays a folder.
    const QString base = pathWithoutSuffix(shownPath);
    if (!imageItem->saveRaw(base)) {
        prompts::warning(this, QStringLiteral("Error"), kToRawFailed);
        return;
    }
    // Has to be filled before close() below, while currentImage is still there to be asked.
    RawFormatBlock record;
    if (auto *container = dynamic_cast<VXRawV2Parse *>(currentImage))
        container->getRawFormat(record);
    // For a shown "/d/a.vxraw", base and stem are both "/d/a", and hdrMode 2 gives
    // "/d/a_short.raw" and "/d/a_long.raw". With "/d/a.b.vxraw" base is "/d/a.b" but stem is
    // "/d/a".
    const QString stem = pathWithoutSuffix(base);
    QStringList files;
    if (record.hdrMode == 2)
        files << stem + QStringLiteral("_short.raw") << stem + QStringLiteral("_long.raw");
    else if (record.hdrMode == 3)
        files << stem + QStringLiteral("_short.raw") << stem + QStringLiteral("_mid.raw") << stem + QStringLiteral("_long.raw");

    // One format from the container's record serves all the files, so the user is not asked for it
    // in a format dialog as in openCompareImage().
    UserRawFormat format;
    format.width = record.width;
    format.height = record.height;
    format.isPacked = 0;
    format.bpp = record.bitDepth;
    format.edian = 1;
    format.bayer_fmt = record.bayerPattern;
    format.align = 1;
    format.offset = 0;
    // These values stay in force when the dialog below is cancelled; cancelling does not stop the
    // comparison.
    float ratio = 1.0f;
    int blackLevel = 0;

    switchToPage(0);
    close();
    {
        VXRawShortFrameSetting dialog;
        if (prompts::runDialog(&dialog) == QDialog::Accepted) {
            blackLevel = VXRawShortFrameSetting::blackLevelForDepth(dialog.blc(), record.bitDepth);
            ratio = dialog.ratio();
        }
    }
    compareFiles.clear();
    compareViewer->clear();
    QVector<imageObject *> images;
    for (int i = 0; i < files.size(); ++i) {
        std::unique_ptr<imageObject> image(openImageFile(files[i]));
        if (!image || image->typeCode() != TypeRaw) {
            prompts::about(this, QStringLiteral("file unknown"), QStringLiteral("file can not be recognized"));
            discard(images);
            compareFiles.clear();
            return;
        }
        auto *raw = static_cast<RawParse *>(image.get());
        raw->setUserFormat(format);
        raw->shortFrameRatio = ratio;
        raw->blackLevel = blackLevel;
        // The short frame is first in the list, so it alone gets the flag set, though every pane
        // is given the ratio and black level.
        raw->applyLevelAndRatio = i == 0 ? 1 : 0;
        raw->smoothPlanes = 1;
        images.append(image.release());
        compareFiles.append(files[i]);
    }
    compareViewer->setImages(images); // owns them from here on
    compareViewer->loadImages(0, OutputGrey8);
    switchToPage(1);
    grayAction->setChecked(true);
    rgbAction->setChecked(false);
    compareVXRawV2Action->setEnabled(false);
}

// Remembers the pane under the point for the menu commands that follow. On a miss comparePane
// keeps its earlier value.
bool VXImageViewer::prepareComparePaneMenu(const QPoint &point)
{
    imageObject *image = nullptr;
    int index = -1;
    if (!compareViewer->paneAt(point, comparePaneFrameMask, comparePaneOutputType, comparePaneBayerPattern, image,
                               index))
        return false;
    comparePane = index;
    updatePaneActions(image, comparePaneFrameMask, comparePaneOutputType, comparePaneBayerPattern);
    return true;
}

void VXImageViewer::showComparePaneMenu(const QPoint &point)
{
    // The states must be set first, as popup() shows the menu and returns at once. It is the same
    // menu object as the single picture's.
    if (prepareComparePaneMenu(point))
        imageMenu->popup(QCursor::pos());
}

void VXImageViewer::updatePaneActions(imageObject *image, int frameMask, int outputType, int bayerPattern)
{
    // Without an image the actions keep the states they had.
    if (!image)
        return;
    const viewrules::ImageActionStates s = viewrules::imageActionStates(*image, frameMask, outputType, bayerPattern);
    applyImageActionStates(s);
    const viewrules::ConvertStates c = viewrules::paneConvertStates(*image);
    convertRawAction->setEnabled(c.raw);
    convertVXRawV2Action->setEnabled(c.vxraw);
}

// Builds one read-out entry per pane. The position is shared by all entries, and types, rgbValues
// and rawValues are read by the same index.
void VXImageViewer::compareViewerMouseMove(QPoint point, bool)
{
    int index = -1;
    QPointF position;
    QVector<int> types, rgbValues, rawValues;
    imageObject *image = nullptr;
    if (!compareViewer->pixelsAt(point, index, position, types, rgbValues, rawValues, image))
        return;
    // One image can answer for all panes, because the compare commands never mix JPG with other
    // types.
    const bool picture = image && image->typeCode() == TypeJpg;
    QString text;
    for (int i = 0; i < types.size(); ++i) {
        text += QStringLiteral("POS%1:(").arg(i) + QString::asprintf("%.0f, %.0f", position.x(), position.y())
                + QStringLiteral("),");
        // Red is in the lowest byte: 0x332211 prints as RGB:(17, 34, 51).
        const unsigned rgb = unsigned(rgbValues[i]);
        if (types[i] == OutputRGB888)
            text += QString::asprintf("RGB:(%u, %u, %u)", rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF);
        else
            text += QString::asprintf("Luma:%u", picture ? rgb & 0xFF : unsigned(rawValues[i]));
        text += QLatin1Char(' ');
    }
    positionLabel->setText(text);
}

void VXImageViewer::convertShown(bool toContainer)
{
    QString source;
    if (compareViewer->active) {
        // The index can be -1 before any pane was chosen, or left from a larger comparison: index
        // 2 from three files is out of range for two. The source then stays empty and the warning
        // below appears.
        if (comparePane >= 0 && comparePane < compareFiles.size())
            source = compareFiles[comparePane];
    } else if (imageItem && currentImage) {
        source = currentImage->fileName(); // the shown picture, not a later failed open
    }
    if (source.isEmpty()) {
        prompts::warning(this, kWarn, kSelectFirst);
        return;
    }
    const QString name = prompts::saveFileName(this, tr("Save As"), pathWithoutSuffix(source),
                                               toContainer ? tr("Image Files (*.vxraw)") : tr("Image Files (*.raw)"));
    if (name.isEmpty())
        return;
    bool saved = false;
    // A non-empty source means that comparePane was in range, or in the other branch that
    // imageItem was set.
    if (compareViewer->active)
        saved = toContainer ? compareViewer->saveVXRaw(name, comparePane) : compareViewer->saveRaw(name, comparePane);
    else
        saved = toContainer ? imageItem->saveVXRaw(name) : imageItem->saveRaw(name);
    if (!saved)
        prompts::warning(this, QStringLiteral("Error"),
                         toContainer ? QStringLiteral("Can not convert to vxrawv2 format") : kToRawFailed);
}

void VXImageViewer::convertRawFormat() { convertShown(false); }

void VXImageViewer::convertVXRawV2Format() { convertShown(true); }

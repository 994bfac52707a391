/*
 * Makes a LUT the current table of the table set and then writes it to the selected table, either
 * on request or after a curve edit. The current table is set before any write or preview.
 */
#include "hsvwrite.h"

#include "hsvpass.h"
#include "lutpreview.h"
#include "luttables.h"

#include "iqgroupfilter.h"
#include "prompts.h"

namespace lut3d {

bool writeEditedLut(LutTableSet &tables, const IQGroupFilter &document, const Lut &edited, QWidget *parent)
{
    if (!document.iqLoaded) {
        prompts::warning(parent, QStringLiteral("Error"), QStringLiteral("Please load an IQ file at first!"));
        return false;
    }
    // `edited` may be the current table itself.
    const Lut lut = edited;
    // The copy above keeps the source intact while the current table is replaced.
    tables.setCurrentTable(lut);
    return tables.writeSelected(lut);
}

void applyHsvCurves(LutTableSet &tables, PreviewPicture &hsvPreview, const HueCurve &hue, const SatTable &sat,
                    bool autoWriteToBoard)
{
    // Must come first: the preview and the write below both read currentTable().
    tables.setCurrentTable(computeLutFromHsv(hue, sat));
    hsvPreview.apply(tables.currentTable());
    if (autoWriteToBoard)
        tables.writeSelected(tables.currentTable());
}

} // namespace lut3d

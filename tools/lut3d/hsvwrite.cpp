#include "hsvwrite.h"

#include "hsvpass.h"
#include "lutpreview.h"
#include "luttables.h"

#include "iqgroupfilter.h"
#include "prompts.h"

namespace lut3d {

bool writeLutOfTab(LutTableSet &tables, const IQGroupFilter &document, bool hsvTab, const HueCurve &hue,
                   const SatTable &sat, const Lut &labLut, QWidget *parent)
{
    if (!document.iqLoaded) {
        prompts::warning(parent, QStringLiteral("Error"), QStringLiteral("Please load an IQ file at first!"));
        return false;
    }
    tables.setCurrentTable(hsvTab ? computeLutFromHsv(hue, sat) : labLut);
    return tables.writeSelected(tables.currentTable());
}

void applyHsvCurves(LutTableSet &tables, PreviewPicture &hsvPreview, const HueCurve &hue, const SatTable &sat,
                    bool autoWriteToBoard)
{
    tables.setCurrentTable(computeLutFromHsv(hue, sat));
    hsvPreview.apply(tables.currentTable());
    if (autoWriteToBoard)
        tables.writeSelected(tables.currentTable());
}

} // namespace lut3d

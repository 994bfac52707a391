// Black-level readers and the lens-shading readers and writers.
#include "calib/calibaccess_p.h"

#include <QDebug>
#include <QHash>

#include <algorithm>
#include <cstring>

using namespace iqcalib;

namespace {

// Reads one Blc0/Blc1 block; every array takes as many entries as its ISO
// list declares (at most 13).
void readBlcBlock(IQGroupFilter &doc, const QString &group, BlcBlock *block)
{
    // The record keeps enable as a uint8_t while the reader fills a bool, so a local stands
    // between them. A failed read leaves the member as it was.
    bool enable = block->enable != 0;
    if (doc.ReadBoolValueFromJsonIQ(group + QLatin1String("/enable"), &enable))
        block->enable = enable ? 1 : 0;
    const QString data = group + QLatin1String("/BLC_Data");
    // The ISO node's declared size sets the count for the whole block: 1 x 9 gives 9, and entries
    // 9 to 12 of every array keep what they held. With 0 only enable may have changed.
    const int n = declaredCount(doc, data + QLatin1String("/ISO"), kCalibIsoCount);
    if (n == 0)
        return;
    // All five arrays are read with the same n, so index i means the same ISO step in each of
    // them.
    doc.ReadFloatArrayFromJsonIQ(data + QLatin1String("/ISO"), block->iso, n);
    doc.ReadFloatArrayFromJsonIQ(data + QLatin1String("/R_Channel"), block->r, n);
    doc.ReadFloatArrayFromJsonIQ(data + QLatin1String("/Gr_Channel"), block->gr, n);
    doc.ReadFloatArrayFromJsonIQ(data + QLatin1String("/Gb_Channel"), block->gb, n);
    doc.ReadFloatArrayFromJsonIQ(data + QLatin1String("/B_Channel"), block->b, n);
}

// Platform 0 stores 8 sector sizes per axis and every other platform 16, which is also the
// capacity of the record's sector arrays.
int sectorCount(int platform) { return platform == 0 ? 8 : kLscSectors; }

// Entries [2] and [3] are the shifts handed to gradient(), so this must run before any gradient is
// computed from the entry.
void setLayout(LscTableEntry *entry)
{
    entry->layout[0] = 16;
    entry->layout[1] = 10;
    entry->layout[2] = 15;
    entry->layout[3] = 15;
}

// Gives 2^shift / size rounded to the nearest integer: size 100 with shift 15 is 327.68, stored as
// 328. The caller must rule out size 0 first, since the quotient would be infinite and has no int
// value. At shift 15 even size 1 gives 32768, which still fits 16 bits.
uint16_t gradient(uint16_t size, int shift)
{
    return uint16_t(int(double(1 << shift) / size + 0.5));
}

const QString kTableList = QStringLiteral("/lsc_v2/tbl/tableAll");
const QString kIlluminantList = QStringLiteral("/lsc_v2/alscCoef/illAll");
const QString kResolutionList = QStringLiteral("/lsc_v2/common/resolutionAll");

} // namespace

// ---------------------------------------------------------------- black level

void IQGroupFilter::ReadBlcChannelsFromJsonIQ(BlcCalibDataV21 *record)
{
    // This record has neither an ISO list nor an enable flag, so no declared count is consulted
    // and each channel is asked for all 13 entries.
    const QString data = QStringLiteral("/ablc_calib/BlcTuningPara/BLC_Data");
    ReadFloatArrayFromJsonIQ(data + QLatin1String("/R_Channel"), record->r, kCalibIsoCount);
    ReadFloatArrayFromJsonIQ(data + QLatin1String("/Gr_Channel"), record->gr, kCalibIsoCount);
    ReadFloatArrayFromJsonIQ(data + QLatin1String("/Gb_Channel"), record->gb, kCalibIsoCount);
    ReadFloatArrayFromJsonIQ(data + QLatin1String("/B_Channel"), record->b, kCalibIsoCount);
}

void IQGroupFilter::ReadBlcWithBlc1FromJsonIQ(BlcCalibData *record)
{
    // Both blocks go through the same helper, each with its own ISO count. The Ob member is not
    // touched here, so it holds whatever the caller put there.
    readBlcBlock(*this, QStringLiteral("/ablc_calib/BlcTuningPara"), &record->Blc0);
    readBlcBlock(*this, QStringLiteral("/ablc_calib/Blc1TuningPara"), &record->Blc1);
}

void IQGroupFilter::ReadBlcV32FromJsonIQ(BlcCalibData *record)
{
    readBlcBlock(*this, QStringLiteral("/ablcV32_calib/Blc0TuningPara"), &record->Blc0);
    readBlcBlock(*this, QStringLiteral("/ablcV32_calib/Blc1TuningPara"), &record->Blc1);
    const QString group = QStringLiteral("/ablcV32_calib/BlcObPara");
    bool enable = record->Ob.enable != 0;
    if (ReadBoolValueFromJsonIQ(group + QLatin1String("/enable"), &enable))
        record->Ob.enable = enable ? 1 : 0;
    const QString data = group + QLatin1String("/BLC_OB_Data");
    // The OB block is sized by its own ISO list, independently of Blc0 and Blc1, so the three
    // blocks may hold different numbers of valid entries. Without a list, enable is still taken
    // over and the arrays stay as they were.
    const int n = declaredCount(*this, data + QLatin1String("/ISO"), kCalibIsoCount);
    if (n == 0)
        return;
    ReadFloatArrayFromJsonIQ(data + QLatin1String("/ISO"), record->Ob.iso, n);
    ReadFloatArrayFromJsonIQ(data + QLatin1String("/isp_ob_Offset"), record->Ob.isp_ob_Offset, n);
    ReadFloatArrayFromJsonIQ(data + QLatin1String("/isp_ob_preDgain"), record->Ob.isp_ob_preDgain, n);
}

// ---------------------------------------------------------------- lens shading

void IQGroupFilter::ReadLscResolutionFromJsonIQ(const QString &entryPath, LscTableEntry *entry, int platform)
{
    const int s = sectorCount(platform);
    ReadStringValueFromJsonIQ(entryPath + QLatin1String("/name"), entry->name, int(sizeof entry->name));
    ReadUIntArrayFromJsonIQ(entryPath + QLatin1String("/lsc_sect_size_x"), entry->LscXSizeTbl, s);
    ReadUIntArrayFromJsonIQ(entryPath + QLatin1String("/lsc_sect_size_y"), entry->LscYSizeTbl, s);
    // The layout has to be in place before the loops below, which take their shifts from layout[3]
    // for y and layout[2] for x.
    setLayout(entry);
    for (int i = 0; i < s; ++i) {
        // A zero size cannot be divided by, so it ends the whole method rather than skipping one
        // sector. A zero at y index 5 leaves y gradients 0 to 4 computed, and the later y
        // gradients and all x gradients as they were.
        if (entry->LscYSizeTbl[i] == 0) {
            qDebug() << "LscYSizeTbl is zeros!";
            return;
        }
        entry->LscYGradTbl[i] = gradient(entry->LscYSizeTbl[i], entry->layout[3]);
    }
    // The x pass is reached only when every y size was non-zero. A zero here therefore leaves a
    // full y gradient table and a partly filled x table. A size of 64 gives 32768 / 64 = 512.
    for (int j = 0; j < s; ++j) {
        if (entry->LscXSizeTbl[j] == 0) {
            qDebug() << "LscXGradTbl is zeros!";
            return;
        }
        entry->LscXGradTbl[j] = gradient(entry->LscXSizeTbl[j], entry->layout[2]);
    }
}

// Fills only the texts, the vignetting and the four 17 x 17 grids. Sector sizes, layout and
// gradients are not touched, so ReadLscFromJsonIQ can set sizes and layout before calling this.
void IQGroupFilter::ReadLscTableFromJsonIQ(const QString &entryPath, LscTableEntry *entry)
{
    ReadStringValueFromJsonIQ(entryPath + QLatin1String("/name"), entry->name, int(sizeof entry->name));
    ReadStringValueFromJsonIQ(entryPath + QLatin1String("/resolution"), entry->resolution,
                              int(sizeof entry->resolution));
    ReadStringValueFromJsonIQ(entryPath + QLatin1String("/illumination"), entry->illumination,
                              int(sizeof entry->illumination));
    ReadFloatValueFromJsonIQ(entryPath + QLatin1String("/vignetting"), &entry->vignetting);
    ReadUIntArrayFromJsonIQ(entryPath + QLatin1String("/lsc_samples_red/uCoeff"), entry->red, kLscGridValues);
    ReadUIntArrayFromJsonIQ(entryPath + QLatin1String("/lsc_samples_greenR/uCoeff"), entry->greenR, kLscGridValues);
    ReadUIntArrayFromJsonIQ(entryPath + QLatin1String("/lsc_samples_greenB/uCoeff"), entry->greenB, kLscGridValues);
    ReadUIntArrayFromJsonIQ(entryPath + QLatin1String("/lsc_samples_blue/uCoeff"), entry->blue, kLscGridValues);
}

void IQGroupFilter::ReadLscIlluminantFromJsonIQ(const QString &entryPath, LscIlluminantEntry *entry)
{
    ReadStringValueFromJsonIQ(entryPath + QLatin1String("/name"), entry->name, int(sizeof entry->name));
    ReadFloatArrayFromJsonIQ(entryPath + QLatin1String("/wbGain"), entry->wbGain, 2);
    ReadFloatArrayFromJsonIQ(entryPath + QLatin1String("/gains"), entry->gains, 4);
    ReadFloatArrayFromJsonIQ(entryPath + QLatin1String("/vig"), entry->vig, 4);
    const QString tableUsed = entryPath + QLatin1String("/tableUsed");
    // The record has five name slots, so further names in the document are dropped. A missing list
    // counts as 0 items and gives tableUsedCount 0.
    const int n = std::min(itemCount(*this, tableUsed), 5);
    int copied = 0;
    for (int k = 0; k < n; ++k) {
        // A missing name leaf gives an empty name in its slot.
        const IQElement *name = GetElement(itemPath(tableUsed, k, "/name"));
        copyText(name ? name->stringValue() : QString(), entry->tableUsed[k]);
        ++copied;
    }
    entry->tableUsedCount = copied;
}

void IQGroupFilter::ReadLscFromJsonIQ(LscCalibData *data)
{
    // Both flags are set before any lookup, so they say that the reader ran, not that the document
    // held any lens-shading lists.
    data->valid = 1;
    data->enable = 1;

    // Resolution name -> its sector sizes.
    QHash<QString, QVector<uint>> sizesX;
    QHash<QString, QVector<uint>> sizesY;
    const int resolutions = itemCount(*this, kResolutionList);
    data->resolutionCount = uint32_t(resolutions);
    for (int i = 0; i < resolutions; ++i) {
        const QString item = itemPath(kResolutionList, i);
        const IQElement *name = GetElement(item + QLatin1String("/name"));
        if (!name)
            continue;
        const QString text = name->stringValue();
        // The record has room for four names, but the sizes of later resolutions are still
        // collected below because tables may refer to them. Slot i follows the document position,
        // so an unnamed item leaves its slot unchanged.
        if (i < 4)
            copyText(text, data->resolutionName[i]);
        const IQElement *x = GetElement(item + QLatin1String("/lsc_sect_size_x"));
        const IQElement *y = GetElement(item + QLatin1String("/lsc_sect_size_y"));
        // The first resolution with a given name wins and later duplicates are ignored. A missing
        // size leaf is stored as an empty vector, which makes the table join below copy no
        // sectors.
        if (!sizesX.contains(text))
            sizesX.insert(text, x ? x->uintArray() : QVector<uint>());
        if (!sizesY.contains(text))
            sizesY.insert(text, y ? y->uintArray() : QVector<uint>());
    }

    const int illuminants = itemCount(*this, kIlluminantList);
    for (int i = 0; i < illuminants; ++i) {
        const QString item = itemPath(kIlluminantList, i);
        // Without a usedForCase the light source belongs to no group.
        const IQElement *useCase = GetElement(item + QLatin1String("/usedForCase"));
        if (!useCase)
            continue;
        const uint c = useCase->uintValue();
        // Illuminants are skipped when their case is outside 0 to 3 or when that case already
        // holds 14. The counts are continued from the record, so the caller must have zeroed them;
        // the negative test keeps a bad start value from becoming an index.
        if (c >= uint(kLscUseCases) || data->illuminantCount[c] < 0
            || data->illuminantCount[c] >= kLscIlluminantsPerCase)
            continue;
        // The current count is the next free slot and grows only after the read. Document cases 0,
        // 2, 0 fill [0][0], [2][0] and [0][1] and end with counts 2, 0, 1, 0.
        ReadLscIlluminantFromJsonIQ(item, &data->illuminants[c][data->illuminantCount[c]]);
        ++data->illuminantCount[c];
    }

    const int tables = std::min(itemCount(*this, kTableList), kLscMaxTables);
    data->tableCount = tables;
    for (int k = 0; k < tables; ++k) {
        const QString item = itemPath(kTableList, k);
        LscTableEntry &table = data->tables[k];
        const IQElement *resolution = GetElement(item + QLatin1String("/resolution"));
        if (resolution) {
            const QString text = resolution->stringValue();
            const QVector<uint> x = sizesX.value(text);
            const QVector<uint> y = sizesY.value(text);
            // An unknown resolution name yields empty vectors and so n = 0. Taking the smallest of
            // the three keeps both reads and the write in range: 16 x sizes with 8 y sizes copy 8
            // sectors of each.
            const int n = std::min({int(x.size()), int(y.size()), kLscSectors});
            for (int s = 0; s < n; ++s) {
                table.LscXSizeTbl[s] = uint16_t(x.at(s));
                table.LscYSizeTbl[s] = uint16_t(y.at(s));
            }
        }
        setLayout(&table);
        ReadLscTableFromJsonIQ(item, &table);
    }
}

void IQGroupFilter::WriteLscTablesToJsonIQ(const QVector<LscTableEntry> &tables)
{
    // Each further item starts as a copy of item 0, so any member not written here keeps the value
    // item 0 has. The writer always returns true, so only a missing list or a failed append ends
    // the rewrite early.
    rewriteList(*this, kTableList, int(tables.size()), [&](const QString &item, int j) {
        const LscTableEntry &t = tables.at(j);
        WriteStringValueToJsonIQ(item + QLatin1String("/name"), recordText(t.name));
        WriteStringValueToJsonIQ(item + QLatin1String("/resolution"), recordText(t.resolution));
        WriteStringValueToJsonIQ(item + QLatin1String("/illumination"), recordText(t.illumination));
        WriteFloatValueToJsonIQ(item + QLatin1String("/vignetting"), &t.vignetting);
        WriteUIntArrayToJsonIQ(item + QLatin1String("/lsc_samples_red/uCoeff"), t.red, kLscGridValues);
        WriteUIntArrayToJsonIQ(item + QLatin1String("/lsc_samples_greenR/uCoeff"), t.greenR, kLscGridValues);
        WriteUIntArrayToJsonIQ(item + QLatin1String("/lsc_samples_greenB/uCoeff"), t.greenB, kLscGridValues);
        WriteUIntArrayToJsonIQ(item + QLatin1String("/lsc_samples_blue/uCoeff"), t.blue, kLscGridValues);
        return true;
    });
}

void IQGroupFilter::WriteLscIlluminantsToJsonIQ(const QVector<LscIlluminantEntry> &illuminants)
{
    rewriteList(*this, kIlluminantList, int(illuminants.size()), [&](const QString &item, int j) {
        const LscIlluminantEntry &e = illuminants.at(j);
        const QString name = recordText(e.name);
        // The entry record carries no use case, so it is derived from the name: exactly "GRAY" in
        // capitals gives 2, any other name gives 0.
        const uint32_t useCase = name == QLatin1String("GRAY") ? 2 : 0;
        WriteStringValueToJsonIQ(item + QLatin1String("/name"), name);
        WriteUIntValueToJsonIQ(item + QLatin1String("/usedForCase"), &useCase);
        WriteFloatArrayToJsonIQ(item + QLatin1String("/wbGain"), e.wbGain, 2);
        WriteFloatArrayToJsonIQ(item + QLatin1String("/gains"), e.gains, 4);
        WriteFloatArrayToJsonIQ(item + QLatin1String("/vig"), e.vig, 4);
        const QString tableUsed = item + QLatin1String("/tableUsed");
        // The nested list is rewritten in the same way inside each illuminant. It must be cut
        // again for every item, because a copied item brings along the names already written into
        // item 0. The clamp keeps k within the five slots whatever count the record carries.
        rewriteList(*this, tableUsed, clampCount(e.tableUsedCount, 5), [&](const QString &used, int k) {
            if (IQElement *leaf = GetElement(used + QLatin1String("/name")))
                leaf->setStringValue(recordText(e.tableUsed[k]));
            return true;
        });
        return true;
    });
}

void IQGroupFilter::WriteLscResolutionsToJsonIQ(const QString &listPath, const LscTableEntry &current,
                                                const QStringList &names, int platform)
{
    const QString currentName = recordText(current.name);
    // All entries are gathered before the list is rewritten, because rewriteList drops every item
    // after the first and overwrites item 0. Reading during the rewrite would lose the sizes still
    // needed.
    QVector<LscTableEntry> entries;
    const int items = itemCount(*this, listPath);
    // The order of names becomes the order of the list. The caller's current entry takes
    // precedence over the document's item of that name, and a name found in neither place is left
    // out.
    for (const QString &text : names) {
        if (text == currentName) {
            entries.append(current);
            continue;
        }
        for (int i = 0; i < items; ++i) {
            const QString item = itemPath(listPath, i);
            const IQElement *name = GetElement(item + QLatin1String("/name"));
            if (!name || name->stringValue() != text)
                continue;
            LscTableEntry entry;
            // The reader leaves members it cannot reach as they are, so without clearing, a
            // missing size would reach the zero test and the output as stack garbage.
            memset(&entry, 0, sizeof entry);
            ReadLscResolutionFromJsonIQ(item, &entry, platform);
            entries.append(entry);
            break;
        }
    }
    const int s = sectorCount(platform);
    rewriteList(*this, listPath, int(entries.size()), [&](const QString &item, int l) {
        const LscTableEntry &e = entries.at(l);
        // Names are stored in lower case, while the search above compares exact text, so a later
        // call finds these items only by their lower-case names.
        WriteStringValueToJsonIQ(item + QLatin1String("/name"), recordText(e.name).toLower());
        WriteUIntArrayToJsonIQ(item + QLatin1String("/lsc_sect_size_x"), e.LscXSizeTbl, s);
        WriteUIntArrayToJsonIQ(item + QLatin1String("/lsc_sect_size_y"), e.LscYSizeTbl, s);
        return true;
    });
}

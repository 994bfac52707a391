/*
 * Moves white-point calibration data between a document and the page's own records. The platform
 * index picks one of two record formats for both directions; indexes outside 0 to 4 touch neither.
 * Reading resets the record first, so no value of an earlier read survives.
 */
#include "whitepointpage.h"

#include "iqgroupfilter.h"

namespace {

bool isFirstGeneration(int platformIndex) { return platformIndex == 0 || platformIndex == 1; }
bool isSecondGeneration(int platformIndex) { return platformIndex >= 2 && platformIndex <= 4; }

} // namespace

WhitePointPage::WhitePointPage(int platformIndex, QWidget *parent)
    : QWidget(parent), m_PlatformIndex(platformIndex), m_V21(new AwbCalibDataV21()),
      m_V32(new AwbCalibDataV32())
{
}

WhitePointPage::~WhitePointPage() = default;

void WhitePointPage::readRecord(IQGroupFilter *document, bool blkWeight5x5)
{
    if (!document)
        return;
    if (isFirstGeneration(m_PlatformIndex)) {
        *m_V21 = AwbCalibDataV21();
        document->ReadAwbV21FromJsonIQ(m_V21.get(), -1, -1);
    } else if (isSecondGeneration(m_PlatformIndex)) {
        *m_V32 = AwbCalibDataV32();
        document->ReadAwbV32FromJsonIQ(m_V32.get(), -1, -1, blkWeight5x5);
    }
}

void WhitePointPage::storeRecord(IQGroupFilter *document, bool shortWeightTable)
{
    if (!document)
        return;
    if (isFirstGeneration(m_PlatformIndex)) {
        // The virtual hook must run before the write, otherwise the document would receive the
        // record without the editor's latest values.
        storeAwbCalibV21();
        document->WriteAwbV21ToJsonIQ(*m_V21, -1, -1);
    } else if (isSecondGeneration(m_PlatformIndex)) {
        storeAwbCalibV32();
        document->WriteAwbV32ToJsonIQ(*m_V32, -1, -1, shortWeightTable);
    }
}

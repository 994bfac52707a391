/*
 * Puts an AwbWpcWidget behind the WhitePointPage calls: most of them forward to the editor, and
 * the calibration records are copied between the base page and the editor around the calls that
 * use them. A snapshot of the editor's values is the baseline for telling user edits apart, and it
 * is retaken after a read and after a store.
 */
#include "awbwhitepointpage.h"

#include <QVBoxLayout>

AwbWhitePointPage::AwbWhitePointPage(int platformIndex, QWidget *parent)
    : WhitePointPage(platformIndex, parent), m_Editor(new AwbWpcWidget(platformIndex, this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_Editor);
    m_Unedited = m_Editor->editSnapshot();
}

bool AwbWhitePointPage::edited() const { return m_Editor->editSnapshot() != m_Unedited; }

void AwbWhitePointPage::storeRecord(IQGroupFilter *document, bool shortWeightTable)
{
    // The store refits the gain lines and rewrites names and 3D-YUV values: only for real edits.
    if (!edited())
        return;
    WhitePointPage::storeRecord(document, shortWeightTable);
    // The stored values become the new baseline, so a second store without another edit returns
    // early.
    m_Unedited = m_Editor->editSnapshot();
}

void AwbWhitePointPage::initWpcCharts() { m_Editor->initWpcCharts(); }

void AwbWhitePointPage::removeOptionsTab() { m_Editor->removeOptionsTab(); }

void AwbWhitePointPage::setTuningGroupHidden(bool hidden) { m_Editor->setTuningGroupHidden(hidden); }

bool AwbWhitePointPage::initWpcFromIq()
{
    m_Editor->calibV21 = recordV21();
    m_Editor->calibV32 = recordV32();
    const bool ok = m_Editor->initWpcFromIq();
    // Retaken even when the read fails: whatever the editor then holds does not count as an edit.
    m_Unedited = m_Editor->editSnapshot();
    return ok;
}

void AwbWhitePointPage::storeAwbCalibV21()
{
    m_Editor->storeAwbCalibV21();
    recordV21() = m_Editor->calibV21;
}

void AwbWhitePointPage::storeAwbCalibV32()
{
    m_Editor->storeAwbCalibV32();
    recordV32() = m_Editor->calibV32;
}

WhitePointPage *makeAwbWhitePointPage(int platformIndex, QWidget *parent)
{
    return new AwbWhitePointPage(platformIndex, parent);
}

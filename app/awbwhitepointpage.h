#pragma once
// The main window's "wpcAdjust" page: the AWB white-point editor over the page seam. The page
// reads its record from the document (the seam), hands it to the editor, draws it, and on leaving
// stores only when the user changed a region, a range, a weight, a mode or a table cell: a mere
// visit leaves the document as it was. The editor's log lines are not connected here.
// GUI thread only.

#include "whitepointpage.h"

#include "awbwpcwidget.h"

class AwbWhitePointPage : public WhitePointPage
{
    Q_OBJECT
public:
    explicit AwbWhitePointPage(int platformIndex, QWidget *parent = nullptr);

    AwbWpcWidget *editor() const { return m_Editor; }
    // Whether the editor's values differ from those last read or stored.
    bool edited() const;

    void storeRecord(IQGroupFilter *document, bool shortWeightTable) override;
    void initWpcCharts() override;
    void removeOptionsTab() override;
    void setTuningGroupHidden(bool hidden) override;
    bool initWpcFromIq() override;
    void storeAwbCalibV21() override;
    void storeAwbCalibV32() override;

private:
    AwbWpcWidget *m_Editor;
    WpcEditSnapshot m_Unedited;
};

WhitePointPage *makeAwbWhitePointPage(int platformIndex, QWidget *parent);

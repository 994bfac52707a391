#pragma once
// The AWB white-point page of the module tree item "wpcAdjust", seen through the calls the
// main window makes on it: the white-point editor's page (AwbWhitePointPage) derives from it, and
// so do the tests' doubles. It moves the records between the document and itself.

#include <QWidget>

#include <functional>
#include <memory>

class IQGroupFilter;
struct AwbCalibDataV21;
struct AwbCalibDataV32;

class WhitePointPage : public QWidget
{
    Q_OBJECT
public:
    explicit WhitePointPage(int platformIndex, QWidget *parent = nullptr);
    ~WhitePointPage() override;

    int platformIndex() const { return m_PlatformIndex; }
    AwbCalibDataV21 &recordV21() { return *m_V21; }
    AwbCalibDataV32 &recordV32() { return *m_V32; }

    // Clears the record of the platform's generation (0-1 first, 2-4 second) and reads it
    // from the document, without image size; blkWeight5x5 for the second generation.
    virtual void readRecord(IQGroupFilter *document, bool blkWeight5x5);
    // Copies the page's edits into its record, then writes the record into the document,
    // the block weights as the 25-value short table when asked. Other indexes: nothing.
    virtual void storeRecord(IQGroupFilter *document, bool shortWeightTable);

    virtual void initWpcCharts() {}
    virtual void removeOptionsTab() {}
    virtual void setTuningGroupHidden(bool) {}
    // True when the page took its white points from the record.
    virtual bool initWpcFromIq() { return true; }
    // The editor's values into the record.
    virtual void storeAwbCalibV21() {}
    virtual void storeAwbCalibV32() {}

private:
    int m_PlatformIndex = 0;
    std::unique_ptr<AwbCalibDataV21> m_V21;
    std::unique_ptr<AwbCalibDataV32> m_V32;
};

using WhitePointPageFactory = std::function<WhitePointPage *(int platformIndex, QWidget *parent)>;

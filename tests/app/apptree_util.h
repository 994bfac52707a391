#pragma once
// Helpers of the module tree, read/write and worker tests: the tree fixture document, items
// by text, the pages the generator starts and a recording white-point page.

#include "apptest_util.h"
#include "whitepointpage.h"

#include <QMutex>
#include <QStringList>

class QTreeWidget;
class QTreeWidgetItem;

namespace apptest {

// tests/data/app/tree_ui.json and tree_iq.json.
QString treeUi();
QString treeIq();

// The item with this text under the module of that text (or the module item).
QTreeWidgetItem *treeItem(QTreeWidget *tree, const QString &module, const QString &page = QString());

// The tags of the cells the generator creates while it lives (a page's "Param" cell is
// tagged with the page's path).
class CellTrace
{
public:
    CellTrace();
    ~CellTrace();
    QStringList tags() const;
    void clear();

private:
    mutable QMutex m_mutex;
    QStringList m_tags;
};

// A white-point page that records the calls made on it; `edit` goes into the record's
// "lscBypassEnable" when the page stores.
class RecordingWhitePointPage : public WhitePointPage
{
public:
    RecordingWhitePointPage(int platformIndex, QWidget *parent, QStringList *log)
        : WhitePointPage(platformIndex, parent), m_Log(log)
    {
    }
    void readRecord(IQGroupFilter *document, bool blkWeight5x5) override;
    void storeRecord(IQGroupFilter *document, bool shortWeightTable) override;
    void initWpcCharts() override { m_Log->append(QStringLiteral("charts")); }
    void removeOptionsTab() override { m_Log->append(QStringLiteral("tabs")); }
    void setTuningGroupHidden(bool hidden) override { m_Log->append(QStringLiteral("hidden %1").arg(hidden)); }
    bool initWpcFromIq() override
    {
        m_Log->append(QStringLiteral("init"));
        return true;
    }
    void storeAwbCalibV21() override;
    void storeAwbCalibV32() override;

    int edit = 0;

private:
    QStringList *m_Log;
};

// Installs a factory of recording pages on the window; made pages are listed in `made`.
struct WhitePointRecorder {
    explicit WhitePointRecorder(IqStudio &w);
    QStringList log;
    QList<RecordingWhitePointPage *> made;
    QList<int> indexes;
};

} // namespace apptest

namespace apptest {

// The board's model for the tree fixture: the document's scene with other values.
QByteArray treeBoardModel();

} // namespace apptest

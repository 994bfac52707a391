/*
 * Supports tests of the module tree by finding items by text, recording generator calls and giving
 * the window white-point pages that log what is done to them. Pages made through the installed
 * factory write into the recorder's one log, so it keeps the order of calls across pages. The cell
 * trace registers a sink for its own lifetime and collects tags under a mutex. Create either
 * helper before the action to observe, because neither sees earlier calls.
 */
#include "apptree_util.h"

#include "generatortrace.h"
#include "iqgroupfilter.h"

#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

namespace apptest {

QString treeUi() { return dataPath(QStringLiteral("tree_ui.json")); }
QString treeIq() { return dataPath(QStringLiteral("tree_iq.json")); }

QTreeWidgetItem *treeItem(QTreeWidget *tree, const QString &module, const QString &page)
{
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem *top = tree->topLevelItem(i);
        if (top->text(0) != module)
            continue;
        if (page.isEmpty())
            return top;
        // A module without the wanted page does not end the search: a later top-level item with
        // the same text is still tried.
        for (int k = 0; k < top->childCount(); ++k)
            if (top->child(k)->text(0) == page)
                return top->child(k);
    }
    return nullptr;
}

CellTrace::CellTrace()
{
    generatortrace::setSink([this](const generatortrace::Call &call) {
        if (call.slot == QLatin1String("CreateDataCell") || call.slot == QLatin1String("CreateDataCellOneCombo")
            || call.slot == QLatin1String("CreateDataCellTwoCombo")) {
            QMutexLocker lock(&m_mutex);
            m_tags << call.args.value(1).toString();
        }
    });
}

// The sink captured this object, so it is replaced before the members it writes to are destroyed.
CellTrace::~CellTrace() { generatortrace::setSink({}); }

QStringList CellTrace::tags() const
{
    QMutexLocker lock(&m_mutex);
    return m_tags;
}

void CellTrace::clear()
{
    QMutexLocker lock(&m_mutex);
    m_tags.clear();
}

void RecordingWhitePointPage::readRecord(IQGroupFilter *document, bool blkWeight5x5)
{
    m_Log->append(QStringLiteral("read %1").arg(blkWeight5x5));
    WhitePointPage::readRecord(document, blkWeight5x5);
}

void RecordingWhitePointPage::storeRecord(IQGroupFilter *document, bool shortWeightTable)
{
    m_Log->append(QStringLiteral("store %1").arg(shortWeightTable));
    WhitePointPage::storeRecord(document, shortWeightTable);
}

void RecordingWhitePointPage::storeAwbCalibV21() { recordV21().lscBypassEnable = edit != 0; }
void RecordingWhitePointPage::storeAwbCalibV32() { recordV32().lscBypassEnable = edit != 0; }

WhitePointRecorder::WhitePointRecorder(IqStudio &w)
{
    // The lambda holds a pointer to this recorder, and each page a pointer to its log, so the
    // recorder must outlive their use.
    w.m_WpcFactory = [this](int platformIndex, QWidget *parent) {
        auto *page = new RecordingWhitePointPage(platformIndex, parent, &log);
        made << page;
        indexes << platformIndex;
        return page;
    };
}

} // namespace apptest

namespace apptest {

QByteArray treeBoardModel()
{
    return R"({"ae":{"exp":{"gain":0.75,"time":60,"d1":{"d2":{"d3":{"d4":{"deep":9}}}}},"lscMode":2,"tune":{"k":8}},)"
           R"("lsc_v2":{"tbl":{"r":[7,8,9]}},"LSC_x":{"cfg":{"v":6}},)"
           R"("wb_v21":{"autoPara":{"lscBypassEnable":0}},"wb_v32":{"autoPara":{"lscBypassEnable":1}},)"
           R"("sensor_calib":{"gain":3}})";
}

} // namespace apptest

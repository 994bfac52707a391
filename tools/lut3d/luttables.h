#pragma once
// The LUT tables of the tool's IQ document ("/lut3d_calib/ALut3D/lutAll"):
// load, select, add, remove, the reference white-balance gains, the one-item
// board write and the save. The window mirrors this model in its controls
// (combotable = positions(), comboRefswbgain = "Custom" + referenceNames(),
// the gain spin boxes, btnApplyFromIQFile) and calls these operations from
// its slots; the model owns no widget. Messages go through prompts.
//
// Each combotable position keeps the list item it came from: the load skips
// all-zero items, so positions and items differ until the next save, and
// every item write and removal goes through that map.

#include "luttypes.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>

class IQGroupFilter;
class JsonParser;
class QWidget;

namespace lut3d {

extern const char kLutListPath[]; // "/lut3d_calib/ALut3D/lutAll"

struct Lut3DTableEntry
{
    float awbGain[2] = {0, 0};
    float gain[9] = {};
    float alpha[9] = {};
    Table look_up_table_r{};
    Table look_up_table_g{};
    Table look_up_table_b{};

    Lut lut() const { return Lut{look_up_table_r, look_up_table_g, look_up_table_b}; }
    void setLut(const Lut &l)
    {
        look_up_table_r = l.r;
        look_up_table_g = l.g;
        look_up_table_b = l.b;
    }
};

struct RefWbGain
{
    float rGain = 0;
    float bGain = 0;
};

class LutTableSet
{
public:
    // Sends one board write (command 0) with a compact JSON Patch text.
    using BoardSender = std::function<void(int commandID, const QByteArray &payload)>;

    // The document and its parser belong to the window.
    LutTableSet(IQGroupFilter *document, JsonParser *parser, QWidget *boxParent = nullptr);

    void setBoardSender(BoardSender sender) { m_send = std::move(sender); }

    // "Load IQ File": the open dialog, the document load (scene dialog), the
    // tables and the reference gains. True when the load reached its end.
    bool loadWithDialog();
    bool load(const QString &path);

    // Position `index` selected; `edited` is the LUT being edited (the curves'
    // LUT on the HSV tab, the node chart's on the LAB tab), stored into the
    // table being left first.
    void select(int index, const Lut &edited);
    void chooseReference(int index);
    void setRGain(double value);
    void setBGain(double value);
    // A new table `name` (a copy of the selected one with gains 1.0/1.0),
    // appended and selected. The name dialog is the window's.
    void addTable(const QString &name, const Lut &edited);
    // Removes the selected position (no confirmation).
    void removeSelected(const Lut &edited);

    // The table write: the entry of the selected name gets `lut` and the
    // shown gains; name, gains and tables go into the selected position's
    // item, then the whole list goes to the board. False (box shown) on a
    // failed write.
    bool writeSelected(const Lut &lut);
    // The node-release and reset write: the three tables only, then the board.
    bool writeSelectedTables(const Lut &lut);
    // "Reset LUT" in device mode with Auto Write: the selected table and the
    // current LUT become the identity, written as writeSelectedTables does.
    bool resetSelected();
    // "Save IQ File": `edited` into the selected table, the list rewritten in
    // position order, the save dialog and the file. True when saved.
    bool save(const Lut &edited);

    // Mirrored state.
    const QStringList &positions() const { return m_positions; }
    int current() const { return m_current; }
    QString currentName() const { return m_current >= 0 ? m_positions.value(m_current) : QString(); }
    const QStringList &referenceNames() const { return m_refNames; }
    int referenceIndex() const { return m_refIndex; }
    double rGain() const { return m_rGain; }
    double bGain() const { return m_bGain; }
    bool gainsEnabled() const { return m_gainsEnabled; }
    bool applyFromIqEnabled() const { return m_applyFromIq; }
    const Lut &currentTable() const { return m_currentTable; }
    void setCurrentTable(const Lut &lut) { m_currentTable = lut; }
    const QString &currentTableName() const { return m_currentTableName; }
    const QMap<QString, Lut3DTableEntry> &tables() const { return m_lutTables; }
    const QMap<QString, RefWbGain> &references() const { return m_refWbGains; }
    const QMap<QString, int> &referenceChoices() const { return m_tableRefIndex; }
    // The list item of each position.
    const QList<int> &positionItems() const { return m_positionItems; }
    QString lastIqDir() const { return m_lastIqDir; }

private:
    Lut3DTableEntry &entry(const QString &name);
    bool readEntry(const QString &item, Lut3DTableEntry *out);
    bool writeEntry(int position, const Lut3DTableEntry &e, bool all);
    bool writeItemTables(int position, const Lut &lut);
    void sendList();
    void refreshReference();
    void fail(const QString &text);

    IQGroupFilter *m_doc;
    JsonParser *m_parser;
    QWidget *m_parent;
    BoardSender m_send;

    QMap<QString, Lut3DTableEntry> m_lutTables;
    QMap<QString, RefWbGain> m_refWbGains;
    QMap<QString, int> m_tableRefIndex;
    QStringList m_positions;
    QList<int> m_positionItems;
    QStringList m_refNames;
    int m_current = -1;
    int m_refIndex = -1;
    double m_rGain = 0;
    double m_bGain = 0;
    bool m_gainsEnabled = false;
    bool m_applyFromIq = false;
    QString m_currentTableName;
    Lut m_currentTable = identityLut();
    QString m_lastIqDir = QStringLiteral(".");
};

} // namespace lut3d

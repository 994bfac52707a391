#pragma once
// The LUT tables of the tool's IQ document ("/lut3d_calib/ALut3D/lutAll"):
// load, select, add, remove, the reference white-balance gains, the one-item
// board write and the save. The window mirrors this model in its controls
// (combotable = positions(), comboRefswbgain = "Custom" + referenceNames(),
// the gain spin boxes, btnApplyFromIQFile) and calls these operations from
// its slots; the model owns no widget. Messages go through prompts.
//
// Every combotable position holds its own table, gains and reference choice,
// so two items of one name stay apart. Each position keeps the list item it
// came from: the load skips all-zero items, so positions and items differ
// until the next save, and every item write and removal goes through that map.
//
// Selecting stores nothing: a table changes only when the window hands it an
// edit (keepEdit) or a write.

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

    // Position `index` selected: the current table, the reference choice and
    // the gains shown become its own.
    void select(int index);
    // The selected table takes `lut`, the LUT an edit of it gave.
    void keepEdit(const Lut &lut);
    void chooseReference(int index);
    // A gain typed into its spin box: the table's own while "Custom" is shown.
    void setRGain(double value);
    void setBGain(double value);
    // A new table `name`, a copy of the selected one as stored with gains
    // 1.0/1.0, appended as the last position (not selected). The name dialog
    // is the window's.
    void addTable(const QString &name);
    // Removes the selected position (no confirmation); the position now in its
    // place, or the new last one, is selected.
    void removeSelected();

    // The table write: the selected table gets `lut` and the gains shown;
    // name, gains and tables go into the selected position's item, then the
    // whole list goes to the board. False (box shown) on a failed write.
    bool writeSelected(const Lut &lut);
    // The node-release and reset write: the three tables only, then the board.
    bool writeSelectedTables(const Lut &lut);
    // "Reset LUT" in device mode with Auto Write: the selected table and the
    // current LUT become the identity, written as writeSelectedTables does.
    bool resetSelected();
    // "Save IQ File": the selected table takes the gains shown, the list is
    // rewritten in position order, then the save dialog and the file. True
    // when saved.
    bool save();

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
    // One table per position.
    const QList<Lut3DTableEntry> &tables() const { return m_tables; }
    const QMap<QString, RefWbGain> &references() const { return m_refWbGains; }
    // The comboRefswbgain index chosen for each position (0: "Custom").
    const QList<int> &referenceChoices() const { return m_refChoices; }
    // The list item of each position.
    const QList<int> &positionItems() const { return m_positionItems; }
    QString lastIqDir() const { return m_lastIqDir; }

private:
    bool readEntry(const QString &item, Lut3DTableEntry *out);
    bool writeEntry(int position, const Lut3DTableEntry &e, bool all);
    bool writeItemTables(int position, const Lut &lut);
    void sendList();
    void fail(const QString &text);

    IQGroupFilter *m_doc;
    JsonParser *m_parser;
    QWidget *m_parent;
    BoardSender m_send;

    // Per position, in combotable order.
    QStringList m_positions;
    QList<Lut3DTableEntry> m_tables;
    QList<int> m_refChoices;
    QList<int> m_positionItems;
    QMap<QString, RefWbGain> m_refWbGains;
    QStringList m_refNames;
    int m_current = -1;
    int m_refIndex = -1;
    // The gains shown: the selected table's own, or its reference's.
    double m_rGain = 0;
    double m_bGain = 0;
    bool m_gainsEnabled = false;
    bool m_applyFromIq = false;
    Lut m_currentTable = identityLut();
    QString m_lastIqDir = QStringLiteral(".");
};

} // namespace lut3d

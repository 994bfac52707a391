/*
 * Holds the LUT tables of an IQ document as a list of positions, edits them in memory and writes
 * them back to the document, the board and a file. load() fills four parallel lists (names,
 * tables, reference choices, item numbers), which must grow and shrink together. The selected
 * position decides which table and gains the edits reach. Writes find their document item through
 * the item numbers, and a successful single-table write or reset then sends the whole list as a
 * patch. save() instead rebuilds the document list from the positions and writes the file.
 */
#include "luttables.h"

#include "iqgroupfilter.h"
#include "iqobject.h"
#include "jsonparser.h"
#include "prompts.h"

#include <QDebug>

#include <cjson/cJSON.h>

#include <algorithm>
#include <memory>

namespace lut3d {

// The extern declaration in the header gives this array external linkage; a const at namespace
// scope would otherwise be local to this source file.
const char kLutListPath[] = "/lut3d_calib/ALut3D/lutAll";

namespace {

const char kRefListPath[] = "/ccm_calib_v2/TuningPara/aCcmCof";
const char kLoadFailed[] = "Load LUT parameter failed!";
const char kUpdateFailed[] = "Update LUT parameter failed!";
const char kLoadFirst[] = "Please load an IQ file at first!";

// Item 3 of the LUT list becomes "/lut3d_calib/ALut3D/lutAll/3".
QString itemPath(const char *list, int item) { return QString::fromLatin1(list) + '/' + QString::number(item); }

bool allZero(const Table &t) { return std::all_of(t.begin(), t.end(), [](uint16_t v) { return v == 0; }); }

} // namespace

LutTableSet::LutTableSet(IQGroupFilter *document, JsonParser *parser, QWidget *boxParent)
    : m_doc(document), m_parser(parser), m_parent(boxParent)
{
    m_currentTable = identityLut();
}

void LutTableSet::fail(const QString &text) { prompts::warning(m_parent, QStringLiteral("Error"), text); }

// A cancelled dialog leaves the tables alone but switches off the apply-from-IQ state.
bool LutTableSet::loadWithDialog()
{
    const QString path = prompts::openFileName(m_parent, QStringLiteral("Pick an IQ File"), m_lastIqDir,
                                               QStringLiteral("IQ File(*.json)"));
    if (path.isEmpty()) {
        m_applyFromIq = false;
        return false;
    }
    return load(path);
}

// All or nothing: the values are read into a local entry, and *out changes only when each array
// delivered its full count. The && chain stops at the first short read.
bool LutTableSet::readEntry(const QString &item, Lut3DTableEntry *out)
{
    Lut3DTableEntry e;
    const bool ok = m_doc->ReadFloatArrayFromJsonIQ(item + "/awbGain", e.awbGain, 2) == 2 &&
                    m_doc->ReadFloatArrayFromJsonIQ(item + "/gain_alpha/gain", e.gain, 9) == 9 &&
                    m_doc->ReadFloatArrayFromJsonIQ(item + "/gain_alpha/alpha", e.alpha, 9) == 9 &&
                    m_doc->ReadUIntArrayFromJsonIQ(item + "/Table/look_up_table_r", e.look_up_table_r.data(),
                                                   kEntries) == kEntries &&
                    m_doc->ReadUIntArrayFromJsonIQ(item + "/Table/look_up_table_g", e.look_up_table_g.data(),
                                                   kEntries) == kEntries &&
                    m_doc->ReadUIntArrayFromJsonIQ(item + "/Table/look_up_table_b", e.look_up_table_b.data(),
                                                   kEntries) == kEntries;
    if (ok)
        *out = e;
    return ok;
}

bool LutTableSet::load(const QString &path)
{
    m_lastIqDir = path;
    // A refused file has had its box and changed nothing: the tables stay.
    if (!m_parser->loadIQFile(path) && m_parser->lastFileRefused())
        return false;
    if (!m_doc->iqLoaded) {
        fail(QStringLiteral("load IQ file failed."));
        m_applyFromIq = false;
        return false;
    }
    if (!m_doc->currentScene.paramPaths.contains(QStringLiteral("/lut3d_calib/ALut3D"))) {
        fail(QStringLiteral("Current scene can not find node: /lut3d_calib/ALut3D, please select the scene again "));
        m_applyFromIq = false;
        return false;
    }
    m_currentTable = Lut{};
    m_refWbGains.clear();
    IQGroupArray *list = m_doc->GetGroupArray(QString::fromLatin1(kLutListPath));
    if (!list || list->items.isEmpty()) {
        fail(QString::fromLatin1(kLoadFailed));
        m_applyFromIq = false;
        return false;
    }
    m_positions.clear();
    m_tables.clear();
    m_refChoices.clear();
    m_positionItems.clear();
    m_current = -1;
    const int count = int(list->items.size());
    for (int i = 0; i < count; ++i) {
        const QString item = itemPath(kLutListPath, i);
        // An item without a name is passed over, while one that has a name but cannot be read
        // completely ends the whole load with a box.
        if (!m_doc->GetElement(item + "/name"))
            continue;
        QString name;
        Lut3DTableEntry e;
        if (!m_doc->ReadStringValueFromJsonIQ(item + "/name", name) || !readEntry(item, &e)) {
            fail(QString::fromLatin1(kLoadFailed));
            m_applyFromIq = false;
            return false;
        }
        // Only an item with all three tables zero is left out. If that is item 1 of four,
        // positions 0, 1, 2 stand for items 0, 2, 3.
        if (allZero(e.look_up_table_r) && allZero(e.look_up_table_g) && allZero(e.look_up_table_b)) {
            qDebug() << "name" << name;
            qDebug() << "LUT parameters are all zero!";
            continue;
        }
        m_positions.append(name);
        m_tables.append(e);
        m_refChoices.append(0);
        m_positionItems.append(i);
    }
    if (m_tables.isEmpty()) {
        m_currentTable = identityLut();
        fail(QString::fromLatin1(kLoadFailed));
        m_applyFromIq = false;
        return false;
    }
    m_current = 0;
    m_currentTable = m_tables.first().lut();
    m_refNames.clear();
    m_applyFromIq = true;
    if (IQGroupArray *refs = m_doc->GetGroupArray(QString::fromLatin1(kRefListPath))) {
        for (int k = 0; k < refs->items.size(); ++k) {
            const QString item = itemPath(kRefListPath, k);
            QString name;
            float gains[2];
            if (!m_doc->GetElement(item + "/name") || !m_doc->ReadStringValueFromJsonIQ(item + "/name", name))
                continue;
            if (m_doc->ReadFloatArrayFromJsonIQ(item + "/awbGain", gains, 2) != 2)
                continue;
            // insert() replaces the value of a key already present, so references of one name
            // share the gains read last.
            m_refWbGains.insert(name, RefWbGain{gains[0], gains[1]});
            m_refNames.append(name);
        }
    }
    // Needs m_current set to 0 above, because the custom choice takes its gains from the selected
    // table.
    chooseReference(0);
    prompts::information(m_parent, QStringLiteral("Info"), QStringLiteral("Load IQ file success!"));
    return true;
}

// An index out of range, such as -1 for an empty list, only clears the selection; the gains and
// the current table keep their last values.
void LutTableSet::select(int index)
{
    if (index < 0 || index >= m_positions.size()) {
        m_current = -1;
        return;
    }
    m_current = index;
    // m_current has to be set before this call, which reads the gains of that position and stores
    // the choice back to it.
    chooseReference(m_refChoices.at(index));
    m_currentTable = m_tables.at(index).lut();
}

// Changes the model only; the document gets the LUT with a later write or save. Without a
// selection the edit is dropped and the current table stays too.
void LutTableSet::keepEdit(const Lut &lut)
{
    if (m_current < 0)
        return;
    m_tables[m_current].setLut(lut);
    m_currentTable = lut;
}

// Index 0 or below means the table's own gains, editable; a higher one shows a reference's gains,
// locked. Showing a reference leaves the table's awbGain alone, so going back to 0 brings its own
// gains back, unless writeSelected() or save() has stored the shown ones meanwhile.
void LutTableSet::chooseReference(int index)
{
    m_refIndex = index;
    if (index <= 0) {
        m_refIndex = 0;
        m_gainsEnabled = true;
        const Lut3DTableEntry e = m_current >= 0 ? m_tables.at(m_current) : Lut3DTableEntry{};
        m_rGain = e.awbGain[0];
        m_bGain = e.awbGain[1];
    } else {
        m_gainsEnabled = false;
        // Entry 0 is the custom choice, so index 1 is the first reference name. An index past the
        // end gives an empty name, and a name that is not in the map gives gains 0/0.
        const RefWbGain ref = m_refWbGains.value(m_refNames.value(index - 1));
        m_rGain = ref.rGain;
        m_bGain = ref.bGain;
    }
    if (m_current >= 0)
        m_refChoices[m_current] = m_refIndex;
}

void LutTableSet::setRGain(double value)
{
    m_rGain = value;
    if (m_refIndex == 0 && m_current >= 0)
        m_tables[m_current].awbGain[0] = float(value);
}

void LutTableSet::setBGain(double value)
{
    m_bGain = value;
    if (m_refIndex == 0 && m_current >= 0)
        m_tables[m_current].awbGain[1] = float(value);
}

// The document list grows at once, but the copied values reach the new item only with a later
// write. If there is no list, the item number stays -1 and writeEntry() refuses the position until
// save() renumbers it.
void LutTableSet::addTable(const QString &name)
{
    Lut3DTableEntry copy = m_current >= 0 ? m_tables.at(m_current) : Lut3DTableEntry{};
    copy.awbGain[0] = 1.0f;
    copy.awbGain[1] = 1.0f;
    int item = -1;
    if (IQGroupArray *list = m_doc->GetGroupArray(QString::fromLatin1(kLutListPath))) {
        list->appendItem();
        item = int(list->items.size()) - 1;
    }
    m_positions.append(name);
    m_tables.append(copy);
    m_refChoices.append(0);
    m_positionItems.append(item);
}

void LutTableSet::removeSelected()
{
    if (m_current < 0 || m_current >= m_positions.size())
        return;
    const int pos = m_current;
    m_positions.removeAt(pos);
    m_tables.removeAt(pos);
    m_refChoices.removeAt(pos);
    const int item = m_positionItems.takeAt(pos);
    m_current = -1;
    // Of three positions, removing the last (2) selects min(2, 1) = 1; removing the only one gives
    // min(0, -1) = -1, which means no selection.
    select(std::min(pos, int(m_positions.size()) - 1));
    IQGroupArray *list = m_doc->GetGroupArray(QString::fromLatin1(kLutListPath));
    if (list && item >= 0) {
        list->removeItem(item);
        // The items behind the removed one move down by one, so the map must follow: with items 0,
        // 2, 3 and item 2 removed, the rest 0, 3 become 0, 2.
        for (int &other : m_positionItems)
            if (other > item)
                --other;
    }
}

// Stops at the first failed write and does not undo the earlier ones, so the item may be left
// partly updated. `all` adds the gain and alpha arrays, which save() needs for the items it
// appends.
bool LutTableSet::writeEntry(int position, const Lut3DTableEntry &e, bool all)
{
    if (position < 0 || position >= m_positionItems.size() || m_positionItems.at(position) < 0)
        return false;
    const QString item = itemPath(kLutListPath, m_positionItems.at(position));
    if (!m_doc->WriteStringValueToJsonIQ(item + "/name", m_positions.at(position)))
        return false;
    if (!m_doc->WriteFloatArrayToJsonIQ(item + "/awbGain", e.awbGain, 2))
        return false;
    if (all && (!m_doc->WriteFloatArrayToJsonIQ(item + "/gain_alpha/gain", e.gain, 9) ||
                !m_doc->WriteFloatArrayToJsonIQ(item + "/gain_alpha/alpha", e.alpha, 9)))
        return false;
    return writeItemTables(position, e.lut());
}

bool LutTableSet::writeItemTables(int position, const Lut &lut)
{
    // Checked here as well because writeSelectedTables() and resetSelected() pass m_current
    // directly, and it is -1 when nothing is selected.
    if (position < 0 || position >= m_positionItems.size() || m_positionItems.at(position) < 0)
        return false;
    const QString table = itemPath(kLutListPath, m_positionItems.at(position)) + "/Table";
    return m_doc->WriteUIntArrayToJsonIQ(table + "/look_up_table_r", lut.r.data(), kEntries) &&
           m_doc->WriteUIntArrayToJsonIQ(table + "/look_up_table_g", lut.g.data(), kEntries) &&
           m_doc->WriteUIntArrayToJsonIQ(table + "/look_up_table_b", lut.b.data(), kEntries);
}

void LutTableSet::sendList()
{
    IQObject *node = m_doc->FindObject(QString::fromLatin1(kLutListPath));
    if (!node)
        return;
    // The unique_ptr frees the patch with cJSON_Delete on every way out and skips the call for a
    // null patch.
    std::unique_ptr<cJSON, void (*)(cJSON *)> patch(node->createAddPatch(), cJSON_Delete);
    const QByteArray text = iqjson::print(patch.get());
    qDebug() << text.constData();
    // Without a sender or with empty text nothing is sent and no box appears, so the write
    // functions still return true.
    if (m_send && !text.isEmpty())
        m_send(0, text);
}

bool LutTableSet::writeSelected(const Lut &lut)
{
    if (m_current < 0) {
        fail(QString::fromLatin1(kUpdateFailed));
        return false;
    }
    // The model takes the LUT and gains before the document does, and keeps them when the write
    // fails.
    Lut3DTableEntry &e = m_tables[m_current];
    e.setLut(lut);
    e.awbGain[0] = float(m_rGain);
    e.awbGain[1] = float(m_bGain);
    if (!writeEntry(m_current, e, false)) {
        fail(QString::fromLatin1(kUpdateFailed));
        return false;
    }
    sendList();
    return true;
}

// Writes to the document without touching m_tables or the current table. save() writes from
// m_tables, so an edit that should last must also go through keepEdit().
bool LutTableSet::writeSelectedTables(const Lut &lut)
{
    if (!m_doc->iqLoaded) {
        fail(QString::fromLatin1(kLoadFirst));
        return false;
    }
    if (!writeItemTables(m_current, lut)) {
        fail(QString::fromLatin1(kUpdateFailed));
        return false;
    }
    sendList();
    return true;
}

bool LutTableSet::resetSelected()
{
    if (!m_doc->iqLoaded) {
        fail(QString::fromLatin1(kLoadFirst));
        return false;
    }
    // The identity stays in the model even when the write below fails, as it does when nothing is
    // selected.
    m_currentTable = identityLut();
    if (m_current >= 0)
        m_tables[m_current].setLut(identityLut());
    if (!writeItemTables(m_current, identityLut())) {
        fail(QString::fromLatin1(kUpdateFailed));
        return false;
    }
    sendList();
    return true;
}

bool LutTableSet::save()
{
    if (!m_doc->iqLoaded || m_tables.isEmpty()) {
        fail(QString::fromLatin1(kLoadFirst));
        return false;
    }
    if (m_current >= 0) {
        Lut3DTableEntry &e = m_tables[m_current];
        e.awbGain[0] = float(m_rGain);
        e.awbGain[1] = float(m_bGain);
    }
    IQGroupArray *list = m_doc->GetGroupArray(QString::fromLatin1(kLutListPath));
    if (!list) {
        fail(QString::fromLatin1(kLoadFailed));
        m_applyFromIq = false;
        return false;
    }
    // The loop reuses item 0 and appends one item for each further position: three positions fill
    // item 0 and two new ones, so position i ends up in item i.
    list->removeItemsFrom(1);
    for (int i = 0; i < m_positions.size(); ++i) {
        if (i > 0)
            list->appendItem();
        // Set before writeEntry(), which looks up the item through this map.
        m_positionItems[i] = i;
        if (!writeEntry(i, m_tables.at(i), true)) {
            fail(QString::fromLatin1(kUpdateFailed));
            return false;
        }
    }
    // The dialog comes after the rewrite, so cancelling it skips the file but leaves the document
    // list and the map in their new order.
    const QString path = prompts::saveFileNameWithSuffix(m_parent, QStringLiteral("Save IQ File"), m_lastIqDir,
                                                         QStringLiteral("IQ File(*.json)"));
    if (path.isEmpty())
        return false;
    m_lastIqDir = path;
    if (!m_doc->SaveIQFile(path)) {
        fail(QStringLiteral("Fail to generate IQ file!"));
        return false;
    }
    prompts::information(m_parent, QStringLiteral("Info"), QStringLiteral("Save IQ file success!"));
    return true;
}

} // namespace lut3d

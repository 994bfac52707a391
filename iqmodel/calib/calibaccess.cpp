// Shared pieces of the calibration-data access, the per-ISO list
// normalisation and the enum text lookup.
#include "calib/calibaccess_p.h"

#include <QDebug>

#include <algorithm>
#include <cstring>

namespace iqcalib {

QString itemPath(const QString &list, int item)
{
    return list + QLatin1Char('/') + QString::number(item);
}

QString itemPath(const QString &list, int item, const char *member)
{
    return itemPath(list, item) + QLatin1String(member);
}

QString recordText(const char *text, int capacity)
{
    // strnlen stops at the capacity, so a text that fills its array without a NUL is still read
    // within bounds.
    return QString::fromUtf8(text, int(strnlen(text, size_t(capacity))));
}

void copyText(const QString &text, char *out, int capacity)
{
    if (capacity < 1)
        return;
    const QByteArray bytes = text.toUtf8();
    int cut = std::min(int(bytes.size()), capacity - 1);
    // The byte at cut is the first one dropped. If it is a UTF-8 continuation byte, the cut would
    // split a character, so it moves back to that character's lead byte. "abcé" is 5 bytes; with
    // capacity 5, cut starts at 4 on the second byte of é, moves to 3 and leaves "abc".
    while (cut > 0 && cut < bytes.size() && (uchar(bytes.at(cut)) & 0xC0) == 0x80)
        --cut;
    memcpy(out, bytes.constData(), size_t(cut));
    out[cut] = '\0';
}

int clampCount(qint64 count, int capacity)
{
    return int(std::max<qint64>(0, std::min<qint64>(count, capacity)));
}

int itemCount(const IQGroupFilter &doc, const QString &listPath)
{
    const IQGroupArray *list = doc.GetGroupArray(listPath);
    return list ? int(list->items.size()) : 0;
}

int declaredCount(const IQGroupFilter &doc, const QString &path, int capacity)
{
    const IQObject *node = doc.GetObject(path);
    if (!node)
        return 0;
    // The count comes from the node's declared dimensions, not from its stored values. Widening
    // before the multiplication keeps large dimensions from overflowing int; 4 x 5 with capacity
    // 13 gives 13.
    return clampCount(qint64(node->jsonAttr.size(0)) * node->jsonAttr.size(1), capacity);
}

bool hasNode(const IQGroupFilter &doc, const QString &path) { return doc.GetObject(path) != nullptr; }

void growList(IQGroupArray *list, int count, bool copyLast)
{
    while (list && list->items.size() < count) {
        // Comparing the size before and after the append is what ends the loop when nothing can be
        // added; otherwise it would never finish.
        const int before = int(list->items.size());
        if (copyLast)
            list->appendLastItemCopy();
        else
            list->appendItem();
        if (list->items.size() == before)
            return; // nothing to copy: later writes log their misses
    }
}

void shrinkList(IQGroupArray *list, int count, int removeAt)
{
    if (list && removeAt >= count) { // the surplus is the tail: one removal
        list->removeItemsFrom(count);
        return;
    }
    // Removing at a fixed position shifts the rest down. With 15 items, count 13 and removeAt 1,
    // original items 1 and 2 go, while item 0 and the last twelve stay. The second size test stops
    // the loop when no item is left at removeAt.
    while (list && list->items.size() > count && removeAt < list->items.size())
        list->removeItem(removeAt);
}

bool rewriteList(IQGroupFilter &doc, const QString &listPath, int count, const ItemWriter &writeItem)
{
    IQGroupArray *list = doc.GetGroupArray(listPath);
    if (!list)
        return false;
    // Item 0 is kept as the template for the appends, so it also remains when count is 0.
    list->removeItemsFrom(1);
    for (int j = 0; j < count; ++j) {
        if (j > 0) {
            growList(list, j + 1, false);
            if (list->items.size() <= j)
                return false;
        }
        if (!writeItem(itemPath(listPath, j), j))
            return false;
    }
    return true;
}

bool readEnumValue(IQGroupFilter &doc, const QString &path, const EnumText *table, int count, int otherValue,
                   int *value)
{
    QString text;
    if (!doc.ReadStringValueFromJsonIQ(path, text))
        return false;
    for (int k = 0; k < count; ++k) {
        if (text == QLatin1String(table[k].text)) {
            *value = table[k].value;
            return true;
        }
    }
    if (otherValue < 0)
        return false;
    *value = otherValue;
    return true;
}

void writeEnum(IQGroupFilter &doc, const QString &textPath, const QString &path, int value)
{
    // The enum definition is taken from the node at textPath while the text goes to path, so the
    // two may differ. An empty result leaves the stored text alone.
    const QString text = IQGroupFilter::GetEnumString(&doc, textPath, value);
    if (!text.isEmpty())
        doc.WriteStringValueToJsonIQ(path, text);
}

int chooseSettingEntry(const IQGroupFilter &doc, const QString &settingPath, const QString &sensorMode)
{
    const IQGroupArray *setting = doc.GetGroupArray(settingPath);
    if (!setting)
        return -1;
    for (int i = 0; i < setting->items.size(); ++i) {
        const IQElement *mode = doc.GetElement(itemPath(settingPath, i, "/Sensor_Mode"));
        if (mode && mode->stringValue() == sensorMode)
            return i;
    }
    return -1;
}

int prepareCalibIso(IQGroupFilter &doc, const QString &settingPath, const QString &sensorMode,
                    const CalibIsoResize &resize)
{
    const int entry = chooseSettingEntry(doc, settingPath, sensorMode);
    if (entry < 0)
        return -1;
    IQGroupArray *calibIso = doc.GetGroupArray(itemPath(settingPath, entry, "/Calib_ISO"));
    if (!calibIso)
        return -1;
    // At most one of these two calls changes the list: shrinking acts above 13 items, growing
    // below.
    shrinkList(calibIso, kCalibIsoCount, resize.removeAt);
    growList(calibIso, kCalibIsoCount, resize.copyLast);
    return entry;
}

QString readableCalibIso(const IQGroupFilter &doc, const QString &settingPath, int entry)
{
    const QString path = itemPath(settingPath, entry, "/Calib_ISO");
    const IQGroupArray *calibIso = doc.GetGroupArray(path);
    // Readers do not resize the document, so a list of any other length is refused here. That lets
    // readIsoKeys run over a fixed 13 entries.
    if (!calibIso || calibIso->items.size() != kCalibIsoCount)
        return QString();
    return path;
}

} // namespace iqcalib

void IQGroupFilter::NormalizeTuningIso(const QString &path)
{
    IQGroupArray *list = GetGroupArray(path);
    if (!list)
        return;
    iqcalib::shrinkList(list, kCalibIsoCount, kCalibIsoCount);
    iqcalib::growList(list, kCalibIsoCount, true);
    // The second bound matters for an empty list, which growList cannot extend.
    for (int i = 0; i < kCalibIsoCount && i < list->items.size(); ++i) {
        for (IQObject *member : list->items.at(i)) {
            if (!member->isName(QStringLiteral("iso")))
                continue;
            // The ISO doubles with each position, whatever was stored before: item 0 gets 50, item
            // 3 gets 400 and item 12 gets 204800.
            if (IQElement *iso = qobject_cast<IQElement *>(member))
                iso->setDoubleValue(50.0 * double(1 << i));
            break;
        }
    }
}

QString IQGroupFilter::GetEnumString(const IQGroupFilter *document, const QString &path, int value)
{
    const IQElement *leaf = document ? document->GetElement(path) : nullptr;
    if (!leaf) {
        qCritical().noquote() << "GetEnumString: Can not find full path: " + path;
        return QString();
    }
    QString text;
    bool matched = false;
    // The loop does not stop at a hit, so the last item with the value decides.
    for (const EnumItem &item : document->enumDefs.value(leaf->jsonAttr.enumDef)) {
        if (item.value == value) {
            text = item.text;
            matched = true;
        }
    }
    // The flag, not the text, decides on the fallback: a matching item with an empty text returns
    // empty rather than the default.
    return matched ? text : leaf->jsonAttr.defaultEnum();
}

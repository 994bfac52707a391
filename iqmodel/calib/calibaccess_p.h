#pragma once

// Shared pieces of the calibration readers and writers: item paths, record
// texts, counts, list rewriting and resizing, enum tables, the per-ISO
// Setting entry chooser. Used only by the sources of this folder.
#include "iqgroupfilter.h"

#include <QString>

#include <functional>

namespace iqcalib {

// list + "/" + item, optionally + member (member starts with "/").
QString itemPath(const QString &list, int item);
QString itemPath(const QString &list, int item, const char *member);

// A record text up to its first NUL but never past its capacity, as UTF-8.
QString recordText(const char *text, int capacity);
template <int N>
QString recordText(const char (&text)[N])
{
    return recordText(text, N);
}
// Copies text into a record array: cut at capacity - 1 on a UTF-8 boundary.
void copyText(const QString &text, char *out, int capacity);
template <int N>
void copyText(const QString &text, char (&out)[N])
{
    copyText(text, out, N);
}

// A record count cut to 0 .. capacity.
int clampCount(qint64 count, int capacity);
// Item count of a struct list; 0 when the document has none.
int itemCount(const IQGroupFilter &doc, const QString &listPath);
// Rows x columns of a node, at most capacity; 0 when the document lacks it.
int declaredCount(const IQGroupFilter &doc, const QString &path, int capacity);
bool hasNode(const IQGroupFilter &doc, const QString &path);

// Appends copies (of item 0, or of the last item) until the list has count
// items; stops early when an append adds nothing (an empty list cannot grow).
void growList(IQGroupArray *list, int count, bool copyLast);
// Removes items at position removeAt until the list has count items.
void shrinkList(IQGroupArray *list, int count, int removeAt);
// Cuts the list to item 0, then for each j < count appends a copy of item 0
// (j > 0) and calls writeItem(item path, j); stops at the first false.
// False when the list is missing or a writer failed.
using ItemWriter = std::function<bool(const QString &itemPath, int j)>;
bool rewriteList(IQGroupFilter &doc, const QString &listPath, int count, const ItemWriter &writeItem);

// Fixed enum text -> number tables of the readers.
struct EnumText
{
    const char *text;
    int value;
};
// The number of the node's text; otherValue for an unlisted text (-1: keep).
// False (value unchanged) when the text cannot be read or is unlisted with -1.
bool readEnumValue(IQGroupFilter &doc, const QString &path, const EnumText *table, int count, int otherValue,
                   int *value);
template <int N, typename T>
void readEnum(IQGroupFilter &doc, const QString &path, const EnumText (&table)[N], int otherValue, T *member)
{
    int v = 0;
    if (readEnumValue(doc, path, table, N, otherValue, &v))
        *member = T(v);
}
// Writes the text GetEnumString gives for value on textPath into path, only
// when it is not empty.
void writeEnum(IQGroupFilter &doc, const QString &textPath, const QString &path, int value);

// The first Setting entry whose Sensor_Mode text equals sensorMode exactly;
// -1 when the array or a match is missing.
int chooseSettingEntry(const IQGroupFilter &doc, const QString &settingPath, const QString &sensorMode);

// How a writer brings Calib_ISO to 13 entries.
struct CalibIsoResize
{
    int removeAt;  // 1 or 13
    bool copyLast; // append copies of the last entry instead of the first
};
// Chooses the entry and resizes its Calib_ISO. Returns the entry index, or -1
// when the Setting array, a match or Calib_ISO is missing.
int prepareCalibIso(IQGroupFilter &doc, const QString &settingPath, const QString &sensorMode,
                    const CalibIsoResize &resize);
// The Calib_ISO path of entry i when it holds exactly 13 items, else empty.
QString readableCalibIso(const IQGroupFilter &doc, const QString &settingPath, int entry);

// One per-ISO key of a noise module, driving both its reader and writer.
enum class IsoKeyKind { FloatValue, IntArray, FloatArray };
template <typename Record>
struct IsoKey
{
    const char *key;
    IsoKeyKind kind;
    int count;
    void *(*member)(Record &record, int entry);
};

template <typename Record>
void writeIsoKeys(IQGroupFilter &doc, const QString &calibIso, const Record &record, const IsoKey<Record> *keys,
                  int keyCount)
{
    Record &r = const_cast<Record &>(record); // members are only read below
    for (int l = 0; l < kCalibIsoCount; ++l) {
        for (int k = 0; k < keyCount; ++k) {
            const IsoKey<Record> &key = keys[k];
            const QString path = itemPath(calibIso, l, key.key);
            void *m = key.member(r, l);
            switch (key.kind) {
            case IsoKeyKind::FloatValue:
                doc.WriteFloatValueToJsonIQ(path, static_cast<const float *>(m));
                break;
            case IsoKeyKind::IntArray:
                doc.WriteIntArrayToJsonIQ(path, static_cast<const int32_t *>(m), key.count);
                break;
            case IsoKeyKind::FloatArray:
                doc.WriteFloatArrayToJsonIQ(path, static_cast<const float *>(m), key.count);
                break;
            }
        }
    }
}

template <typename Record>
void readIsoKeys(IQGroupFilter &doc, const QString &calibIso, Record &record, const IsoKey<Record> *keys,
                 int keyCount)
{
    for (int l = 0; l < kCalibIsoCount; ++l) {
        for (int k = 0; k < keyCount; ++k) {
            const IsoKey<Record> &key = keys[k];
            const QString path = itemPath(calibIso, l, key.key);
            void *m = key.member(record, l);
            switch (key.kind) {
            case IsoKeyKind::FloatValue:
                doc.ReadFloatValueFromJsonIQ(path, static_cast<float *>(m));
                break;
            case IsoKeyKind::IntArray:
                doc.ReadIntArrayFromJsonIQ(path, static_cast<int32_t *>(m), key.count);
                break;
            case IsoKeyKind::FloatArray:
                doc.ReadFloatArrayFromJsonIQ(path, static_cast<float *>(m), key.count);
                break;
            }
        }
    }
}

} // namespace iqcalib

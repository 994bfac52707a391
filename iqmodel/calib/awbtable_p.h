#pragma once

// The members the two AWB generations share, in one table keyed by the
// version prefix ("/wb_v21", "/wb_v32"). A row names a member below the
// prefix (or below a list item) and where each record keeps it; where a
// version differs, its row says so: no member in that version, its own enum
// texts, or a rule. What does not fit a row (sizes taken from the document,
// the window, the weight sets) stays in the version's own source.
#include "calib/awbcommon_p.h"

#include <functional>

namespace iqcalib {

// Paths below a version prefix ("/wb_v21", "/wb_v32").
struct AwbPaths
{
    explicit AwbPaths(const char *versionPrefix);
    QString autoPara(const char *member) const; // prefix + "/autoPara" + member
    QString extPara(const char *member) const;  // prefix + "/autoExtPara" + member
    QString weightSet(int set, const char *member) const;
    QString weightRatio(int set, int step, const char *member) const;

    QString prefix;
    QString extraRanges; // the list of extra white-point ranges
    QString weightSets;  // the luma weight sets (each with its ratio list)
};

// One record member as the typed readers and writers take it.
struct AwbSlot
{
    bool (*read)(IQGroupFilter &doc, const QString &path, void *member, int count) = nullptr;
    bool (*write)(IQGroupFilter &doc, const QString &path, const void *member, int count) = nullptr;
    void *member = nullptr;
    int count = 1;
    // Integer members: how an enum number or an item count is kept.
    void (*store)(void *member, int value) = nullptr;
    int (*load)(const void *member) = nullptr;
};

template <typename Record>
using AwbAccess = AwbSlot (*)(Record &record, int item);

struct AwbEnumTexts
{
    const EnumText *texts = nullptr; // null: not an enum
    int count = 0;
    int otherValue = -1; // see readEnumValue
};
template <int N>
constexpr AwbEnumTexts enumTexts(const EnumText (&texts)[N], int otherValue)
{
    return {texts, N, otherValue};
}

enum AwbRule : unsigned {
    kAwbPlain = 0,
    kAwbWrittenTrue = 1, // read as it is, always written as true
    kAwbV32ReadOnly = 2, // the V32 writer leaves the node as it is
};

struct AwbRow
{
    const char *key;
    AwbAccess<AwbCalibDataV21> v21; // null: no such V21 member (or read and written by V21's own code)
    AwbAccess<AwbCalibDataV32> v32; // null: likewise for V32
    AwbEnumTexts enum21 = {};
    AwbEnumTexts enum32 = {};
    unsigned rule = kAwbPlain;
};

struct AwbRows
{
    const AwbRow *rows;
    int count;
};

// A struct list: its item members, how many items each record holds and
// where it keeps their count.
struct AwbList
{
    const char *key; // below the prefix
    AwbRows items;
    int capacity21;
    int capacity32;
    AwbAccess<AwbCalibDataV21> count21;
    AwbAccess<AwbCalibDataV32> count32;
};

// Members below the prefix.
extern const AwbRows kAwbMembers;
extern const AwbList kAwbLights;      // "/autoPara/lightSources"
extern const AwbList kAwbColorBlocks; // "/autoExtPara/singleColorProces/colorBlock"
extern const AwbList kAwbEstimation;  // "/autoExtPara/singleColorProces/lsUsedForEstimation"

// Reads or writes the rows below base for list item `item` (0 outside lists).
// A writer's enum takes its text type from below textBase (the list's item 0).
void readAwbRows(IQGroupFilter &doc, const QString &base, const AwbRows &rows, AwbCalibDataV21 &d, int item = 0);
void readAwbRows(IQGroupFilter &doc, const QString &base, const AwbRows &rows, AwbCalibDataV32 &d, int item = 0);
void writeAwbRows(IQGroupFilter &doc, const QString &base, const QString &textBase, const AwbRows &rows,
                  const AwbCalibDataV21 &d, int item = 0);
void writeAwbRows(IQGroupFilter &doc, const QString &base, const QString &textBase, const AwbRows &rows,
                  const AwbCalibDataV32 &d, int item = 0);

// Called for each item after its rows, with the item's path.
using AwbItemHook = std::function<void(const QString &itemPath, int item)>;

// Reads the document's items, at most the capacity, and their count.
void readAwbList(IQGroupFilter &doc, const QString &prefix, const AwbList &list, AwbCalibDataV21 &d,
                 const AwbItemHook &more = {});
void readAwbList(IQGroupFilter &doc, const QString &prefix, const AwbList &list, AwbCalibDataV32 &d,
                 const AwbItemHook &more = {});
// Rewrites the list with the record's items (count cut to the capacity).
void writeAwbList(IQGroupFilter &doc, const QString &prefix, const AwbList &list, const AwbCalibDataV21 &d,
                  const AwbItemHook &more = {});
void writeAwbList(IQGroupFilter &doc, const QString &prefix, const AwbList &list, const AwbCalibDataV32 &d,
                  const AwbItemHook &more = {});

// The light sources with writeAwbList, then the first-frame light chosen
// among their names.
void writeAwbLights(IQGroupFilter &doc, const QString &prefix, const AwbCalibDataV21 &d,
                    const AwbItemHook &more = {});
void writeAwbLights(IQGroupFilter &doc, const QString &prefix, const AwbCalibDataV32 &d,
                    const AwbItemHook &more = {});

// The seven extra white-point ranges: those the document has (at most seven)
// read, all seven written (the list sized by the caller beforehand).
void readAwbExtraRanges(IQGroupFilter &doc, const AwbPaths &paths, AwbCalibDataV21 &d, const AwbItemHook &more = {});
void readAwbExtraRanges(IQGroupFilter &doc, const AwbPaths &paths, AwbCalibDataV32 &d, const AwbItemHook &more = {});
void writeAwbExtraRanges(IQGroupFilter &doc, const AwbPaths &paths, const AwbCalibDataV21 &d,
                         const AwbItemHook &more = {});
void writeAwbExtraRanges(IQGroupFilter &doc, const AwbPaths &paths, const AwbCalibDataV32 &d,
                         const AwbItemHook &more = {});

// Both writers store the window as the whole image (0, 0, 1, 1).
void writeWholeImageWindow(IQGroupFilter &doc, const QString &prefix);

} // namespace iqcalib

#pragma once

#include <QString>

class IQGroupArray;
class MainWindowServices;
class UIGenerator;

// The steps the cells' buttons share: the page search, the READ and WRITE
// requests, and the shadow-copy baseline of an item added or removed.
namespace cellrequests {

// Paths whose baseline is the copy of the whole working document (configuration
// windows): "/uapi/0", "/sys_static_cfg", "/sensor_calib", "/module_calib".
bool isRootShadowPath(const QString &path);

// Brings the baseline in line with the document after a change of the node at
// tag: root paths through ApplyNodePatch on the root copy (no undo entry), others
// through GeneratePatch on the scene copy (undo entry). The patch is released.
void syncBaseline(MainWindowServices *services, const QString &tag);

// "-" keeps the last item: an empty array could never grow again.
bool canRemoveItem(const IQGroupArray *array);

// "+" of a one-index cell or window: a copy of item count - 1 appended to the
// array at tag. "-": item index removed, unless it is the last one (a debug
// line says so). Nothing while the generator walks (the rebuild asked for would
// be dropped and leave stale items), without a generator, document or array.
// True when the array changed; the baseline is then the caller's to bring in line.
bool addItem(UIGenerator *generator, const QString &tag, int count);
bool removeItem(UIGenerator *generator, const QString &tag, int index);

// GUI thread: the position of the last page item tagged widgetTag, or -1.
int pagePosition(const UIGenerator *generator, const QString &widgetTag);

// GUI thread: the position of the last page item tagged widgetTag goes to the
// generator's refreshCellIndex and title to refreshCellTitle; no match keeps both.
void searchPage(UIGenerator *generator, const QString &widgetTag, const QString &title);

// READ: page search and reply target in the GUI thread, then a pool task emits
// signalReadCellData(widgetTag, cellType) and, with outputLine, writes
// "Read | <tag>" to the Output dock. The task holds tag and generator only.
void startRead(UIGenerator *generator, const QString &widgetTag, const QString &title, const QString &cellType,
               bool outputLine);

// WRITE: page search in the GUI thread, then a pool task emits signalWriteCellData
// (oneCombo false) or signalWriteCellDataOneCombo and, with outputLine, writes
// "Write | <tag>".
void startWrite(UIGenerator *generator, const QString &widgetTag, const QString &title, bool oneCombo,
                bool outputLine);

} // namespace cellrequests

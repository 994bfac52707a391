#pragma once

#include "windowbases.h"

#include <QByteArray>
#include <QPointer>
#include <QString>

#include <functional>

class FlowLayout;
class IqStudio;
class QTreeWidget;
class QTreeWidgetItem;
class UIGenerator;

// The sensor selector's write: [{"op":"replace","path":path,"value":value}] unformatted, built as
// JSON so that any path text gives valid JSON.
QByteArray sensorIndexPatch(const QString &path, int value);

// Delays of the configuration windows in milliseconds; tests shorten them.
struct ConfigWindowTimings
{
    int relayoutMs = 2000;   // the one-pixel nudge after opening the sensor editor
    int regenerateMs = 500;  // the page rebuild after a board read
};

// A configuration window of the main window (sensor editor, system control, static configuration,
// module calibration): a top-level window without parent that does not end the program when it
// closes, with a page generator and flow layout of its own, entered in the main window's
// m_ConfigWindows under its key while open.
//
// Ownership: the window owns its generator. Closing removes the key, stops the generator (a running
// walk is released and waited for), emits `released` and deletes the window (and with it the
// generator) later; the main window may also delete it at once after closing it. GUI thread only.
class ConfigWindow : public NewQMainWindow
{
    Q_OBJECT
public:
    static ConfigWindowTimings timings;

    // Shows and raises the open window of the key (true), or refuses with the "Please load UI file
    // first." box when no document is loaded (true); false when a new window is to be made.
    static bool raiseOrRefuse(IqStudio *mainWindow, const QString &key);

    ConfigWindow(IqStudio *mainWindow, const QString &key);
    ~ConfigWindow() override;

    // After the form is set up: shows the window and enters its key.
    void open();
    // Creates the generator and the flow layout on the form's page widget.
    void attachPage(QWidget *dataCellLayoutWidget);

    UIGenerator *generator() const { return m_Generator; }
    FlowLayout *pageLayout() const { return m_PageLayout; }
    const QString &key() const { return m_Key; }
    IqStudio *mainWindow() const { return m_Main; }
    bool isClosing() const { return m_Closing; }

    // Builds the page of the document's node at the path (no page for an unknown path or a
    // document without it).
    void generatePage(const QString &fullPath);
    // Stops the generator, then takes every cell off the page and deletes it later.
    void emptyPage();
    // Runs fn after ms when the window is still open then.
    void later(int ms, std::function<void()> fn);

    // Fills the tree from the document's group with UpdateGroupTree and stores in every item the
    // member-name path its alias maps to now, so later fills of the shared alias map cannot
    // redirect a click. Expands the tree when asked.
    void fillTree(QTreeWidget *tree, const QString &groupPath, bool expand);
    // The member-name path stored in an item; empty when none.
    static QString storedMemberPath(const QTreeWidgetItem *item);

signals:
    // The close has been handled: key removed, generator stopped.
    void released();

private:
    void handleClose();

    IqStudio *m_Main = nullptr;
    QString m_Key;
    UIGenerator *m_Generator = nullptr;
    FlowLayout *m_PageLayout = nullptr;
    bool m_Closing = false;
};

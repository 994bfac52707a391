#pragma once

#include "enumitem.h"

#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QWindow>
#include <QtGlobal>

struct cJSON;
class IQGroupFilter;
class JsonParser;
class QWidget;
class UIGenerator;

// Where the board's tool server listens; port 0 when the settings hold no valid port.
struct BoardAddress
{
    QString host;
    quint16 port = 0;
};

// What the page generators use of the main window. The main window implements it;
// tests use a double. Accessors hand out the live members, never copies. The owner
// replaces the document or the shadow copies only while every generator is idle.
class MainWindowServices
{
public:
    virtual ~MainWindowServices() = default;

    // The loaded parameter document, null before a platform is loaded.
    virtual IQGroupFilter *iqDocument() const = 0;
    virtual JsonParser *iqParser() const = 0;
    // "@enum" definitions of the UI description; read, never written, by workers.
    virtual const QMap<QString, QList<EnumItem>> &enumDefinitions() const = 0;
    // Baselines of patches: the current scene's tree and the whole working document.
    virtual cJSON *sceneShadowCopy() const = 0;
    virtual cJSON *rootShadowCopy() const = 0;

    virtual bool autoWriteChecked() const = 0;
    // Writes to the board socket: 0 written, 1 not connected.
    virtual int tcpWriteData(const char *data, qulonglong size) = 0;

    // The generator that takes the next board answer, and how it takes it.
    virtual QPointer<UIGenerator> replyGenerator() const = 0;
    virtual void setReplyGenerator(UIGenerator *generator) = 0;
    virtual int replyMode() const = 0;
    virtual void setReplyMode(int mode) = 0;

    // The widget that holds the generated page.
    virtual QWidget *pageFrameWidget() const = 0;
    // The window itself: parent of message boxes.
    virtual QWidget *mainWidget() const = 0;
    // A line for the Output dock; any thread.
    virtual void OutputDebugInfo(const QString &text) = 0;
    // Open generated windows by full path; GUI thread only.
    virtual QMap<QString, QPointer<QWindow>> &openedWindows() = 0;

    // The current platform's name, empty before one is chosen.
    virtual QString platformName() const { return QString(); }
    // The board address in the settings, read at every call.
    virtual BoardAddress boardAddress() const { return BoardAddress(); }
    // True while any generator of the document walks it (a page or a cell rebuild).
    virtual bool documentBusy() const { return false; }
    // The path of the loaded IQ file; empty while none is loaded.
    virtual QString iqFilePath() const { return QString(); }
};

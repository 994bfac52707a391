#pragma once

#include "flowlayout.h"
#include "generatortrace.h"
#include "iqgroupfilter.h"
#include "jsonparser.h"
#include "mainwindowservices.h"
#include "prompts.h"
#include "uigenerator.h"

#include <QByteArray>
#include <QList>
#include <QMetaMethod>
#include <QMutex>
#include <QScrollArea>
#include <QStringList>
#include <QWidget>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>

class ApplicationEventFilter;
class FrameExtractor;
class QTcpSocket;
class UIGenerator;

namespace uigentest {

// The main window as the generators see it: a document loaded the way the main
// window loads a platform, the two shadow copies, the board socket (recorded),
// the Output dock (recorded), Auto Write, the reply target, and a parameter area
// whose FlowLayout serves as page layout. Boxes go to `prompts`. GUI thread.
class FakeMainWindow : public MainWindowServices
{
public:
    FakeMainWindow();
    ~FakeMainWindow() override;

    // New document and parser, UI description and its enum definitions, the IQ
    // file with the scene index (0 first); the shadow copies when it loaded. Only while every
    // generator on the old document is idle. Returns the document's iqLoaded.
    bool load(const QString &uiPath, const QString &iqPath, int scene = 0);

    IQGroupFilter *iqDocument() const override { return document.get(); }
    JsonParser *iqParser() const override { return parser.get(); }
    const QMap<QString, QList<EnumItem>> &enumDefinitions() const override { return enums; }
    cJSON *sceneShadowCopy() const override { return sceneCopy; }
    cJSON *rootShadowCopy() const override { return rootCopy; }
    bool autoWriteChecked() const override { return autoWrite.load(); }
    int tcpWriteData(const char *data, qulonglong size) override;
    QPointer<UIGenerator> replyGenerator() const override { return reply; }
    void setReplyGenerator(UIGenerator *generator) override { reply = generator; }
    int replyMode() const override { return mode; }
    void setReplyMode(int value) override { mode = value; }
    QWidget *pageFrameWidget() const override { return pageFrame; }
    QWidget *mainWidget() const override { return window.get(); }
    void OutputDebugInfo(const QString &text) override;
    QMap<QString, QPointer<QWindow>> &openedWindows() override { return opened; }
    QString platformName() const override { return platform; }
    BoardAddress boardAddress() const override { return boardTarget; }
    // True while a watched generator holds its generation lock.
    bool documentBusy() const override;
    // Generators whose walks make the document busy (not owned).
    void watchGenerator(UIGenerator *generator) { watched << generator; }
    // The IQ file of the last load that loaded one; empty otherwise.
    QString iqFilePath() const override { return loadedIqPath; }
    void setIqFilePath(const QString &path) { loadedIqPath = path; }

    void setAutoWrite(bool on) { autoWrite = on; }
    // What tcpWriteData answers (0 written, 1 not connected).
    void setTcpResult(int result) { tcpResult = result; }
    QList<QByteArray> tcpWrites() const;
    // A real board socket to 127.0.0.1:port (the fake board): writes go to it (0 when
    // connected, else 1) and its answers reach the reply target as the main window hands
    // them on. GUI thread.
    bool connectBoard(quint16 port);
    void disconnectBoard();
    QStringList outputLines() const;

    ScriptedPrompts prompts;
    QString platform;
    BoardAddress boardTarget;
    QScrollArea *scrollArea = nullptr;
    QWidget *scrollAreaWidgetContents = nullptr;
    QWidget *parameterArea = nullptr;
    FlowLayout *pageLayout = nullptr;

private:
    std::unique_ptr<QWidget> window;
    QWidget *pageFrame = nullptr;
    std::unique_ptr<IQGroupFilter> document;
    std::unique_ptr<JsonParser> parser;
    QMap<QString, QList<EnumItem>> enums;
    cJSON *sceneCopy = nullptr;
    cJSON *rootCopy = nullptr;
    std::atomic<bool> autoWrite{false};
    std::atomic<int> tcpResult{0};
    QPointer<UIGenerator> reply;
    int mode = 0;
    QMap<QString, QPointer<QWindow>> opened;
    QList<QPointer<UIGenerator>> watched;
    QString loadedIqPath;
    mutable QMutex recordMutex;
    QList<QByteArray> writes;
    QStringList output;
    QTcpSocket *board = nullptr; // child of window
    std::unique_ptr<FrameExtractor> boardReader;
    void boardReadyRead();
};

// Records every traced generator call while alive (any thread).
class TraceLog
{
public:
    TraceLog();
    ~TraceLog();
    QList<generatortrace::Call> calls() const;
    // Names of the traced calls, in order.
    QStringList names() const;
    void clear();

private:
    mutable QMutex mutex;
    QList<generatortrace::Call> log;
};

// Runs the event loop until done() holds or the deadline passes; returns done().
// The default deadline only bounds a wait that fails: a sanitizer build on a
// loaded machine can take several seconds to generate a page.
bool pumpUntil(const std::function<bool()> &done, int timeoutMs = 30000);
// Runs the event loop for the given time.
void pumpFor(int ms);
// Runs the event loop until the sub-window generations have ended, then once more for
// what their workers queued without waiting; returns false on the deadline. They run on
// the global thread pool and every row is a blocking call into this thread, so a window
// has all its rows once its worker is done. A click that raises an open window starts
// none, so this returns at once.
bool settleSubWindows(int timeoutMs = 30000);

// Installs the application-wide event filter for the whole test program, as
// IqStudio's main does. Register with ::testing::AddGlobalTestEnvironment.
class AppFilterEnvironment : public ::testing::Environment
{
public:
    void SetUp() override;
    void TearDown() override;
    static ApplicationEventFilter *filter();
};

// tests/data/uigen/<name>
QString dataPath(const QString &name);

// The tree the board sees of a loaded document, as JSON for the fake board: the
// scene's modules plus the top groups of the UI description.
QByteArray boardModelOf(const IQGroupFilter *document);

} // namespace uigentest

namespace uigentest {

// Records every signal of one generator with its arguments as it is emitted
// (direct connections, any thread, mutex-guarded). Pointer arguments are kept as
// void*; the result of a blocking creation signal is kept too.
class SignalRecorder : public QObject
{
public:
    struct Emission
    {
        QString signal;
        QList<QByteArray> types;
        QVariantList args;
        void *result = nullptr;
        QThread *thread = nullptr;
    };

    explicit SignalRecorder(UIGenerator *generator);
    QList<Emission> emissions() const;
    void clear();

    // One line per emission: the signal name, then its arguments, cells as their
    // class name ("DataCell"...), tree nodes and views as their full path,
    // generators as "gen", lists as "[a|b]", doubles with 'g' and 9 digits.
    static QString describe(const Emission &emission);
    QStringList lines() const;
    // Lines of the emissions whose first argument is cell, without the cell.
    QStringList linesFor(const QWidget *cell) const;

    int qt_metacall(QMetaObject::Call call, int id, void **a) override;

private:
    QList<QMetaMethod> watched;
    mutable QMutex mutex;
    QList<Emission> log;
};

} // namespace uigentest

/*
 * Gives the generator tests a fake main window, two recorders and helpers that run the event loop.
 * A test loads a document into the window, lets a generator work against it, pumps events until a
 * condition holds and then compares what was recorded, mostly as text lines. Socket writes, output
 * lines, traced calls and signal emissions are appended under a mutex and handed out as copies,
 * because workers may add to them while the GUI thread reads.
 */
#include "uigentest_util.h"
#include "iq_test_paths.h"

#include "frameextractor.h"
#include "parampacket.h"

#include <QDebug>
#include <QHostAddress>
#include <QTcpSocket>

#include "applicationeventfilter.h"
#include "uigenerator.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QThread>
#include <QThreadPool>
#include <QVBoxLayout>

#include "iqobject.h"
#include <cjson/cJSON.h>

namespace uigentest {

FakeMainWindow::FakeMainWindow() : window(std::make_unique<QWidget>())
{
    auto *top = new QVBoxLayout(window.get());
    pageFrame = new QWidget(window.get());
    top->addWidget(pageFrame);
    auto *frameLayout = new QVBoxLayout(pageFrame);
    scrollArea = new QScrollArea(pageFrame);
    scrollArea->setWidgetResizable(true);
    frameLayout->addWidget(scrollArea);
    // Created without a parent because setWidget below takes ownership. Its layout is in place
    // before that call, as QScrollArea expects of a widget that it resizes.
    scrollAreaWidgetContents = new QWidget;
    auto *grid = new QGridLayout(scrollAreaWidgetContents);
    parameterArea = new QWidget(scrollAreaWidgetContents);
    grid->addWidget(parameterArea, 0, 0);
    scrollArea->setWidget(scrollAreaWidgetContents);
    pageLayout = new FlowLayout(parameterArea, -1, -1, -1);
    QObject::connect(pageLayout, &FlowLayout::signalupdateScrollAreaSize, scrollAreaWidgetContents,
                     [this](int width, int height) { scrollAreaWidgetContents->setMinimumSize(width, height); });
    window->resize(800, 600);
}

FakeMainWindow::~FakeMainWindow()
{
    // The socket goes first, while boardReader and window, which its readyRead handler uses, still
    // exist. The parser goes before the document it was given a raw pointer to.
    disconnectBoard();
    cJSON_Delete(sceneCopy);
    cJSON_Delete(rootCopy);
    parser.reset();
    document.reset();
}

bool FakeMainWindow::load(const QString &uiPath, const QString &iqPath, int scene)
{
    // cJSON_Delete accepts null, so the first load needs no check. Both pointers are cleared at
    // once because a load that fails returns without setting them, and the next load or the
    // destructor would free them again.
    cJSON_Delete(sceneCopy);
    cJSON_Delete(rootCopy);
    sceneCopy = rootCopy = nullptr;
    parser.reset();
    document = std::make_unique<IQGroupFilter>();
    parser = std::make_unique<JsonParser>(document.get());
    parser->loadUIFile(uiPath);
    enums = JsonParser::parseEnumDefinitions(uiPath);
    document->enumDefs = enums;
    if (!iqPath.isEmpty())
        parser->loadIQFileWithScene(iqPath, scene);
    loadedIqPath = document->iqLoaded ? iqPath : QString();
    if (document->iqLoaded) {
        sceneCopy = cJSON_Duplicate(document->rootGroup->jsonRoot, 1);
        rootCopy = cJSON_Duplicate(document->jsonUI, 1);
    }
    return document->iqLoaded;
}

int FakeMainWindow::tcpWriteData(const char *data, qulonglong size)
{
    {
        // Recorded before the outcome is known, so a refused write is listed too. The lock covers
        // only the append: the wait on the socket below can last 30 seconds, and OutputDebugInfo()
        // needs the same mutex.
        QMutexLocker lock(&recordMutex);
        writes.append(QByteArray(data, int(size)));
    }
    if (!board)
        return tcpResult.load();
    if (board->state() != QAbstractSocket::ConnectedState)
        return 1;
    board->write(data, qint64(size));
    // waitForBytesWritten is also false when nothing is left to write, so an empty buffer counts
    // as success.
    return board->waitForBytesWritten(30000) || board->bytesToWrite() == 0 ? 0 : 1;
}

bool FakeMainWindow::connectBoard(quint16 port)
{
    disconnectBoard();
    board = new QTcpSocket(window.get());
    boardReader = std::make_unique<FrameExtractor>();
    QObject::connect(board, &QTcpSocket::readyRead, window.get(), [this] { boardReadyRead(); });
    board->connectToHost(QHostAddress::LocalHost, port);
    // A failed connect leaves board set, so writes then answer 1 and no longer tcpResult, until
    // disconnectBoard().
    return board->waitForConnected(5000);
}

void FakeMainWindow::disconnectBoard()
{
    if (!board)
        return;
    board->abort();
    delete board;
    board = nullptr;
}

void FakeMainWindow::boardReadyRead()
{
    boardReader->feed(board->readAll());
    for (const QString &line : boardReader->takeLogLines())
        qDebug() << qPrintable(line);
    for (const BoardFrame &frame : boardReader->takeFrames()) {
        if (frame.kind != BoardFrame::Answer)
            continue;
        // Looked up anew for each frame, since slots run by the emit below may change or destroy
        // the target; a destroyed one reads as null.
        UIGenerator *target = reply.data();
        if (!target) {
            qDebug() << "null generator";
            continue;
        }
        const ByteView payload = frame.packet.payload();
        // The shorter of the two sizes wins: with a payload of 64 bytes and a repeatedSize of 40,
        // 40 bytes are handed on.
        const QByteArray text(payload.data, int(qMin(uint32_t(payload.size), frame.packet.repeatedSize)));
        emit target->signalReceiveFromToolServer(QString::fromUtf8(text), mode == 0 ? 0 : 2, QString(), QString());
    }
}

void FakeMainWindow::OutputDebugInfo(const QString &text)
{
    QMutexLocker lock(&recordMutex);
    output.append(text);
}

QList<QByteArray> FakeMainWindow::tcpWrites() const
{
    QMutexLocker lock(&recordMutex);
    return writes;
}

QStringList FakeMainWindow::outputLines() const
{
    QMutexLocker lock(&recordMutex);
    return output;
}

bool FakeMainWindow::documentBusy() const
{
    for (const QPointer<UIGenerator> &generator : watched) {
        if (generator && generator->isGenerating())
            return true;
    }
    return false;
}

TraceLog::TraceLog()
{
    generatortrace::setSink([this](const generatortrace::Call &call) {
        QMutexLocker lock(&mutex);
        log.append(call);
    });
}

TraceLog::~TraceLog()
{
    // The sink captures this, so it must be gone before log and mutex are.
    generatortrace::setSink({});
}

QList<generatortrace::Call> TraceLog::calls() const
{
    QMutexLocker lock(&mutex);
    return log;
}

QStringList TraceLog::names() const
{
    QStringList out;
    for (const generatortrace::Call &call : calls())
        out.append(call.slot);
    return out;
}

void TraceLog::clear()
{
    QMutexLocker lock(&mutex);
    log.clear();
}

bool pumpUntil(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    // done() is tested before any event runs, so a condition that already holds returns without
    // pumping, and it gets a last test after the deadline.
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return done();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // processEvents outside a running event loop leaves deleteLater() requests pending, so
        // they are sent explicitly; pumpFor() does not do this.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThread::msleep(1);
    }
    return true;
}

void pumpFor(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
}

bool settleSubWindows(int timeoutMs)
{
    const bool ended = pumpUntil([] { return QThreadPool::globalInstance()->activeThreadCount() == 0; }, timeoutMs);
    QCoreApplication::processEvents();
    return ended;
}

namespace {
ApplicationEventFilter *installedFilter = nullptr;
}

void AppFilterEnvironment::SetUp()
{
    installedFilter = new ApplicationEventFilter;
    qApp->installEventFilter(installedFilter);
}

void AppFilterEnvironment::TearDown()
{
    qApp->removeEventFilter(installedFilter);
    delete installedFilter;
    installedFilter = nullptr;
}

ApplicationEventFilter *AppFilterEnvironment::filter()
{
    return installedFilter;
}

QString dataPath(const QString &name)
{
    return QString::fromUtf8(IQ_TEST_DATA_DIR) + QStringLiteral("/uigen/") + name;
}

QByteArray boardModelOf(const IQGroupFilter *document)
{
    if (!document || !document->rootGroup)
        return QByteArray();
    // Copied because the groups are added to it; the document's own tree must stay as loaded. Each
    // group is copied too, since a cJSON item belongs to one tree and deleting model frees it.
    cJSON *model = cJSON_Duplicate(document->rootGroup->jsonRoot, 1);
    if (!model)
        return QByteArray();
    for (const char *top : {"uapi", "sys_static_cfg", "sensor_calib", "module_calib"})
        if (const cJSON *node = cJSON_GetObjectItemCaseSensitive(document->jsonUI, top))
            cJSON_AddItemToObject(model, top, cJSON_Duplicate(node, 1));
    const QByteArray out = iqjson::print(model);
    cJSON_Delete(model);
    return out;
}

} // namespace uigentest

#include "cells/cells.h"
#include "iqobject.h"

namespace uigentest {

// Connects by method index, without declared slots: the signal at index n of watched gets the id
// base + n, and qt_metacall turns it back into n. methodOffset() leaves out the inherited signals.
SignalRecorder::SignalRecorder(UIGenerator *generator)
{
    const QMetaObject &meta = UIGenerator::staticMetaObject;
    const int base = QObject::staticMetaObject.methodCount();
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
        const QMetaMethod method = meta.method(i);
        if (method.methodType() != QMetaMethod::Signal)
            continue;
        QMetaObject::connect(generator, i, this, base + watched.size(), Qt::DirectConnection);
        watched.append(method);
    }
}

int SignalRecorder::qt_metacall(QMetaObject::Call call, int id, void **a)
{
    // QObject takes its own ids and subtracts its method count from the others: id base + 2 comes
    // back as 2, the third entry of watched.
    id = QObject::qt_metacall(call, id, a);
    if (id < 0 || call != QMetaObject::InvokeMetaMethod)
        return id;
    if (id < watched.size()) {
        const QMetaMethod &method = watched[id];
        Emission emission;
        emission.signal = QString::fromLatin1(method.name());
        emission.types = method.parameterTypes();
        emission.thread = QThread::currentThread();
        // a[0] is the place for the return value, so argument j is at a[j + 1].
        for (int j = 0; j < method.parameterCount(); ++j) {
            const QByteArray type = emission.types[j];
            if (type.endsWith('*'))
                emission.args.append(QVariant::fromValue(*reinterpret_cast<void **>(a[j + 1])));
            else
                emission.args.append(QVariant(QMetaType::type(type.constData()), a[j + 1]));
        }
        // Only slots connected before the recorder can have filled a[0] by now.
        if (method.returnType() != QMetaType::Void && QByteArray(method.typeName()).endsWith('*') && a[0])
            emission.result = *reinterpret_cast<void **>(a[0]);
        QMutexLocker lock(&mutex);
        log.append(emission);
    }
    return -1;
}

QList<SignalRecorder::Emission> SignalRecorder::emissions() const
{
    QMutexLocker lock(&mutex);
    return log;
}

void SignalRecorder::clear()
{
    QMutexLocker lock(&mutex);
    log.clear();
}

QString SignalRecorder::describe(const Emission &emission)
{
    QStringList parts{emission.signal};
    for (int j = 0; j < emission.args.size(); ++j) {
        const QByteArray type = emission.types.value(j);
        const QVariant &arg = emission.args[j];
        // The pointers are followed now, not at the emission, so cells and nodes must still be
        // alive when the lines are made.
        if (type.endsWith('*')) {
            void *p = arg.value<void *>();
            if (!p)
                parts << "null";
            else if (type == "UIGenerator*")
                parts << "gen";
            else if (type == "QWidget*")
                parts << QString::fromLatin1(static_cast<QWidget *>(p)->metaObject()->className());
            else if (type.startsWith("IQ"))
                parts << static_cast<IQObject *>(p)->fullPath;
            else
                parts << "ptr";
        } else if (arg.userType() == QMetaType::QStringList) {
            parts << "[" + arg.toStringList().join('|') + "]";
        } else if (arg.userType() == QMetaType::Double) {
            // A float widened to double shows here: 255.9f prints as 255.899994.
            parts << QString::number(arg.toDouble(), 'g', 9);
        } else if (arg.userType() == QMetaType::Bool) {
            parts << (arg.toBool() ? "true" : "false");
        } else {
            // An empty string still takes part in the join, so it leaves a blank at the end of a
            // line or a double one inside.
            parts << arg.toString();
        }
    }
    return parts.join(' ');
}

QStringList SignalRecorder::lines() const
{
    QStringList out;
    for (const Emission &e : emissions())
        out << describe(e);
    return out;
}

QStringList SignalRecorder::linesFor(const QWidget *cell) const
{
    QStringList out;
    for (Emission e : emissions()) {
        if (e.types.value(0) != "QWidget*" || e.args[0].value<void *>() != cell)
            continue;
        e.types.removeFirst();
        e.args.removeFirst();
        out << describe(e);
    }
    return out;
}

} // namespace uigentest

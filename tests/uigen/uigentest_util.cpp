#include "uigentest_util.h"

#include "applicationeventfilter.h"
#include "uigenerator.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QThread>
#include <QVBoxLayout>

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
    cJSON_Delete(sceneCopy);
    cJSON_Delete(rootCopy);
    parser.reset();
    document.reset();
}

bool FakeMainWindow::load(const QString &uiPath, const QString &iqPath)
{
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
        parser->loadIQFileWithScene(iqPath, 0);
    if (document->iqLoaded) {
        sceneCopy = cJSON_Duplicate(document->rootGroup->jsonRoot, 1);
        rootCopy = cJSON_Duplicate(document->jsonUI, 1);
    }
    return document->iqLoaded;
}

int FakeMainWindow::tcpWriteData(const char *data, qulonglong size)
{
    QMutexLocker lock(&recordMutex);
    writes.append(QByteArray(data, int(size)));
    return tcpResult.load();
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

TraceLog::TraceLog()
{
    generatortrace::setSink([this](const generatortrace::Call &call) {
        QMutexLocker lock(&mutex);
        log.append(call);
    });
}

TraceLog::~TraceLog()
{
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
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return done();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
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
    return QStringLiteral(IQ_TEST_DATA_DIR "/uigen/") + name;
}

} // namespace uigentest

/*
 * Runs Read All, Write All and the batch update in a thread of their own, each with a small
 * progress window. The thread object and its window belong to the GUI thread, so what run() emits
 * is delivered there through the event loop. Reads send requests and then wait for answers; each
 * write is handed to the GUI thread as one step, since the shadow scene copy is changed there; the
 * batch update uses a private document. Closing the window sets the stop flag, which the runs look
 * at between steps.
 */
#include "progressprocessthread.h"

#include "iqgroupfilter.h"
#include "jsonparser.h"
#include "parampacket.h"
#include "pendingreads.h"
#include "prompts.h"
#include "ui_progresswidget.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QSettings>

#include <cjson/cJSON.h>
#include <cjson_utils.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace {

struct JsonDeleter {
    void operator()(cJSON *node) const { cJSON_Delete(node); }
};
using JsonPtr = std::unique_ptr<cJSON, JsonDeleter>;

const QString kCheckDifferent = QStringLiteral("Common/CheckDifferent");

// Truncates: step 2 of 3 gives 66. count must not be 0; the loops that call this run only for a
// count of at least 1.
int percent(int step, int count)
{
    return int(float(step) / float(count) * 100);
}

// Why a Write All path's patch did not apply to the shadow scene node, for the Output line.
QString patchFailure(int code)
{
    switch (code) {
    case -1:
        return QStringLiteral("no patch could be built");
    case CJSONUTILS_PATCH_NO_TARGET:
        return QStringLiteral("the board copy of the scene lacks a member it replaces, code %1").arg(code);
    case CJSONUTILS_PATCH_NO_PARENT:
        return QStringLiteral("the board copy of the scene lacks the group it writes into, code %1").arg(code);
    default:
        return QStringLiteral("its patch does not apply to the board copy of the scene, code %1").arg(code);
    }
}

} // namespace

// For "/sensor_calib" the text is an array of one operation, op "get" with that path. The array
// owns the object once it is added, so only the array needs the JsonPtr; cJSON copies the strings.
QByteArray readRequestText(const QString &path)
{
    JsonPtr request(cJSON_CreateArray());
    cJSON *get = cJSON_CreateObject();
    cJSON_AddStringToObject(get, "op", "get");
    cJSON_AddStringToObject(get, "path", iqjson::bytesOf(path).constData());
    cJSON_AddItemToArray(request.get(), get);
    return iqjson::print(request.get());
}

// Has to run in the GUI thread, since it builds the window. The path list is copied, so later
// changes of the document's scene do not alter the run. A batch update passes no document and
// keeps an empty list.
ProgressProcessThread::ProgressProcessThread(IQGroupFilter *document, cJSON *shadowSceneNode, int mode)
    : m_Mode(mode), m_Document(document), m_ShadowSceneNode(shadowSceneNode)
{
    if (m_Document)
        m_ParamPaths = m_Document->currentScene.paramPaths;

    auto *window = new QWidget(nullptr);
    window->setWindowFlags(window->windowFlags() & ~Qt::WindowMinimizeButtonHint & ~Qt::WindowMaximizeButtonHint);
    window->setWindowModality(Qt::ApplicationModal);
    // The window deletes itself on close, while m_Form is a separate object that lives until the
    // destructor. Its widgets go with the window, so m_Window has to be checked before they are
    // used.
    window->setAttribute(Qt::WA_DeleteOnClose);
    m_Form = new Ui_ProgressWidget;
    m_Form->setupUi(window);
    m_Window = window;
    if (mode == WriteAll)
        window->setWindowTitle(QStringLiteral("Write All"));
    else if (mode == ReadAll)
        window->setWindowTitle(QStringLiteral("Read All"));

    // Sender and receiver are this object, which lives in the GUI thread, so signals emitted by
    // run() are queued and the slots may touch widgets. The handles are kept so that exactly these
    // connections can be cut.
    m_ProgressConnections
        << connect(this, &ProgressProcessThread::signalSetProgressBar, this, &ProgressProcessThread::slotSetProgressBar)
        << connect(this, &ProgressProcessThread::signalSetProcessText, this, &ProgressProcessThread::slotSetProcessText)
        << connect(this, &ProgressProcessThread::signalCloseProgressWin, this,
                   &ProgressProcessThread::slotCloseProgressWin);
    connect(m_Form->pushButton, &QPushButton::clicked, this, [this] {
        disconnectProgress();
        if (m_Window)
            m_Window->close();
    });
    connect(window, &QObject::destroyed, this, [this] {
        disconnectProgress();
        qDebug() << "newWin destroyed";
        m_Stop = true;
    });
    window->show();
}

// The thread has to end before anything it uses is freed. The window is disconnected before its
// deletion, or its destroyed signal would call the constructor's handler on an object already
// being torn down.
ProgressProcessThread::~ProgressProcessThread()
{
    requestStop();
    wait();
    disconnectProgress();
    if (m_Window) {
        disconnect(m_Window, nullptr, this, nullptr);
        delete m_Window.data();
    }
    delete m_Form;
}

void ProgressProcessThread::disconnectProgress()
{
    for (const QMetaObject::Connection &connection : qAsConst(m_ProgressConnections))
        disconnect(connection);
    m_ProgressConnections.clear();
}

void ProgressProcessThread::slotSetProgressBar(int newValue)
{
    qDebug() << "Progress value:" << newValue;
    if (m_Window)
        m_Form->progressBar->setValue(newValue);
    // Lets the window repaint between updates, but other events, a click on its button among them,
    // are handled inside this call too.
    QCoreApplication::processEvents();
}

void ProgressProcessThread::slotSetProcessText(QString str)
{
    qDebug().noquote() << "Progress:" << str;
    if (m_Window)
        m_Form->label->setText(str);
    QCoreApplication::processEvents();
}

void ProgressProcessThread::slotCloseProgressWin()
{
    qDebug() << "newWin signalCloseProgressWin";
    if (m_Window)
        m_Window->close();
}

void ProgressProcessThread::run()
{
    switch (m_Mode) {
    case WriteAll:
        runWriteAll();
        break;
    case ReadAll:
        runReadAll();
        break;
    case BatchUpdate:
        runBatchUpdate();
        break;
    default:
        break;
    }
}

// On true the caller has to return at once: m_Stop is cleared here, so a second call may not see
// the same request.
bool ProgressProcessThread::stopHere()
{
    if (!stopRequested())
        return false;
    m_Stop = false;
    emit signalSetProcessText(QStringLiteral("Process Terminated."));
    emit signalCloseProgressWin();
    return true;
}

void ProgressProcessThread::sendPacket(int command, const QByteArray &text)
{
    emit signalTcpWriteDataNew(encodeParamPacket(command, text));
}

void ProgressProcessThread::runReadAll()
{
    // One more than the paths, for "/sensor_calib" in step 0. With three paths there are four
    // steps, and the bar shows 0, 25, 50 and 75 before the final 100.
    const int count = m_ParamPaths.size() + 1;
    const int job = pendingReads ? pendingReads->startJob() : 0;
    auto stopped = [this, job] {
        if (!stopHere())
            return false;
        if (pendingReads)
            pendingReads->dropJob(job);
        return true;
    };
    for (int step = 0; step < count; ++step) {
        const QString path = step == 0 ? QStringLiteral("/sensor_calib") : m_ParamPaths.at(step - 1);
        const QByteArray text = readRequestText(path);
        qDebug().noquote() << text;
        if (pendingReads)
            pendingReads->expect(job, path);
        sendPacket(kParamPacketRead, text);
        emit signalSetProcessText(path);
        emit signalSetProgressBar(percent(step, count));
        msleep(ulong(pacingMs));
        if (stopped())
            return;
    }
    // The answers still due get a short while; the run goes on once all are in.
    QStringList unanswered;
    if (pendingReads) {
        // A false result is either a stop, which ends the run here, or the time running out, after
        // which finishJob returns the paths still open.
        if (!pendingReads->waitForJob(job, answerWaitMs, [this] { return stopRequested(); }) && stopped())
            return;
        unanswered = pendingReads->finishJob(job);
    }
    for (const QString &path : qAsConst(unanswered))
        emit signalOutput(unansweredReadLine(path));
    emit signalSetProgressBar(100);
    if (unanswered.isEmpty()) {
        emit signalSetProcessText(QStringLiteral("Read Complete."));
        emit signalCloseProgressWin();
        return;
    }
    // The window stays with the count until it is closed, as a failed batch update's does.
    emit signalSetProcessText(
        QStringLiteral("Read Complete: %1 of %2 reads got no answer.").arg(unanswered.size()).arg(count));
}

namespace {

// One Write All step handed to the GUI thread, and what came of it.
struct WriteStep {
    // A step goes from Pending to Running to Sent or NotSent, all set by the GUI thread, or from
    // Pending to Abandoned, set by the worker. The mutex makes sure that only one side takes it
    // out of Pending.
    enum State { Pending, Running, Sent, NotSent, Abandoned };
    std::mutex mutex;
    std::condition_variable finished;
    State state = Pending;
};

} // namespace

// Walks the paths in order and gives the GUI thread one step at a time. Paths that contain "lsc"
// or name no object are passed over and appear in no count.
void ProgressProcessThread::runWriteAll()
{
    const int n = m_ParamPaths.size();
    for (int i = 0; i < n; ++i) {
        const QString path = m_ParamPaths.at(i);
        if (path.contains(QLatin1String("lsc")))
            continue;
        IQObject *object = m_Document->FindObject(path);
        if (!object)
            continue;
        // Patching the shadow copy and the socket belong to the GUI thread, where answers
        // and edits change them too. The run waits for the step: only a sent path is paced.
        auto step = std::make_shared<WriteStep>();
        // The step is held by a shared pointer because the queued call can outlive this loop pass
        // and even run(): an abandoned step is still delivered later.
        QMetaObject::invokeMethod(
            this,
            [this, object, path, step] {
                {
                    std::lock_guard<std::mutex> lock(step->mutex);
                    // An abandoned step leaves without touching object, which may be gone by then.
                    if (step->state != WriteStep::Pending)
                        return;
                    step->state = WriteStep::Running;
                }
                // Done without the lock; Running already tells the worker that it may no longer
                // drop the step.
                const bool sent = writeObjectStep(object, path);
                {
                    std::lock_guard<std::mutex> lock(step->mutex);
                    step->state = sent ? WriteStep::Sent : WriteStep::NotSent;
                }
                step->finished.notify_all();
            },
            Qt::QueuedConnection);
        WriteStep::State outcome;
        {
            // A stop while the step waits drops it: the GUI thread may be waiting for this run.
            std::unique_lock<std::mutex> lock(step->mutex);
            // A stop request does not notify the condition variable, so the wait ends every 20 ms
            // to look for one. A Running step is waited out, because the GUI thread is then
            // working on it.
            while (step->state == WriteStep::Pending || step->state == WriteStep::Running) {
                if (step->state == WriteStep::Pending && stopRequested()) {
                    step->state = WriteStep::Abandoned;
                    break;
                }
                step->finished.wait_for(lock, std::chrono::milliseconds(20));
            }
            outcome = step->state;
        }
        if (outcome != WriteStep::Sent) {
            // Not sent: on with the next path at once.
            if (stopHere())
                return;
            continue;
        }
        emit signalSetProcessText(path);
        emit signalSetProgressBar(percent(i, n));
        msleep(ulong(pacingMs));
        if (stopHere())
            return;
    }
    // Queued behind the last step, so the counts are final when it runs; both are changed in the
    // GUI thread and need no lock.
    QMetaObject::invokeMethod(this, [this] { finishWriteAll(); }, Qt::QueuedConnection);
}

// Runs in the GUI thread. The patch goes to the shadow node first and is sent only if it applied,
// so a path that fails is reported and counted but not sent.
bool ProgressProcessThread::writeObjectStep(IQObject *object, const QString &path)
{
    if (stopRequested()) // stopped meanwhile: not sent, not counted
        return false;
    JsonPtr patch(object->createReplacePatch());
    const int code = patch ? cJSONUtils_ApplyPatches(m_ShadowSceneNode, patch.get()) : -1;
    if (code != 0) {
        qDebug().noquote() << path;
        qDebug() << "Apply patch failed, code=" << code;
        ++m_FailedPaths;
        emit signalOutput(QStringLiteral("Write All: not sent: %1 (%2)").arg(path, patchFailure(code)));
        return false;
    }
    const QByteArray text = iqjson::print(patch.get());
    qDebug().noquote() << text;
    ++m_SentPaths;
    sendPacket(kParamPacketWrite, text);
    return true;
}

void ProgressProcessThread::finishWriteAll()
{
    // The paths not sent have their lines in Output; the count stays there after the
    // window has closed.
    if (m_FailedPaths > 0)
        emit signalOutput(QStringLiteral("Write finished: %1 of %2 paths not sent.")
                              .arg(m_FailedPaths)
                              .arg(m_FailedPaths + m_SentPaths));
    emit signalSetProgressBar(100);
    emit signalSetProcessText(QStringLiteral("Write Complete."));
    emit signalCloseProgressWin();
}

void ProgressProcessThread::runBatchUpdate()
{
    // The loaders ask nothing of anyone while the batch runs; what they would have said
    // becomes the reason of a failure.
    RecordingPrompts recorder;
    prompts::ThreadScope quiet(&recorder);

    emit signalSetProcessText(QStringLiteral("Init Json Parser..."));
    QSettings config(settings ? settings->fileName() : QStringLiteral("./config/config.ini"), QSettings::IniFormat);
    const bool hadCheck = config.contains(kCheckDifferent);
    const QString checkDifferent = config.value(kCheckDifferent).toString();
    config.setValue(kCheckDifferent, QStringLiteral("0"));
    config.sync();
    // Puts the former value back on every return. had keeps a key that was absent apart from one
    // with an empty value, so the absent one is removed again.
    struct Restore {
        QSettings &config;
        bool had;
        QString value;
        ~Restore()
        {
            if (had)
                config.setValue(kCheckDifferent, value);
            else
                config.remove(kCheckDifferent);
            config.sync();
        }
    } restore{config, hadCheck, checkDifferent};

    // "step: what the loader said", or "step: otherwise".
    auto reasonOf = [&recorder](const QString &step, const QString &otherwise) {
        // Taking the texts empties the recorder, so a reason holds only what was said since the
        // last take. That is why the steps below start with a take whose result is dropped.
        const QStringList said = recorder.takeTexts();
        return step + QStringLiteral(": ") + (said.isEmpty() ? otherwise : said.join(QStringLiteral("; ")));
    };
    auto report = [this](const QString &name, const QString &sceneKey, const QString &reason) {
        emit signalOutput(QStringLiteral("Batch update failed: ") + name + QStringLiteral(" (") + sceneKey
                          + QStringLiteral("): ") + reason);
    };

    IQGroupFilter document;
    JsonParser parser(&document);
    recorder.takeTexts();
    if (!uiFilePath.isEmpty())
        parser.loadUIFile(uiFilePath);
    // Without the UI tree no file can be loaded, so all of them count as failed.
    if (!document.rootGroup) {
        const QString name = uiFilePath.isEmpty() ? QStringLiteral("no UI description") : QFileInfo(uiFilePath).fileName();
        report(name, QStringLiteral("-"), reasonOf(QStringLiteral("UI description load"), QStringLiteral("failed")));
        emit signalSetProgressBar(100);
        // The marker stands twice and one arg fills both: three files give "3 of 3".
        emit signalSetProcessText(QStringLiteral("Update failed for %1 of %1 files.").arg(files.size()));
        return;
    }

    const int count = files.size();
    int failedFiles = 0;
    for (int k = 0; k < count; ++k) {
        const QFileInfo file(files.at(k));
        const QString resultFolder = file.absolutePath() + QStringLiteral("/result");
        const QString output = resultFolder + QLatin1Char('/') + file.fileName();
        QDir().mkpath(resultFolder);
        emit signalSetProcessText(file.fileName());
        emit signalSetProgressBar(percent(k, count));

        recorder.takeTexts();
        QStringList keys;
        parser.readSceneList(file.absoluteFilePath(), keys);
        if (keys.isEmpty()) {
            const iqjson::Parsed parsed = JsonParser::parseFile(file.absoluteFilePath());
            QString why = parsed.tree() ? QStringLiteral("no scenes") : QStringLiteral("the file can not be read");
            if (parsed.refused()) {
                qDebug().noquote() << parsed.refusal().describe(file.absoluteFilePath());
                why = parsed.refusal().describe(file.fileName());
            }
            report(file.fileName(), QStringLiteral("-"), reasonOf(QStringLiteral("scene list"), why));
            ++failedFiles;
            continue;
        }
        bool fileFailed = false;
        for (int s = 0; s < keys.size() && !fileFailed; ++s) {
            const QString &key = keys.at(s);
            if (stopHere())
                return;
            recorder.takeTexts();
            // Each scene takes three steps in the one document: load the template, load the scene
            // itself, save. The stop checks lie before each step, so a stop does not cut a save
            // short.
            if (!parser.loadIQFileWithScene(iqFilePath, 0)) {
                report(file.fileName(), key, reasonOf(QStringLiteral("template load"), QStringLiteral("failed")));
                fileFailed = true;
                // The rest of the file is given up, as its later scenes would be read from a
                // result that lacks this one.
                break;
            }
            if (stopHere())
                return;
            // Later scenes load from the result, which holds the scenes done before.
            if (!parser.loadIQFileWithScene(s == 0 ? file.absoluteFilePath() : output, s)) {
                report(file.fileName(), key, reasonOf(QStringLiteral("scene load"), QStringLiteral("failed")));
                fileFailed = true;
                break;
            }
            if (stopHere())
                return;
            if (!document.SaveIQFile(output)) {
                report(file.fileName(), key, QStringLiteral("save failed"));
                fileFailed = true;
            }
        }
        if (fileFailed)
            ++failedFiles;
    }
    emit signalSetProgressBar(100);
    if (failedFiles == 0) {
        emit signalSetProcessText(QStringLiteral("Update Complete."));
        emit signalCloseProgressWin();
        return;
    }
    // No close signal follows, so the window keeps the count on show until the user closes it.
    emit signalSetProcessText(QStringLiteral("Update failed for %1 of %2 files.").arg(failedFiles).arg(count));
}

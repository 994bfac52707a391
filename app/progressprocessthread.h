#pragma once
// The worker of Read All, Write All and the batch update of IQ files, with its progress
// window. Made in the GUI thread, which owns the object (its slots and queued steps run
// there); run() talks to the window and the board only through queued signals.

#include <QPointer>
#include <QStringList>
#include <QThread>

#include <atomic>

struct cJSON;
class IQGroupFilter;
class IQObject;
class PendingReads;
class QSettings;
class Ui_ProgressWidget;

// The read request of one path: [{"op":"get","path":P}] without whitespace, UTF-8.
QByteArray readRequestText(const QString &path);

class ProgressProcessThread : public QThread
{
    Q_OBJECT
public:
    enum Mode { WriteAll = 0, ReadAll = 1, BatchUpdate = 2 };

    // GUI thread: builds and shows the progress window. The document and the shadow scene
    // node stay the main window's; they must outlive the run.
    ProgressProcessThread(IQGroupFilter *document, cJSON *shadowSceneNode, int mode);
    // Stops the run and waits for it; the window goes with it.
    ~ProgressProcessThread() override;

    // Any thread; the run ends at its next check.
    void requestStop() { m_Stop = true; }
    bool stopRequested() const { return m_Stop.load() || isInterruptionRequested(); }

    QWidget *progressWindow() const { return m_Window; }

    // Write All's step in the GUI thread: patches the shadow copy with the object's values
    // and, when that applied, sends them; true when sent.
    bool writeObjectStep(IQObject *object, const QString &path);
    Ui_ProgressWidget *form() const { return m_Form; }

    // The pause after each request of Read All and Write All.
    int pacingMs = 1000;
    // Read All: the main window's due reads (it outlives the run), and the longest wait after
    // the last request for the answers still due.
    PendingReads *pendingReads = nullptr;
    int answerWaitMs = 2000;
    // Batch update.
    QStringList files;
    QString uiFilePath;
    QString iqFilePath;
    // The main window's settings: only their file is used, through a QSettings of the run.
    QSettings *settings = nullptr;

signals:
    void signalSetProgressBar(int newVal);
    void signalSetProcessText(QString str);
    void signalCloseProgressWin();
    int signalTcpWriteDataNew(QByteArray tmpSendData);
    // An Output dock line.
    void signalOutput(QString line);

protected:
    void run() override;

private slots:
    void slotSetProgressBar(int newValue);
    void slotSetProcessText(QString str);
    void slotCloseProgressWin();

private:
    void runWriteAll();
    void runReadAll();
    void runBatchUpdate();
    // The stop check between steps: when asked, clears the flag, says so and closes.
    bool stopHere();
    void sendPacket(int command, const QByteArray &text);
    void disconnectProgress();
    void finishWriteAll();

    std::atomic<bool> m_Stop{false};
    int m_Mode = WriteAll;
    IQGroupFilter *m_Document = nullptr;
    cJSON *m_ShadowSceneNode = nullptr;
    QStringList m_ParamPaths; // copied in the GUI thread
    QString m_SettingsFile;
    QPointer<QWidget> m_Window;
    Ui_ProgressWidget *m_Form = nullptr;
    QList<QMetaObject::Connection> m_ProgressConnections;
    // Write All, GUI thread: paths sent and paths whose patch failed.
    int m_SentPaths = 0;
    int m_FailedPaths = 0;
};

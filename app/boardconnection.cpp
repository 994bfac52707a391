// The board connection: the "Connection" action, the network dialog, the Connect step of both
// windows and the socket's state slots.
#include "iqstudio.h"

#include "firstrunwindow.h"
#include "logging.h"
#include "networkconfigwindow.h"
#include "prompts.h"

#include <QCoreApplication>
#include <QDebug>
#include <QHostAddress>
#include <QSettings>
#include <QTcpSocket>
#include <QThread>

// Reads the settings afresh on each call, so an address saved by a dialog counts from the next
// call on.
BoardAddress IqStudio::boardAddress() const
{
    BoardAddress board;
    board.host = m_Settings->value(QStringLiteral("NetworkConfig/IP")).toString();
    board.port = boardPortFromText(m_Settings->value(QStringLiteral("NetworkConfig/PORT")).toString());
    return board;
}

namespace {

// Asks for the disconnection and waits for it; true when the socket is unconnected.
bool disconnectAndWait(QTcpSocket *socket, int waitMs)
{
    socket->disconnectFromHost();
    // With nothing left to write the socket may already be unconnected here, and
    // waitForDisconnected reports false in that state. The result is therefore taken from the
    // state, not from the wait.
    if (socket->state() != QAbstractSocket::UnconnectedState)
        socket->waitForDisconnected(waitMs);
    return socket->state() == QAbstractSocket::UnconnectedState;
}

} // namespace

// Works as a toggle on the socket's state. A connected socket is disconnected and nothing else
// happens; an unconnected one is tried with the saved address, and the dialog opens only when that
// attempt fails.
void IqStudio::NetworkConfig()
{
    if (m_Socket->state() == QAbstractSocket::ConnectedState) {
        if (disconnectAndWait(m_Socket, m_LinkTimes.connectWaitMs)) {
            ui.actionState->setIcon(m_DisconnectedIcon);
        } else {
            ui.actionState->setIcon(m_ConnectedIcon);
            qDebug() << "disConnect timeout!";
            prompts::warning(this, QStringLiteral("Warning"), QStringLiteral("Disconnect timeout."));
        }
        return;
    }
    // A socket that is still connecting or closing is left alone, since connectToHost needs an
    // unconnected one.
    if (m_Socket->state() != QAbstractSocket::UnconnectedState)
        return;

    const QString address = m_Settings->value(QStringLiteral("NetworkConfig/IP")).toString();
    const QString portText = m_Settings->value(QStringLiteral("NetworkConfig/PORT")).toString();
    const QHostAddress host(address);
    // QHostAddress parses numeric addresses and looks up no names, so an empty text or a host name
    // is null here and leads straight to the dialog without a wait.
    if (!host.isNull()) {
        // Bytes kept from an earlier connection would otherwise be joined to the first ones of the
        // new connection.
        resetReceive();
        m_Socket->connectToHost(host, boardPortFromText(portText), QIODevice::ReadWrite);
        if (m_Socket->waitForConnected(m_LinkTimes.connectWaitMs)) {
            ui.actionState->setIcon(m_ConnectedIcon);
            return;
        }
        // A wait that ran out must not leave the socket connecting.
        m_Socket->abort();
    }
    ui.actionState->setIcon(m_DisconnectedIcon);

    auto *dialog = new NetworkConfigWindow;
    m_NetworkConfigWidget = dialog;
    dialog->show();
    dialog->ui.IPAddrLE->setText(address);
    dialog->ui.networkConnectBtn->setText(m_Socket->state() == QAbstractSocket::ConnectedState
                                              ? QStringLiteral("Disconnect")
                                              : QStringLiteral("Connect"));
    // The address field is read at the click, but the port text is the one captured when the
    // dialog was opened. With the dialog as context object, the connection ends when the dialog is
    // destroyed.
    connect(dialog->ui.networkConnectBtn, &QPushButton::clicked, dialog, [this, dialog, portText] {
        ToggleBoardConnection(dialog, dialog->ui.IPAddrLE, dialog->ui.networkConnectBtn, portText,
                              ConnectForm::NetworkDialog);
    });
    // Saves the address without trying it. The title shows the text as typed, whereas a successful
    // connect shows the form QHostAddress gives back.
    connect(dialog->ui.saveConfigBtn, &QPushButton::clicked, dialog, [this, dialog] {
        const QString text = dialog->ui.IPAddrLE->text();
        m_Settings->setValue(QStringLiteral("NetworkConfig/IP"), text);
        setWindowTitle(m_TitleBase + QStringLiteral(" dev[") + text + QLatin1Char(']'));
        dialog->close();
    });
    connect(dialog->ui.closeBtn, &QPushButton::clicked, dialog, &QWidget::close);
}

// Shared by the Connect buttons of both windows; the socket's state decides whether a click
// connects or disconnects. True means that this call made the connection: a disconnection, a
// failed attempt and an unusable address all give false.
bool IqStudio::ToggleBoardConnection(QWidget *window, QLineEdit *addressField, QPushButton *connectButton,
                                     const QString &portText, ConnectForm form)
{
    // Boxes run event loops: the window may be gone when they return.
    const QPointer<QWidget> owner(window);
    const QPointer<QPushButton> button(connectButton);
    const QString address = addressField->text();
    logDebug(("Save network IP. IP:" + address).toUtf8().constData());
    // Saved before the attempt, so the address is kept even when the board does not answer.
    m_Settings->setValue(QStringLiteral("NetworkConfig/IP"), address);

    // The waits below block the GUI thread. Processing events once lets the disabled button be
    // painted, and disabling it first keeps a click handled in that moment from entering this
    // method again.
    button->setEnabled(false);
    QCoreApplication::processEvents();

    auto report = [this, form](const QString &line) {
        if (form == ConnectForm::PlatformWindow)
            OutputDebugInfo(line);
        else
            qDebug().noquote() << line;
    };

    bool justConnected = false;
    QString connectedAddress;
    const QHostAddress host(address);
    const QString canonical = host.toString();
    // A text that is no numeric address has an empty canonical form and never reaches
    // connectToHost. A connected socket still goes to the second branch, so the button can
    // disconnect whatever the field holds; an unconnected one just gets its button enabled again.
    if (!canonical.isEmpty() && m_Socket->state() == QAbstractSocket::UnconnectedState) {
        resetReceive();
        m_Socket->connectToHost(host, boardPortFromText(portText), QIODevice::ReadWrite);
        if (m_Socket->waitForConnected(m_LinkTimes.connectWaitMs)) {
            report(QStringLiteral("Connected!"));
            ui.actionState->setIcon(m_ConnectedIcon);
            if (button)
                button->setText(QStringLiteral("Disconnect"));
            if (form == ConnectForm::NetworkDialog)
                setWindowTitle(m_TitleBase + QStringLiteral(" dev[") + canonical + QLatin1Char(']'));
            // If the window is already gone, owner is null and the box is shown without a parent
            // window.
            prompts::information(owner, QStringLiteral("Info"), QStringLiteral("Connected."));
            justConnected = true;
            connectedAddress = canonical;
        } else {
            // Returns the socket to the unconnected state at once; left connecting, it would match
            // neither branch at the next click.
            m_Socket->abort();
            report(QStringLiteral("Connect timeout!"));
            ui.actionState->setIcon(m_DisconnectedIcon);
            prompts::warning(owner, QStringLiteral("Warning"), QStringLiteral("Connect timeout."));
        }
    } else if (m_Socket->state() == QAbstractSocket::ConnectedState) {
        if (disconnectAndWait(m_Socket, m_LinkTimes.connectWaitMs)) {
            ui.actionState->setIcon(m_DisconnectedIcon);
            if (button)
                button->setText(QStringLiteral("Connect"));
        } else {
            ui.actionState->setIcon(m_ConnectedIcon);
            qDebug() << "disConnect timeout!";
            prompts::warning(owner, QStringLiteral("Warning"), QStringLiteral("Disconnect timeout."));
        }
    }

    // Runs after the message box has been closed and while the button is still disabled. The
    // address is handed over in canonical form, and the network dialog skips this step.
    if (justConnected && form == ConnectForm::PlatformWindow)
        applyAfterConnect(connectedAddress);
    if (button)
        button->setEnabled(true);
    return justConnected;
}

void IqStudio::onConnectClicked()
{
    if (!m_FirstRunWidget)
        return;
    Ui::FirstRunWidget &form = m_FirstRunWidget->ui;
    ToggleBoardConnection(m_FirstRunWidget, form.IPAddrLE, form.connectToDeviceBtn,
                          m_Settings->value(QStringLiteral("NetworkConfig/PORT")).toString(),
                          ConnectForm::PlatformWindow);
}

void IqStudio::slotTcpConnected()
{
    qDebug() << "TcpConnected";
    ui.actionState->setIcon(m_ConnectedIcon);
}

void IqStudio::slotTcpDisConnected()
{
    qDebug() << "ToolServer disconnected.";
    // A partly received frame cannot be completed once the link is gone. The interruption request
    // below only sets a flag that the worker has to poll; this slot does not wait for the thread
    // to end.
    resetReceive();
    // The read/write-all worker is asked to stop.
    if (auto *thread = qobject_cast<QThread *>(m_ProgressThread); thread && thread->isRunning())
        thread->requestInterruption();
    prompts::notice(this, QStringLiteral("Warning"), QStringLiteral("Network disconnected."));
    ui.actionState->setIcon(m_DisconnectedIcon);
}

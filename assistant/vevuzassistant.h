#pragma once

#include "assistantexchange.h"
#include "assistantpaths.h"
#include "ui_vevuzassistant.h"

#include <QString>
#include <QWidget>

class IQGroupFilter;
class MainWindowServices;
class QPushButton;
class QTcpSocket;

// The panel of the main window's right dock: each Read opens its own short-lived
// connection to the board, requests JSON subtrees, writes the answers into the loaded
// document and shows values of it. Everything runs blocking in the GUI thread. The
// main window is not owned and outlives the panel.
class VevuzAssistant : public QWidget
{
    Q_OBJECT
public:
    explicit VevuzAssistant(MainWindowServices *mainWindow);
    ~VevuzAssistant() override;

    // Reads the path table from "./config/VevuzAssistant.ini".
    void loadConfig();
    // One exchange on a connected socket: true when it completed, whatever it showed.
    bool queryPath(QTcpSocket *socket, const QString &path);

    Ui::VevuzAssistant form;
    AssistantTimings timings;

    AssistantPathTable m_paths;
    MainWindowServices *m_mainWindow = nullptr;
    int m_workMode = -1;
    int m_versionIndex = -1;

public slots:
    void slotbtnAELinearReadonclicked();
    void slotbtnAEHdrRead_onclicked();
    void slotbtnAWBRead_onclicked();
    void slotbtnSystemRead_onclicked();

private:
    // Connects, runs requests on the connection, closes; the box when no connection.
    template <typename Requests>
    void runRead(QPushButton *button, Requests requests);
    void pause();
    // Applies a decoded answer for path A; the exchange's result.
    bool applyAnswer(const QString &payload, const QString &path);
    bool applyWorkMode(IQGroupFilter *document);
    void showAe(IQGroupFilter *document);
    void showAwbGains(IQGroupFilter *document);
    QString illuminantOf(IQGroupFilter *document, const QString &prefix, const QString &table,
                         const QString &gainMember, double rg, double bg);
    void setField(const QString &objectName, const QString &text);
};

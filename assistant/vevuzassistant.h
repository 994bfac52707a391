#pragma once

#include <QWidget>

class IqStudio;

// The vevuz-assistant panel of the main window's right dock. Keeps the main window
// for its whole life. This stand-in shows a note only.
class VevuzAssistant : public QWidget
{
    Q_OBJECT
public:
    explicit VevuzAssistant(IqStudio *mainWindow);

private:
    IqStudio *m_MainWindow = nullptr;
};

#include "vevuzassistant.h"

#include <QLabel>
#include <QVBoxLayout>

VevuzAssistant::VevuzAssistant(IqStudio *mainWindow) : QWidget(nullptr), m_MainWindow(mainWindow)
{
    auto *layout = new QVBoxLayout(this);
    auto *note = new QLabel(QStringLiteral("Vevuz assistant is not built yet."), this);
    note->setObjectName(QStringLiteral("notBuiltLabel"));
    note->setAlignment(Qt::AlignCenter);
    note->setWordWrap(true);
    layout->addWidget(note);
}

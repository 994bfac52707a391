#pragma once
// The assistant panel on the services double, in a temporary working folder with its
// ini file, against an in-process fake board on 127.0.0.1.

#include "fakeboard.h"
#include "uigentest_util.h"
#include "vevuzassistant.h"

#include <QByteArray>
#include <QLineEdit>
#include <QTemporaryDir>

#include <memory>

namespace assistanttest {

// tests/data/assistant/<name>
QString dataPath(const QString &name);

// The ini of the test document: version 0 split per frame, version 1 with the
// three-value mean luminance.
QByteArray standardIni();
// The board's live values for the test document.
QByteArray standardBoardModel();

class Panel
{
public:
    // Writes config/VevuzAssistant.ini into a fresh working folder, loads the test
    // document, starts the board and builds the panel with a short connection wait. Reads keep
    // the panel's own answer waits (a second and more), so one that is to succeed does not fail
    // on how fast a loaded machine serves the fake board.
    explicit Panel(const QByteArray &ini = standardIni(), const QByteArray &model = standardBoardModel());
    ~Panel();

    // Short answer and chunk waits, for a read that is to end by one running out.
    void shortWaits();
    static constexpr int kShortAnswerWaitMs = 400;
    static constexpr int kShortChunkWaitMs = 300;

    QString field(const char *objectName) const;
    QLineEdit *edit(const char *objectName) const;
    // Makes the button's tab current and clicks it.
    void read(QPushButton *button);
    // Paths of the read requests the board received, in order.
    QStringList requestedPaths() const;
    // The board saw the Read's connection closed.
    bool connectionClosed() const;

    QTemporaryDir work;
    QString previousDir;
    uigentest::FakeMainWindow fake;
    FakeBoard board;
    std::unique_ptr<VevuzAssistant> panel;
};

} // namespace assistanttest

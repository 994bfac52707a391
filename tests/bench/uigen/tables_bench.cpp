// Table editor timings for uigen_bench tables [runs]:
//   table:   one 17 x 17 f32 in-place table built into a cell (budget 15 ms)
//   page40:  a module of 40 such tables from GenerateGroupUI to the lock free (budget 600 ms)
//   paste:   289 cell edits (a full paste) with Auto Write on, to the last packet
//            received by the fake board on loopback (budget 2000 ms)
//   window:  a 17 x 17 table-edit window opened from its row's button (budget 30 ms)
#include "cells/cells.h"
#include "fakeboard.h"
#include "iqgroupfilter.h"
#include "tables/tableeditwindow.h"
#include "uigentest_util.h"
#include "windowbases.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

// Times four stages of table editing on one synthetic module: building a table, generating the
// whole page, editing all cells of a table with Auto Write on, and opening an edit window. The
// module is written to temporary files and loaded into a fake main window, which is connected to a
// fake board that counts the packets. Each run goes through the stages in a fixed order, because
// the edits need the table that the page generation has just put on screen. One timer is restarted
// for each stage, and the four sample lists are reported after the last run.
void reportTiming(const char *name, std::vector<double> ms, double budget);

namespace {

void writeTablesModule(const QString &uiPath, const QString &iqPath, int count)
{
    QString values = QStringLiteral("[");
    // 289 is 17 x 17, stored flat. The modulo makes every row the same ramp from 0 to 4 in steps
    // of 0.25, for example entry 18 is row 1, column 1 and holds 0.25.
    for (int k = 0; k < 289; ++k)
        values += (k ? QStringLiteral(",") : QString()) + QString::number(k % 17 * 0.25);
    values += QStringLiteral("]");
    QString ui = QStringLiteral("{\"main_scene\":[{\"name\":\"n\",\"sub_scene\":[{\"name\":\"s\",\"scene_isp21\":{"
                                "\"@bench\":\"type='struct', alias='Bench'\",\"bench\":{");
    QString iq = QStringLiteral("{\"main_scene\":[{\"name\":\"n\",\"sub_scene\":[{\"name\":\"s\",\"scene_isp21\":{"
                                "\"bench\":{");
    for (int i = 0; i < count; ++i) {
        const QString name = QStringLiteral("t%1").arg(i);
        ui += (i ? QStringLiteral(",") : QString())
              + QStringLiteral("\"@%1\":\"type='f32', alias='T%2', size='[17 17]', range='[-100 100]', digit='3'\","
                               "\"%1\":%3")
                    .arg(name)
                    .arg(i)
                    .arg(values);
        iq += (i ? QStringLiteral(",") : QString()) + QStringLiteral("\"%1\":%2").arg(name, values);
    }
    ui += QStringLiteral("}}}]}]}");
    iq += QStringLiteral("}}}]}]}");
    // The files are closed when these objects go out of scope, so the caller can load complete
    // texts as soon as the function returns.
    QFile u(uiPath), q(iqPath);
    if (u.open(QIODevice::WriteOnly))
        u.write(ui.toUtf8());
    if (q.open(QIODevice::WriteOnly))
        q.write(iq.toUtf8());
}

// Finds a table through its row: the line edit's object name is the alias, and the table is
// searched for under that line edit's parent. Returns null if either is absent.
QTableWidget *tableLabelled(QWidget *area, const QString &alias)
{
    auto *label = area->findChild<QLineEdit *>(alias);
    return label ? label->parentWidget()->findChild<QTableWidget *>() : nullptr;
}

} // namespace

// Needs at least one run, since the report indexes the samples. An early return prints a reason
// and drops the samples gathered so far.
void timeTables(int runs)
{
    // Declared first so that it is destroyed last: the folder and its files outlast the window,
    // board and generator.
    QTemporaryDir dir;
    const QString ui = dir.filePath("tables_ui.json"), iq = dir.filePath("tables_iq.json");
    writeTablesModule(ui, iq, 40);
    uigentest::FakeMainWindow fake;
    if (!fake.load(ui, iq)) {
        std::printf("tables: the synthetic module did not load\n");
        return;
    }
    FakeBoard board;
    // The board gets its model from the loaded document, so this has to follow the load.
    board.setModelJson(uigentest::boardModelOf(fake.iqDocument()));
    if (!board.start() || !fake.connectBoard(board.port())) {
        std::printf("tables: no fake board\n");
        return;
    }
    UIGenerator generator(&fake);
    generator.pageLayout = fake.pageLayout;
    std::vector<double> table, page, paste, window;
    for (int r = 0; r < runs; ++r) {
        DataCell *cell = generator.CreateDataCell(&generator, QStringLiteral("/bench"), QStringLiteral("Bench"), -1, 0);
        QElapsedTimer t;
        t.start();
        generator.AppendDataTableWidget(cell, -1, QStringLiteral("/bench/t0"));
        table.push_back(t.nsecsElapsed() / 1e6);
        delete cell;

        bool finished = false;
        // Connected before generation starts, so the signal cannot be missed. The slot holds a
        // reference to this run's local flag, which is why it is disconnected before the run ends.
        auto connection = QObject::connect(&generator, &UIGenerator::generationFinished, [&] { finished = true; });
        t.restart();
        generator.GenerateGroupUI(fake.iqDocument()->FindObject(QStringLiteral("/bench")));
        // Generation finishes through the event loop, so events are pumped here until the flag is
        // set.
        while (!finished)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        page.push_back(t.nsecsElapsed() / 1e6);
        QObject::disconnect(connection);

        QTableWidget *pasted = tableLabelled(fake.parameterArea, QStringLiteral("T1"));
        if (!pasted) {
            std::printf("tables: no table on the page\n");
            return;
        }
        fake.setAutoWrite(true);
        // The board's packet count is cumulative, so the wait below aims at this count plus one
        // packet for each of the 289 cells.
        const int before = board.packets().size();
        t.restart();
        // The run number shifts the values, so each cell gets a new one every time: the first cell
        // is 0.125 in run 0 and 0.625 in run 1. The added 0.125 also keeps them off the loaded
        // multiples of 0.25, and the largest, 24.625, stays within the range of 100.
        for (int row = 0; row < 17; ++row)
            for (int column = 0; column < 17; ++column)
                pasted->item(row, column)->setText(QString::number((row * 17 + column + r) % 50 * 0.5 + 0.125));
        board.waitForPackets(before + 289, 20000);
        paste.push_back(t.nsecsElapsed() / 1e6);
        // Auto Write is on for the paste alone; the window stage and the next run's builds are
        // timed with it off.
        fake.setAutoWrite(false);

        DataWin *sub = generator.CreateDataWin(&generator, QStringLiteral("/bench"), QStringLiteral("Bench"));
        generator.AppendDataTableEditDouble(sub, -1, QStringLiteral("/bench/t2"), QStringLiteral("T2"),
                                            QStringLiteral("show data"), 0, 17, 17, {}, -100, 100, 3);
        // The button is reached through the row's line edit, as in tableLabelled. This lookup and
        // the window around it are left out of the timing, which covers the click alone.
        QPushButton *show = sub->groupBox->findChild<QLineEdit *>(QStringLiteral("T2"))->parentWidget()
                                ->findChild<QPushButton *>(QStringLiteral("pushButton"));
        t.restart();
        show->click();
        window.push_back(t.nsecsElapsed() / 1e6);
        // The edit window is closed before the window that opened it, and the event pass
        // afterwards handles what both closes have posted before the next run.
        if (TableEditWindow *opened = TableEditWindow::openedFor(&generator, QStringLiteral("/bench/t2")))
            opened->window()->close();
        sub->subWindow->close();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    reportTiming("table", table, 15);
    reportTiming("page40", page, 600);
    reportTiming("paste", paste, 2000);
    reportTiming("window", window, 30);
}

// Array table timings for uigen_bench arraytable [runs]:
//   build: a group of 10 members x 256 entries built into a cell by the
//          array-table slot (budget 20 ms)
#include "cells/cells.h"
#include "iqgroupfilter.h"
#include "uigentest_util.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <vector>

// Writes a synthetic module to two temporary JSON files, loads it through a fake main window and
// times how long one group of array members takes to be built into a cell. The UI text carries the
// attributes and the IQ text the values to load; both use the same names and nesting, so one path
// finds the group. Samples are gathered in milliseconds and handed to reportTiming, which sorts
// its own copy and prints median, minimum and maximum.
void reportTiming(const char *name, std::vector<double> ms, double budget);

namespace {

constexpr int kMembers = 10;
constexpr int kEntries = 256;

void writeArrayTableModule(const QString &uiPath, const QString &iqPath)
{
    QString values = QStringLiteral("[");
    // The ramp rises by 16: entry 1 is 16 and entry 255 is 4080, inside the range of 0 to 4095
    // declared for each member. The modulo would wrap it to 0 from entry 256 on.
    for (int k = 0; k < kEntries; ++k)
        values += (k ? QStringLiteral(",") : QString()) + QString::number(k * 16 % 4096);
    values += QStringLiteral("]");
    QString ui = QStringLiteral("{\"main_scene\":[{\"name\":\"n\",\"sub_scene\":[{\"name\":\"s\",\"scene_isp21\":{"
                                "\"@bench\":\"type='struct', alias='Bench'\",\"bench\":{"
                                "\"@at\":\"type='struct', alias='AT', ui_module='array_table_ui'\",\"at\":{");
    QString iq = QStringLiteral("{\"main_scene\":[{\"name\":\"n\",\"sub_scene\":[{\"name\":\"s\",\"scene_isp21\":{"
                                "\"bench\":{\"at\":{");
    for (int i = 0; i < kMembers; ++i) {
        const QString name = QStringLiteral("m%1").arg(i);
        const QString dynamic = i == kMembers - 1 ? QStringLiteral(", dynamic='1'") : QString();
        ui += (i ? QStringLiteral(",") : QString())
              + QStringLiteral("\"@%1\":\"type='u16', alias='M%2', size='[1 %3]', range='[0 4095]', digit='0'%4\","
                               "\"%1\":%5")
                    .arg(name)
                    .arg(i)
                    .arg(kEntries)
                    .arg(dynamic, values);
        iq += (i ? QStringLiteral(",") : QString()) + QStringLiteral("\"%1\":%2").arg(name, values);
    }
    // Closes at, bench, scene_isp21 and the sub-scene object, then the two scene arrays with their
    // enclosing objects. Another nesting level needs one more brace in both texts.
    ui += QStringLiteral("}}}}]}]}");
    iq += QStringLiteral("}}}}]}]}");
    QFile u(uiPath), q(iqPath);
    if (u.open(QIODevice::WriteOnly))
        u.write(ui.toUtf8());
    if (q.open(QIODevice::WriteOnly))
        q.write(iq.toUtf8());
}

} // namespace

// Needs at least one run, because the report reads the middle, first and last sample.
void timeArrayTable(int runs)
{
    QTemporaryDir dir;
    const QString ui = dir.filePath("at_ui.json"), iq = dir.filePath("at_iq.json");
    writeArrayTableModule(ui, iq);
    uigentest::FakeMainWindow fake;
    if (!fake.load(ui, iq)) {
        std::printf("arraytable: the synthetic module did not load\n");
        return;
    }
    const QString path = QStringLiteral("/bench/at");
    auto *group = qobject_cast<IQGroup *>(fake.iqDocument()->GetObject(path));
    if (!group) {
        std::printf("arraytable: no group at %s\n", qPrintable(path));
        return;
    }
    UIGenerator generator(&fake);
    generator.pageLayout = fake.pageLayout;
    std::vector<double> build;
    for (int r = 0; r < runs; ++r) {
        // The empty cell is made before the timer starts and deleted after the sample is taken, so
        // neither counts and cells do not pile up between runs.
        DataCell *cell = generator.CreateDataCell(&generator, QStringLiteral("/bench"), QStringLiteral("Bench"), -1, 0);
        QElapsedTimer t;
        t.start();
        generator.AppendDataForUIArrayTable(cell, -1, path, QStringLiteral("AT"), group, false);
        build.push_back(t.nsecsElapsed() / 1e6);
        delete cell;
    }
    reportTiming("build", build, 20);
}

// Smoke test of uigen_trial: its flow lines equal the layout made in-process,
// its page JSON the page generated in-process.
#include "cells/cells.h"
#include "flowlayout.h"
#include "iqobject.h"
#include "uigentest_util.h"

#include "iqtest_util.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <QProcess>
#include <QSignalSpy>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

QStringList runTrial(const QStringList &arguments, int *exitCode = nullptr)
{
    QProcess process;
    process.start(QStringLiteral(UIGEN_TRIAL_BIN), arguments);
    EXPECT_TRUE(process.waitForFinished(60000));
    if (exitCode)
        *exitCode = process.exitCode();
    return QString::fromUtf8(process.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

QStringList inProcess(int columns, int width, int margin, int gap, const QVector<int> &heights)
{
    QWidget page;
    auto *layout = new FlowLayout(&page, margin, gap, gap);
    QList<QWidget *> boxes;
    for (int h : heights) {
        auto *box = new QWidget(&page);
        box->setFixedHeight(h);
        box->show();
        layout->addWidget(box);
        boxes.append(box);
    }
    QSignalSpy spy(layout, &FlowLayout::signalupdateScrollAreaSize);
    layout->changelayout(QRect(0, 0, width, 0), columns - 1);
    QStringList lines;
    for (int i = 0; i < boxes.size(); ++i) {
        const QRect g = boxes[i]->geometry();
        lines << QStringLiteral("item %1 %2 %3 %4 %5").arg(i).arg(g.x()).arg(g.y()).arg(g.width()).arg(g.height());
    }
    lines << QStringLiteral("scroll %1 %2").arg(spy.at(0).at(0).toInt()).arg(spy.at(0).at(1).toInt());
    return lines;
}

} // namespace

TEST(UigenTrial, FlowPrintsTheInProcessLayout)
{
    const struct
    {
        int columns, width, margin, gap;
        QVector<int> heights;
    } rows[] = {
        {1, 400, 0, 6, {50, 30, 20}},
        {2, 800, 9, 6, {100, 200, 300, 400}},
        {3, 500, 9, 6, {100, 200, 300, 400, 500, 600, 700}},
        {3, 1200, 0, 0, {150, 100, 100, 100}},
        {2, 300, 4, 3, {}},
    };
    for (const auto &row : rows) {
        QStringList arguments{"flow", "--columns", QString::number(row.columns), "--width", QString::number(row.width),
                              "--margin", QString::number(row.margin), "--gap", QString::number(row.gap)};
        for (int h : row.heights)
            arguments << QString::number(h);
        SCOPED_TRACE(arguments.join(' ').toStdString());
        int exitCode = -1;
        EXPECT_EQ(runTrial(arguments, &exitCode), inProcess(row.columns, row.width, row.margin, row.gap, row.heights));
        EXPECT_EQ(exitCode, 0);
    }
}

TEST(UigenTrial, FlowRefusesBadArguments)
{
    const QStringList rows[] = {
        {"flow", "--columns", "4", "--width", "100"},
        {"flow", "--columns", "2"},
        {"flow", "--columns", "2", "--width", "100", "-5"},
        {"flow", "--columns", "2", "--width"},
        {"nothing"},
    };
    for (const QStringList &arguments : rows) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        int exitCode = 0;
        EXPECT_TRUE(runTrial(arguments, &exitCode).isEmpty());
        EXPECT_EQ(exitCode, 2);
    }
}

namespace {

// Per cell "kind tag": then the widget tags its requests named, in order.
QStringList inProcessPage(const QString &ui, const QString &iq, const QString &module)
{
    iqtest::WorkDir dir;
    uigentest::FakeMainWindow fake;
    EXPECT_TRUE(fake.load(ui, iq));
    UIGenerator generator(&fake);
    generator.pageLayout = fake.pageLayout;
    uigentest::SignalRecorder recorder(&generator);
    bool finished = false;
    QObject::connect(&generator, &UIGenerator::generationFinished, [&] { finished = true; });
    generator.GenerateGroupUI(fake.iqDocument()->FindObject(module));
    EXPECT_TRUE(uigentest::pumpUntil([&] { return finished; }));
    QStringList out;
    for (int i = 0; i < fake.pageLayout->count(); ++i) {
        GeneratedCell *cell = GeneratedCell::ofGroupBox(fake.pageLayout->itemAt(i)->widget());
        const char *kind = qobject_cast<DataCellOneCombo *>(cell)   ? "CellOneCombo"
                           : qobject_cast<DataCellTwoCombo *>(cell) ? "CellTwoCombo"
                                                                    : "Cell";
        QStringList requests;
        for (const uigentest::SignalRecorder::Emission &e : recorder.emissions())
            if (e.types.value(0) == "QWidget*" && e.args.value(0).value<void *>() == cell)
                requests << (e.args.size() > 2 ? e.args[2].toString() : e.signal.mid(QStringLiteral("Signal").size()));
        out << QStringLiteral("%1 %2: %3").arg(kind, cell->widgetTag, requests.join(' '));
    }
    return out;
}

} // namespace

TEST(UigenTrial, PagePrintsTheInProcessPage)
{
    const QString ui = uigentest::dataPath("walk_ui.json");
    const QString iq = uigentest::dataPath("walk_iq.json");
    QProcess process;
    process.start(QStringLiteral(UIGEN_TRIAL_BIN), {"page", "--ui", ui, "--iq", iq, "--module", "/mod"});
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 0);
    const QJsonDocument document = QJsonDocument::fromJson(process.readAllStandardOutput());
    const QJsonArray cells = document.object().value("cells").toArray();
    QStringList printed;
    for (const QJsonValue &value : cells) {
        const QJsonObject cell = value.toObject();
        EXPECT_TRUE(cell.value("visible").toBool());
        QStringList requests;
        for (const QJsonValue &request : cell.value("requests").toArray()) {
            const QJsonArray args = request.toObject().value("args").toArray();
            requests << (args.size() > 1 ? args[1].toVariant().toString()
                                         : request.toObject().value("slot").toString());
        }
        printed << QStringLiteral("%1 %2: %3")
                       .arg(cell.value("kind").toString(), cell.value("tag").toString(), requests.join(' '));
        if (cell.value("tag").toString() == "/mod/one") {
            EXPECT_EQ(cell.value("combo1").toArray(), QJsonArray({"100", "3000000000", "300"}));
            EXPECT_EQ(cell.value("pages").toInt(), 3);
            EXPECT_EQ(cell.value("current1").toInt(), 0);
        }
        if (cell.value("tag").toString() == "/mod/two") {
            EXPECT_EQ(cell.value("combo1").toArray(), QJsonArray({"Day", "Night"}));
            EXPECT_EQ(cell.value("combo2").toArray(), QJsonArray({"100", "200"}));
            EXPECT_EQ(cell.value("pages").toInt(), 6);
            EXPECT_EQ(cell.value("title").toString(), "Two");
        }
    }
    ASSERT_EQ(cells.size(), 8);
    EXPECT_EQ(printed.join('\n').toStdString(), inProcessPage(ui, iq, "/mod").join('\n').toStdString());

    // Bad input: a missing module is an error on stderr, nothing on stdout.
    int exitCode = 0;
    EXPECT_TRUE(runTrial({"page", "--ui", ui, "--iq", iq, "--module", "/nothing"}, &exitCode).isEmpty());
    EXPECT_EQ(exitCode, 1);
    EXPECT_TRUE(runTrial({"page", "--ui", ui, "--module", "/mod"}, &exitCode).isEmpty());
    EXPECT_EQ(exitCode, 2);
}

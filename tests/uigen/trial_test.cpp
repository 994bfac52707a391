// Smoke test of uigen_trial: its flow lines equal the layout made in-process.
#include "flowlayout.h"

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

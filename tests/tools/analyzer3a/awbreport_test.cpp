// The AWB report expander and its renders, without a document.
#include "awbreport.h"

#include <gtest/gtest.h>

#include <QMap>

namespace {

struct Config
{
    QMap<QString, AwbTokenGroup> groups;
    QMap<QString, QString> files;
    AwbReport::TokenGroups tokenGroups() const
    {
        return [this](const QString &token) { return groups.value(token); };
    }
    AwbReport::FileReader reader() const
    {
        return [this](const QString &file) { return files.value(file); };
    }
};

AwbTokenGroup slot(const char *path)
{
    AwbTokenGroup g;
    g.path = QLatin1String(path);
    return g;
}

AwbTokenGroup block(const char *file, const char *structPath, int maxNum)
{
    AwbTokenGroup g;
    g.textModule = QLatin1String(file);
    g.structPath = QLatin1String(structPath);
    g.maxNum = maxNum;
    return g;
}

QStringList paths(const QList<AwbParamSlot *> &slots)
{
    QStringList out;
    for (const AwbParamSlot *s : slots)
        out << s->path;
    return out;
}

QString render(AwbReport &report, const QString &base)
{
    QString text = base;
    for (const AwbReportEdit &e : report.renderEdits())
        text.replace(e.start, e.length, e.text);
    return text;
}

TEST(AwbReportExpansion, TemplateWithoutTokensStaysAndNothingRefreshes)
{
    Config c;
    AwbReport report;
    report.build(QStringLiteral("plain # text P1"), c.tokenGroups(), c.reader());
    EXPECT_EQ(report.baseText(), QStringLiteral("plain # text P1"));
    EXPECT_TRUE(report.renderOrder().isEmpty());
}

TEST(AwbReportExpansion, ValueSlotsBlocksSubBlocksAndIndexSlots)
{
    Config c;
    c.groups["#P0"] = slot("/top/value");
    c.groups["#B1"] = block("light.txt", "/lights", 3);
    c.groups["#B1P0"] = slot("/lights/*");
    c.groups["#B1P1"] = slot("/lights/*/name");
    c.groups["#B1S0"] = block("gain.txt", "/lights/*/gains", 2);
    c.groups["#B1S0P0"] = slot("/lights/*/gains/#");
    c.groups["#B1S0P1"] = slot("/lights/*/gains/#/v");
    c.files["light.txt"] = "L#B1P0=#B1P1(#B1S0)";
    c.files["gain.txt"] = "g#B1S0P0:#B1S0P1";
    AwbReport report;
    report.build(QStringLiteral("A #P0\n#B1\nend"), c.tokenGroups(), c.reader());
    // The last repetition is not followed by a line break.
    EXPECT_EQ(report.baseText(), QStringLiteral("A \nL=(g:\ng:)\nL=(g:\ng:)\nL=(g:\ng:)\nend"));
    const AwbBlockTemplate &b = report.m_awbBlocks.value(QStringLiteral("#B1"));
    ASSERT_EQ(b.instances.size(), 3);
    EXPECT_EQ(paths(b.instances[2]->params), (QStringList{"/lights/*", "/lights/2/name"}));
    EXPECT_EQ(b.instances[2]->params[0]->text, QStringLiteral("2"));
    EXPECT_TRUE(b.instances[2]->params[0]->isIndex);
    ASSERT_EQ(b.instances[1]->subBlocks.size(), 1);
    const AwbBlockTemplate &sub = b.instances[1]->subBlocks.first();
    EXPECT_EQ(sub.structPath, QStringLiteral("/lights/1/gains"));
    ASSERT_EQ(sub.instances.size(), 2);
    EXPECT_EQ(paths(sub.instances[1]->params), (QStringList{"/lights/*/gains/#", "/lights/1/gains/1/v"}));
    EXPECT_EQ(sub.instances[1]->params[0]->text, QStringLiteral("1"));
}

TEST(AwbReportRefresh, MaxNumOverAShorterListRefreshesOnlyItsItems)
{
    Config c;
    c.groups["#B0"] = block("m.txt", "/list", 4);
    c.groups["#B0P0"] = slot("/list/*");
    c.groups["#B0P1"] = slot("/list/*/v");
    c.files["m.txt"] = "#B0P0:#B0P1";
    AwbReport report;
    report.build(QStringLiteral("#B0"), c.tokenGroups(), c.reader());
    report.updateTexts([](const QString &path) { return QStringLiteral("<%1>").arg(path); },
                       [](const QString &) { return 2; });
    const QString shown = render(report, report.baseText());
    EXPECT_EQ(shown, QStringLiteral("0:</list/0/v>\n1:</list/1/v>\n2:\n3:"));
    // No struct list: the block is not refreshed.
    AwbReport other;
    other.build(QStringLiteral("#B0"), c.tokenGroups(), c.reader());
    other.updateTexts([](const QString &) { return QStringLiteral("x"); }, [](const QString &) { return -1; });
    EXPECT_EQ(render(other, other.baseText()), QStringLiteral("0:\n1:\n2:\n3:"));
}

TEST(AwbReportRender, RendersReplaceTheirTextsAndSlotsAtOnePlaceKeepTheirOrder)
{
    Config c;
    c.groups["#P0"] = slot("/a");
    c.groups["#P1"] = slot("/b");
    AwbReport report;
    report.build(QStringLiteral("[#P0#P1] x #P0"), c.tokenGroups(), c.reader());
    int cycle = 0;
    auto format = [&cycle](const QString &path) { return path + QString::number(cycle); };
    QString text = report.baseText();
    for (cycle = 0; cycle < 3; ++cycle) {
        report.updateTexts(format, [](const QString &) { return -1; });
        for (const AwbReportEdit &e : report.renderEdits())
            text.replace(e.start, e.length, e.text);
        EXPECT_EQ(text, report.renderedText());
    }
    // Both slots stood at one place: the later rendered one is in front; the second "#P0"
    // replaced the first in the map, which is never rendered.
    EXPECT_EQ(text, QStringLiteral("[/b2] x /a2"));
}

TEST(AwbReportExpansion, RepetitionsAndTextAreHeld)
{
    Config c;
    c.groups["#B0"] = block("m.txt", "/l", 1000000000);
    c.files["m.txt"] = QString(1000, QLatin1Char('x'));
    AwbReport report;
    report.build(QStringLiteral("#B0"), c.tokenGroups(), c.reader());
    EXPECT_LE(report.m_awbBlocks.value(QStringLiteral("#B0")).instances.size(), AwbReport::kMaxRepetitions);
    EXPECT_LE(report.baseText().size(), AwbReport::kMaxTextLength + 1001);
}

} // namespace

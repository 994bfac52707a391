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

// Each level reads its module text once and never searches what it inserted: a module text that
// names its own token, or the block around it, keeps that token as text and is reported once.
TEST(AwbReportExpansion, TemplatesThatNameThemselvesExpandOncePerLevel)
{
    Config c;
    c.groups["#B1"] = block("light.txt", "/lights", 2);
    c.groups["#B1P0"] = slot("/lights/*");
    c.groups["#B1S0"] = block("gain.txt", "/lights/*/gains", 2);
    c.groups["#B1S0P0"] = slot("/lights/*/gains/#/v");
    c.groups["#B2"] = block("again.txt", "/l", 3);
    c.groups["#B3"] = block("outer.txt", "/o", 1);
    c.groups["#B3S0"] = block("back.txt", "/o/*/s", 2);
    c.files["light.txt"] = "L#B1P0(#B1S0)";
    c.files["gain.txt"] = "g#B1S0P0[#B1S0]";
    c.files["again.txt"] = "a#B2";
    c.files["outer.txt"] = "<#B3S0>";
    c.files["back.txt"] = "b#B3";
    AwbReport report;
    report.build(QStringLiteral("#B1|#B2|#B3"), c.tokenGroups(), c.reader());
    EXPECT_EQ(report.baseText(),
              QStringLiteral("L(g[#B1S0]\ng[#B1S0])\nL(g[#B1S0]\ng[#B1S0])|a#B2\na#B2\na#B2|<b#B3\nb#B3>"));
    EXPECT_EQ(report.problems(),
              (QStringList{"AWB report: the module text of #B1S0 names #B1S0 itself; it is expanded once",
                           "AWB report: the module text of #B2 names #B2 itself; it is expanded once",
                           "AWB report: the module text of #B3S0 names #B3, which holds it; it is expanded once"}));
    // Slots still land where their tokens stood.
    const AwbBlockTemplate &b = report.m_awbBlocks.value(QStringLiteral("#B1"));
    ASSERT_EQ(b.instances.size(), 2);
    EXPECT_EQ(paths(b.instances[1]->subBlocks.first().instances[1]->params), QStringList{"/lights/1/gains/1/v"});
    report.updateTexts([](const QString &path) { return path; }, [](const QString &) { return 2; });
    EXPECT_EQ(render(report, report.baseText()).section(QLatin1Char('\n'), 0, 0).toStdString(),
              "L0(g/lights/0/gains/0/v[#B1S0]");
    // A second build starts without the first one's messages.
    report.build(QStringLiteral("plain"), c.tokenGroups(), c.reader());
    EXPECT_TRUE(report.problems().isEmpty());
}

TEST(AwbReportExpansion, InsertedTextIsNeverSearchedAgain)
{
    Config c;
    c.groups["#B0"] = block("a.txt", "/a", 2);
    c.groups["#B0S0"] = block("b.txt", "/a/*/b", 2);
    c.groups["#B0P0"] = slot("/a/*/v");
    c.groups["#P1"] = slot("/top");
    c.files["a.txt"] = "v#B0P0 #P1 #B0S0";
    c.files["b.txt"] = "#B0S0 #B0P0";
    AwbReport report;
    // The sub-block's token also stands in the main template, after the block: it is the main
    // template's own text there (its "#B0" a block), not a place the block's search reaches.
    report.build(QStringLiteral("#B0;#B0S0"), c.tokenGroups(), c.reader());
    const QString repetition = QStringLiteral("v #P1 #B0S0 #B0P0\n#B0S0 #B0P0");
    EXPECT_EQ(report.baseText(), repetition + "\n" + repetition + ";" + repetition + "\n" + repetition + "S0");
    // The second "#B0" replaced the first in the map: its two repetitions' slots are rendered.
    EXPECT_EQ(report.renderOrder().size(), 2);
    EXPECT_TRUE(report.m_awbParamSlots.isEmpty());
    EXPECT_EQ(report.problems(),
              QStringList{"AWB report: the module text of #B0S0 names #B0S0 itself; it is expanded once"});
}

TEST(AwbReportExpansion, EveryTokenGroupAndModuleFileIsReadOnce)
{
    Config c;
    c.groups["#B0"] = block("a.txt", "/a", 50);
    c.groups["#B0S0"] = block("b.txt", "/a/*/b", 50);
    c.groups["#B0S0P0"] = slot("/a/*/b/#");
    c.files["a.txt"] = "(#B0S0)";
    c.files["b.txt"] = "#B0S0P0";
    QMap<QString, int> groupReads, fileReads;
    AwbReport report;
    report.build(
        QStringLiteral("#B0"),
        [&](const QString &token) {
            ++groupReads[token];
            return c.groups.value(token);
        },
        [&](const QString &file) {
            ++fileReads[file];
            return c.files.value(file);
        });
    EXPECT_EQ(report.renderOrder().size(), 2500);
    EXPECT_EQ(groupReads, (QMap<QString, int>{{"#B0", 1}, {"#B0S0", 1}, {"#B0S0P0", 1}}));
    // The block's text once per token pattern it is searched for: its own and the sub-block's.
    EXPECT_EQ(fileReads, (QMap<QString, int>{{"a.txt", 1}, {"b.txt", 1}}));
}

} // namespace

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
    // The sub-block's token also stands in the main template, after the block: the block's first
    // repetition takes it there. No text a repetition inserted is searched again: not the main
    // template's "#P1" in the block's text, nor the block's tokens in the sub-block's text, by the
    // second repetition or the main template's pass.
    report.build(QStringLiteral("#B0;#B0S0"), c.tokenGroups(), c.reader());
    const QString sub = QStringLiteral("#B0S0 #B0P0\n#B0S0 #B0P0");
    const QString repetition = "v #P1 " + sub;
    EXPECT_EQ(report.baseText(), repetition + "\n" + repetition + ";" + sub);
    ASSERT_EQ(report.m_awbBlocks.size(), 1);
    const AwbBlockTemplate &b = report.m_awbBlocks.value(QStringLiteral("#B0"));
    ASSERT_EQ(b.instances.size(), 2);
    ASSERT_EQ(b.instances[0]->subBlocks.size(), 2);
    EXPECT_EQ(b.instances[0]->subBlocks[1].structPath, QStringLiteral("/a/0/b"));
    EXPECT_EQ(b.instances[0]->subBlocks[1].instances.size(), 2);
    EXPECT_EQ(b.instances[1]->subBlocks.size(), 1);
    EXPECT_EQ(report.renderOrder().size(), 2);
    EXPECT_TRUE(report.m_awbParamSlots.isEmpty());
    EXPECT_EQ(report.problems(),
              QStringList{"AWB report: the module text of #B0S0 names #B0S0 itself; it is expanded once"});
}

// A repetition searches on from its own text into the main template after it: the block's (and
// its sub-blocks') tokens that stand there belong to the first repetition, and the main
// template's pass keeps its own tokens around them.
TEST(AwbReportExpansion, TheFirstRepetitionTakesItsTokensFromTheTemplateAfterIt)
{
    Config c;
    c.groups["#P0"] = slot("/top");
    c.groups["#B0"] = block("light.txt", "/lights", 3);
    c.groups["#B0P0"] = slot("/lights/*/name");
    c.groups["#B0P1"] = slot("/lights/*/cct");
    c.groups["#B0P2"] = slot("/lights/*");
    c.groups["#B0S0"] = block("gain.txt", "/lights/*/gains", 2);
    c.groups["#B0S0P0"] = slot("/lights/*/gains/#/v");
    c.groups["#B0S0P1"] = slot("/lights/*/gains/#/w");
    c.groups["#B0S1"] = block("pair.txt", "/lights/*/pairs", 2);
    c.groups["#B0S1P0"] = slot("/lights/*/pairs/#");
    c.groups["#B0S1P1"] = slot("/lights/*/pairs/#/n");
    c.files["light.txt"] = "L#B0P0(#B0S0)";
    c.files["gain.txt"] = "g#B0S0P0";
    c.files["pair.txt"] = "p#B0S1P0";
    AwbReport report;
    report.build(QStringLiteral("#B0|cct #B0P1 idx #B0P2 #P0 w #B0S0P1 [#B0S1] n #B0S1P1 #B0P1"), c.tokenGroups(),
                 c.reader());
    // No second "#B0" block and no stray "P1": what follows the block is the first repetition's.
    // "#B0S0P1" went to the first repetition of the sub-block "#B0S0" in the block's text, which
    // searched before the block's repetition went on; the sub-block "#B0S1" expands where it
    // stands and takes "#B0S1P1" after it.
    const QString light = QStringLiteral("L(g\ng)");
    EXPECT_EQ(report.baseText(), light + "\n" + light + "\n" + light + "|cct  idx   w  [p\np] n  ");
    EXPECT_TRUE(report.problems().isEmpty());
    EXPECT_EQ(report.m_awbBlocks.keys(), QStringList{"#B0"});
    EXPECT_EQ(report.m_awbParamSlots.keys(), QStringList{"#P0"});
    const AwbBlockTemplate &b = report.m_awbBlocks.value(QStringLiteral("#B0"));
    ASSERT_EQ(b.instances.size(), 3);
    EXPECT_EQ(paths(b.instances[0]->params),
              (QStringList{"/lights/0/name", "/lights/0/cct", "/lights/*", "/lights/0/cct"}));
    EXPECT_EQ(b.instances[0]->params[2]->text, QStringLiteral("0"));
    EXPECT_EQ(paths(b.instances[1]->params), QStringList{"/lights/1/name"});
    ASSERT_EQ(b.instances[0]->subBlocks.size(), 2);
    const AwbBlockTemplate &gains = b.instances[0]->subBlocks[0];
    ASSERT_EQ(gains.instances.size(), 2);
    EXPECT_EQ(paths(gains.instances[0]->params), (QStringList{"/lights/0/gains/0/v", "/lights/0/gains/0/w"}));
    EXPECT_EQ(paths(gains.instances[1]->params), QStringList{"/lights/0/gains/1/v"});
    const AwbBlockTemplate &pairs = b.instances[0]->subBlocks[1];
    EXPECT_EQ(pairs.structPath, QStringLiteral("/lights/0/pairs"));
    ASSERT_EQ(pairs.instances.size(), 2);
    EXPECT_EQ(paths(pairs.instances[0]->params), (QStringList{"/lights/*/pairs/#", "/lights/0/pairs/0/n"}));
    EXPECT_EQ(paths(pairs.instances[1]->params), QStringList{"/lights/*/pairs/#"});
    ASSERT_EQ(b.instances[1]->subBlocks.size(), 1);
    EXPECT_EQ(b.instances[1]->subBlocks[0].structPath, QStringLiteral("/lights/1/gains"));

    // Every slot stands where its token stood.
    report.updateTexts([](const QString &path) { return "<" + path + ">"; }, [](const QString &) { return 3; });
    const QString lightShown = QStringLiteral("L</lights/%1/name>(g</lights/%1/gains/0/v>\ng</lights/%1/gains/1/v>)");
    const QString shown = render(report, report.baseText());
    EXPECT_EQ(shown, lightShown.arg(0) + "\n" + lightShown.arg(1) + "\n" + lightShown.arg(2)
                         + "|cct </lights/0/cct> idx 0 </top> w </lights/0/gains/0/w> [p0\np1] n "
                           "</lights/0/pairs/0/n> </lights/0/cct>");
    EXPECT_EQ(shown, report.renderedText());
}

// A block's slot token that stands in the main template before the block is the main
// template's own text: the block's search starts behind the block.
TEST(AwbReportExpansion, TokensBeforeTheBlockStayTheMainTemplates)
{
    Config c;
    c.groups["#B0"] = block("m.txt", "/l", 2);
    c.groups["#B0P0"] = slot("/l/*");
    c.files["m.txt"] = "m";
    AwbReport report;
    report.build(QStringLiteral("#B0P0 #B0 #B0P0"), c.tokenGroups(), c.reader());
    // The first "#B0P0" is the block "#B0" with the text "P0" after it, whose first repetition
    // takes the last "#B0P0"; the block named again finds nothing left to take, and replaces the
    // first one in the map.
    EXPECT_EQ(report.baseText(), QStringLiteral("m\nmP0 m\nm "));
    const AwbBlockTemplate &b = report.m_awbBlocks.value(QStringLiteral("#B0"));
    ASSERT_EQ(b.instances.size(), 2);
    EXPECT_TRUE(b.instances[0]->params.isEmpty());
    EXPECT_TRUE(report.renderOrder().isEmpty());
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

// The lab.txt format: the export layout, the round trip, and the import's layouts.
#include "labtext.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Gives 0.5, 1.5, 2.5 and so on, with the separator only between numbers, so a case adds its own
// leading or trailing blanks.
std::string numbers(int count, const char *separator)
{
    std::string text;
    for (int i = 0; i < count; ++i) {
        if (i)
            text += separator;
        text += std::to_string(i) + ".5";
    }
    return text;
}

TEST(LabText, ExportLayoutAndRoundTrip)
{
    // Every third value is an L*, 10 + i; the others follow -20.125 + 0.5 i, which gives -19.625
    // and -19.125 in the first row.
    float lab[72];
    for (int i = 0; i < 72; ++i)
        lab[i] = (i % 3 == 0) ? 10.0f + i : -20.125f + 0.5f * i;
    const std::string text = labtext::format_lab(lab);
    // An export starts with two line breaks and has none at the end. The first row of three
    // follows them, separated by tabs.
    EXPECT_EQ(text.substr(0, 2), "\n\n");
    EXPECT_NE(text.back(), '\n');
    EXPECT_EQ(text.substr(2, text.find('\n', 2) - 2), "10.000\t-19.625\t-19.125");
    float back[72];
    ASSERT_TRUE(labtext::parse_lab(text, back));
    for (int i = 0; i < 72; ++i)
        EXPECT_NEAR(back[i], lab[i], 5e-4) << i;
    // Windows line breaks read the same
    ASSERT_TRUE(labtext::parse_lab(labtext::format_lab(lab, "\r\n"), back));
    EXPECT_NEAR(back[71], lab[71], 5e-4);
}

struct LayoutRow
{
    const char *name;
    std::string text;
    size_t pieces;
    bool accepted;
};

void PrintTo(const LayoutRow &row, std::ostream *os)
{
    *os << row.name;
}

class LabTextLayouts : public testing::TestWithParam<LayoutRow>
{
};

TEST_P(LabTextLayouts, PiecesCounted)
{
    const LayoutRow &row = GetParam();
    EXPECT_EQ(labtext::lab_pieces(row.text).size(), row.pieces) << row.name;
    float lab[72];
    EXPECT_EQ(labtext::parse_lab(row.text, lab), row.accepted) << row.name;
}

// Empty lines add nothing, but a line of blanks counts as one piece. That is why 71 numbers and
// such a line reach 72 and are accepted.
INSTANTIATE_TEST_SUITE_P(
    Import, LabTextLayouts,
    testing::Values(LayoutRow{"one line", numbers(72, " "), 72, true},
                    LayoutRow{"one per line", numbers(72, "\n") + "\n", 72, true},
                    LayoutRow{"tabs and runs", "  \t" + numbers(72, " \t  ") + "\t \n\n", 72, true},
                    LayoutRow{"71 numbers", numbers(71, " "), 71, false},
                    LayoutRow{"73 numbers", numbers(73, " "), 73, false},
                    LayoutRow{"71 and a blank-only line", numbers(71, " ") + "\n   \n", 72, true},
                    LayoutRow{"empty lines skipped", "\n\n" + numbers(72, "\n\n"), 72, true},
                    LayoutRow{"empty text", "", 0, false}));

TEST(LabText, NonNumbersReadAsZero)
{
    // A word that is no number keeps its place as 0, so the numbers after it do not move up.
    std::string text = "x " + numbers(71, " ");
    float lab[72];
    ASSERT_TRUE(labtext::parse_lab(text, lab));
    EXPECT_EQ(lab[0], 0.0f);
    EXPECT_EQ(lab[1], 0.5f);
    // Overflow, nan, infinity and a decimal comma all read as 0, while a leading plus is accepted.
    // Five pieces and 67 numbers make 72.
    text = "1e999 nan -inf 3,5 +2.5 " + numbers(67, " ");
    ASSERT_TRUE(labtext::parse_lab(text, lab));
    EXPECT_EQ(lab[0], 0.0f);
    EXPECT_EQ(lab[1], 0.0f);
    EXPECT_EQ(lab[2], 0.0f);
    EXPECT_EQ(lab[3], 0.0f);
    EXPECT_EQ(lab[4], 2.5f);
    EXPECT_EQ(lab[5], 0.5f);
}

} // namespace

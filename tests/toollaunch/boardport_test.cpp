// The board port rule of the launch records: a port text as decimal 1 to 65535, else 0.
#include "boardport.h"

#include <gtest/gtest.h>

namespace {

TEST(BoardPortTest, PortTextsOutsideOneTo65535AreZero)
{
    struct Row {
        const char *text;
        quint16 port;
    };
    const Row rows[] = {{"6000", 6000}, {"1", 1}, {"65535", 65535}, {"70000", 0}, {"65536", 0},
                        {"0", 0},       {"-1", 0}, {"abc", 0},       {"", 0},      {"0x10", 0}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(boardPortFromText(QString::fromLatin1(row.text)), row.port);
    }
}

} // namespace

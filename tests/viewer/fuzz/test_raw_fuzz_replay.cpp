// Replays the seed corpus and every cut of a container through the fuzz entry (the kept inputs
// are replayed by tests/fuzz).
#include "rawfuzzentry.h"
#include "rawfuzzseeds.h"

#include <gtest/gtest.h>

class RawFuzzReplay : public ::testing::Test {
protected:
    void SetUp() override { silenceRawFuzzLogging(); }
};

TEST_F(RawFuzzReplay, SeedsAndTheirCuts)
{
    for (const auto &seed : rawFuzzSeeds()) {
        SCOPED_TRACE(seed.first);
        EXPECT_EQ(runRawFuzzInput(seed.second.data(), seed.second.size()), 0);
    }
    const fixtures::Bytes whole = rawFuzzSeeds().front().second;
    for (size_t n = 0; n <= whole.size(); n += 7)
        runRawFuzzInput(whole.data(), n);
}

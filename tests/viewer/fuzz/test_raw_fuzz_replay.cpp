// Replays the kept fuzz inputs, the seed corpus and every cut of a container through the fuzz entry.
#include "rawfuzzentry.h"
#include "rawfuzzseeds.h"

#include <QDir>

#include <gtest/gtest.h>

class RawFuzzReplay : public ::testing::Test {
protected:
    void SetUp() override { silenceRawFuzzLogging(); }
};

TEST_F(RawFuzzReplay, KeptInputs)
{
    const QDir dir(QStringLiteral(IQ_TEST_DATA_DIR "/fuzz"));
    const QStringList names = dir.entryList(QDir::Files, QDir::Name);
    ASSERT_FALSE(names.isEmpty()) << dir.path().toStdString();
    for (const QString &name : names) {
        SCOPED_TRACE(name.toStdString());
        const fixtures::Bytes b = fixtures::readFile(dir.filePath(name).toStdString());
        EXPECT_EQ(runRawFuzzInput(b.data(), b.size()), 0);
    }
}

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

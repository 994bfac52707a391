// Result files: created, appended and closed as a stream would be, written whole each time; a
// folder that cannot be written keeps the first error and the text.
#include "calibration/noise/core/resultfile.h"

#include "noisetest_util.h"

#include <gtest/gtest.h>

namespace {

using noisetest::readFile;
using noisetest::TempFolder;

TEST(NoiseResultFiles, CreateAppendAndCloseLeaveTheStreamsText)
{
    TempFolder dir;
    std::string error;
    NoiseResultFile f{"curve.dat"};
    result_file_create(f, dir.path(), error);
    // Creating puts an empty file on disk at once, without waiting for the first append.
    EXPECT_TRUE(noisetest::fileExists(dir.file("curve.dat")));
    EXPECT_EQ(readFile(dir.file("curve.dat")), "");
    result_file_append(f, dir.path(), "one\n", error);
    result_file_close(f);
    // Closing does not drop the text: a later append still extends what was there.
    result_file_append(f, dir.path(), "two\n", error);
    EXPECT_EQ(readFile(dir.file("curve.dat")), "one\ntwo\n");
    EXPECT_TRUE(error.empty()) << error;
    // A second create on the same object starts over and empties the file.
    result_file_create(f, dir.path(), error);
    EXPECT_EQ(readFile(dir.file("curve.dat")), "");
}

TEST(NoiseResultFiles, AppendingToAFileNotYetWrittenKeepsWhatItHeld)
{
    TempFolder dir;
    noisetest::writeFile(dir.file("curve.dat"), "earlier\n");
    std::string error;
    NoiseResultFile f{"curve.dat"};
    // No create came first, so the text already on disk must be picked up and kept in front of the
    // new text.
    result_file_append(f, dir.path(), "later\n", error);
    EXPECT_EQ(readFile(dir.file("curve.dat")), "earlier\nlater\n");
    NoiseResultFile fresh{"new.dat"};
    // The folder may end in a slash and still lead to the same file.
    result_file_append(fresh, dir.path() + "/", "x", error);
    EXPECT_EQ(readFile(dir.file("new.dat")), "x");
}

TEST(NoiseResultFiles, AnUnwritableFolderKeepsTheFirstErrorAndTheText)
{
    TempFolder dir;
    const std::string missing = dir.file("no/such/folder");
    std::string error;
    NoiseResultFile f{"bayernr_params.dat"};
    result_file_create(f, missing, error);
    // Fatal, because the checks below compare against this first error.
    ASSERT_FALSE(error.empty());
    EXPECT_NE(error.find("no/such/folder/bayernr_params.dat"), std::string::npos) << error;
    const std::string first = error;
    result_file_append(f, missing, "table\n", error);
    // The append fails too, but must leave the earlier message in place.
    EXPECT_EQ(error, first);
    // The text is held in memory even though nothing reached the disk.
    EXPECT_EQ(f.text, "table\n");
    // An empty folder name stands for the current directory, not the root.
    EXPECT_EQ(result_file_path("", "a.dat"), "./a.dat");
}

} // namespace

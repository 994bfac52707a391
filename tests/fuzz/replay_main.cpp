// Replays a fuzz target's kept inputs and its committed seeds, each whole and cut short.
#include "iq_test_paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);
// A weak reference: its address is null when the linked target defines no initializer, so
// SetUpTestSuite has to test the symbol before calling it.
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int *argc, char ***argv);

namespace {

namespace fs = std::filesystem;

// A regular file gives a list of one, a folder gives the regular files at any depth below it, and
// a path that does not exist gives an empty list.
std::vector<fs::path> filesUnder(const fs::path &path)
{
    std::vector<fs::path> files;
    std::error_code ec;
    if (fs::is_regular_file(path, ec))
        files.push_back(path);
    else if (fs::is_directory(path, ec))
        for (const auto &entry : fs::recursive_directory_iterator(path, ec))
            if (entry.is_regular_file())
                files.push_back(entry.path());
    // Directory iteration has no specified order; sorting makes runs repeat in the same order.
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<uint8_t> readBytes(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Named per target (FUZZ_SUITE), so ctest tells the targets' tests apart.
class FUZZ_SUITE : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (LLVMFuzzerInitialize) {
            int argc = 1;
            char name[] = FUZZ_TARGET_NAME;
            char *args[] = {name, nullptr};
            char **argv = args;
            LLVMFuzzerInitialize(&argc, &argv);
        }
    }
    static void run(const std::vector<uint8_t> &bytes, size_t size)
    {
        // A copy of exactly `size` bytes, so ASan sees a read past the input.
        const std::vector<uint8_t> input(bytes.begin(), bytes.begin() + std::ptrdiff_t(size));
        EXPECT_EQ(LLVMFuzzerTestOneInput(input.data(), input.size()), 0);
    }
};

TEST_F(FUZZ_SUITE, KeptInputs)
{
    // A kept folder that is absent or empty passes with no iterations, whereas a seed entry
    // without files fails below.
    for (const fs::path &file : filesUnder(fs::path(IQ_SOURCE_DIR) / FUZZ_KEPT_DIR)) {
        SCOPED_TRACE(file.string());
        const std::vector<uint8_t> bytes = readBytes(file);
        run(bytes, bytes.size());
    }
}

TEST_F(FUZZ_SUITE, SeedsAndTheirCuts)
{
    const std::string seeds = FUZZ_SEEDS;
    size_t start = 0;
    // Splits at each bar: for "a|b", start goes 0, 2, 4 and the loop ends, as 4 is past the length
    // 3.
    while (start < seeds.size()) {
        size_t bar = seeds.find('|', start);
        if (bar == std::string::npos)
            bar = seeds.size();
        const std::vector<fs::path> files = filesUnder(fs::path(IQ_SOURCE_DIR) / seeds.substr(start, bar - start));
        EXPECT_FALSE(files.empty()) << seeds.substr(start, bar - start);
        for (const fs::path &file : files) {
            SCOPED_TRACE(file.string());
            const std::vector<uint8_t> bytes = readBytes(file);
            run(bytes, bytes.size());
            // Gives at most 16 cuts: 100 bytes make a step of 7 and cuts at 0, 7, ... 98. The
            // added 1 keeps the step above zero for files under 16 bytes, where the loop would
            // otherwise never end.
            const size_t step = bytes.size() / 16 + 1;
            for (size_t n = 0; n < bytes.size(); n += step)
                run(bytes, n);
        }
        start = bar + 1;
    }
}

} // namespace

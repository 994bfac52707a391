// pipesim's exposure-information file: the input is the text beside a RAW input; it is read,
// checked and walked frame set by frame set.
#include "pipesim_fuzz_env.h"

#include <cstdio>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzutil::startPipesimFuzzEnvironment();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string path = fuzzutil::scratchPath("cap.exp_info.txt");
    if (!fuzzutil::writeScratch(path, data, size))
        return 0;
    static pipesim::RunContext ctx;
    ctx = pipesim::RunContext{};
    std::snprintf(ctx.expInfoPath, sizeof ctx.expInfoPath, "%s", path.c_str());
    if (pipesim::parse_raw_file_name("cap_64_54_12_0_400_20_1500_1700.raw", ctx) == 0) {
        for (int set = 0; set < 8; ++set)
            pipesim::parse_exp_info(ctx, set);
        pipesim::check_exp_info(ctx);
        pipesim::check_file_info(ctx);
        (void)pipesim::described_frame_samples(ctx);
    }
    pipesim::close_exp_info(ctx);
    return 0;
}

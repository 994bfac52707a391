// pipesim's list file: the input is the list; every line it yields is parsed as an input
// with a configuration folder and the options the second line of the input gives.
#include "pipesim_fuzz_env.h"

#include <cstdio>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzutil::startPipesimFuzzEnvironment();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    std::FILE *list = fmemopen(const_cast<uint8_t *>(data), size, "rb");
    if (!list)
        return 0;
    pipesim::read_list_lines(list, [](char *line) { fuzzutil::parseWords({line, "cfg", "-sk", "1"}); });
    std::fclose(list);
    return 0;
}

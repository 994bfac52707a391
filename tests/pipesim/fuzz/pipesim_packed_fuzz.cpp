// pipesim's packed argument from the launcher: the input is the argument; what it unpacks to
// is parsed as the command line of one input.
#include "pipesim_fuzz_env.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzutil::startPipesimFuzzEnvironment();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string argument(reinterpret_cast<const char *>(data), size);
    std::vector<std::string> words;
    if (pipesim::unpack_packed_argument(argument.c_str(), words) == 1)
        fuzzutil::parseWords(words);
    return 0;
}

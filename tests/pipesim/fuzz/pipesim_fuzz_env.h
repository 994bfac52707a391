#pragma once
// Set-up of the pipesim fuzz targets: console text dropped and the scratch folder as working
// folder. A description that cannot be used comes back as a status.

#include "../../fuzz/fuzz_util.h"

#include "pipesim/cli.h"
#include "pipesim/console.h"
#include "pipesim/input_desc.h"

#include <string>
#include <vector>

namespace fuzzutil {

inline void startPipesimFuzzEnvironment()
{
    pipesim::set_console_sink([](const char *, void *) {}, nullptr);
    pipesim::set_error_sink([](const char *, void *) {}, nullptr);
    if (chdir(scratchFolder().c_str()) != 0)
        std::abort();
}

// The command line "pipesim <words...>" parsed as one input would be, without running it.
inline void parseWords(std::vector<std::string> words)
{
    for (const std::string &w : words)
        if (namesADevice(w))
            return;
    std::vector<char *> argv;
    static char program[] = "pipesim";
    argv.push_back(program);
    for (std::string &w : words)
        argv.push_back(w.data());
    static pipesim::RunContext ctx;
    ctx = pipesim::RunContext{};
    (void)pipesim::parse_command_line(int(argv.size()), argv.data(), ctx);
    pipesim::close_exp_info(ctx);
}

} // namespace fuzzutil

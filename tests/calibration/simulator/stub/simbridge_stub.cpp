// Stand-in for paramreport and pipesim in the runs' tests: copied into a
// working folder's simulator/ under either name. It records its working folder
// and arguments in <name>.args beside itself (one run a file, rewritten), adds
// a line to <name>.runs, then does what <name>.control beside it says:
//   write=full|half|none   the file the real program writes (default full):
//                          paramreport its second argument, pipesim
//                          result/<file name of the RAW>_conv422_422SP_8b.yuv_<suffix>.yuv
//   end=exit:N|crash|hang  how it ends (default exit:0)
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string folderOf(const std::string &path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

std::string nameOf(const std::string &path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string setting(const std::string &control, const std::string &key, const std::string &fallback)
{
    std::ifstream in(control);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key + "=", 0) == 0)
            return line.substr(key.size() + 1);
    return fallback;
}

// Content that names the run, long enough to be cut in half.
std::string content(const std::string &what)
{
    std::string text = what + "\n";
    while (text.size() < 4096)
        text += "0123456789abcdef";
    return text;
}

} // namespace

int main(int argc, char **argv)
{
    const std::string self = argv[0];
    const std::string folder = folderOf(self);
    const std::string name = nameOf(self);
    {
        std::ofstream args(folder + "/" + name + ".args", std::ios::trunc);
        char cwd[4096];
        args << "cwd " << (getcwd(cwd, sizeof cwd) ? cwd : "?") << "\n";
        for (int i = 1; i < argc; ++i)
            args << "arg " << argv[i] << "\n";
        std::ofstream runs(folder + "/" + name + ".runs", std::ios::app);
        runs << "run\n";
    }
    std::printf("%s stub: %d arguments\n", name.c_str(), argc - 1);
    std::fflush(stdout);

    const std::string control = folder + "/" + name + ".control";
    const std::string write = setting(control, "write", "full");
    const std::string end = setting(control, "end", "exit:0");

    std::string target;
    if (name == "paramreport" && argc > 2)
        target = argv[2];
    else if (name == "pipesim" && argc > 4) {
        mkdir("result", 0777);
        target = "result/" + nameOf(argv[1]) + "_conv422_422SP_8b.yuv_" + argv[4] + ".yuv";
    }
    if (!target.empty() && write != "none") {
        const std::string text = content(name + " output for " + (argc > 1 ? argv[1] : ""));
        std::ofstream out(target, std::ios::binary | std::ios::trunc);
        out.write(text.data(), std::streamsize(write == "half" ? text.size() / 2 : text.size()));
    }

    if (end == "crash") {
        // A plain signal death: no core file, no sanitizer report.
        struct rlimit none = {0, 0};
        setrlimit(RLIMIT_CORE, &none);
        std::signal(SIGABRT, SIG_DFL);
        std::raise(SIGABRT);
    }
    if (end == "hang")
        for (;;)
            pause();
    if (end.rfind("exit:", 0) == 0)
        return std::atoi(end.c_str() + 5);
    return 0;
}

#pragma once
// Helpers of the fuzz targets: a scratch folder per process for loaders that take a path.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace fuzzutil {

// A folder of this process under the temporary folder, made on first use.
inline const std::string &scratchFolder()
{
    static const std::string folder = [] {
        const char *tmp = std::getenv("TMPDIR");
        std::string f = std::string(tmp && *tmp ? tmp : "/tmp") + "/iqfuzz-" + std::to_string(getpid());
        mkdir(f.c_str(), 0700);
        return f;
    }();
    return folder;
}

inline std::string scratchPath(const char *name) { return scratchFolder() + "/" + name; }

// Replaces the scratch file with the input; false when it cannot be written.
inline bool writeScratch(const std::string &path, const uint8_t *data, size_t size)
{
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

// Paths a hostile input may name that would block or never end when read.
inline bool namesADevice(const std::string &text)
{
    return text.find("/dev") != std::string::npos || text.find("/proc") != std::string::npos
        || text.find("/sys") != std::string::npos;
}

} // namespace fuzzutil

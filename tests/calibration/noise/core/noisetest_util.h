/*
 * Gives a test a directory that disappears with its TempFolder object, and moves whole files in
 * and out as strings. Tests build paths with file() and pass them to the free functions, which
 * keep no state.
 */
#pragma once
// Helpers of the noise core tests: a temporary folder per test and whole-file reads.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace noisetest {

class TempFolder
{
public:
    TempFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "noise_core_XXXXXX").string();
        // mkdtemp fills in the X characters in place, so it needs a writable buffer. On failure
        // path_ stays empty.
        if (char *made = ::mkdtemp(pattern.data()))
            path_ = made;
    }
    ~TempFolder()
    {
        std::error_code ec;
        // An empty path_ means there is nothing to remove; the error_code overload reports
        // failures without throwing from the destructor.
        if (!path_.empty())
            std::filesystem::remove_all(path_, ec);
    }
    // A copy would delete the folder while the other object still used it.
    TempFolder(const TempFolder &) = delete;
    TempFolder &operator=(const TempFolder &) = delete;

    const std::string &path() const { return path_; }
    std::string file(const std::string &name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

inline bool fileExists(const std::string &path) { return std::filesystem::exists(path); }

inline std::string readFile(const std::string &path)
{
    // A file that cannot be opened reads as an empty string, so use fileExists to tell the two
    // apart.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeFile(const std::string &path, const std::string &text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

} // namespace noisetest

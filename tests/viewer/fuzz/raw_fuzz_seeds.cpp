// Writes the fixture-kit seed corpus of the RAW fuzzer into a folder.
#include "rawfuzzseeds.h"

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    for (const auto &seed : rawFuzzSeeds()) {
        const std::string path = std::string(argv[1]) + "/" + seed.first;
        if (!fixtures::writeFile(path, seed.second)) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}

#pragma once
// Seed inputs for the RAW fuzz entry, built from the fixture kit.

#include "rawfixtures.h"

#include <string>
#include <utility>
#include <vector>

std::vector<std::pair<std::string, fixtures::Bytes>> rawFuzzSeeds();

#pragma once

#include <QString>

#include <cstdint>
#include <vector>

// Reads a whole file of 1 byte to 2 GB into `bytes` in one read; false with the reason in `error`.
bool readWholeFile(const QString &path, std::vector<uint8_t> &bytes, QString &error);

#pragma once
// The generated platform of the IQ model benchmark (about 10 000 elements): a UI
// description and an IQ file with two sub scenes. Shared by the benchmarks.

#include <QString>

namespace benchplatform {

constexpr int kScalarModules = 20;

// Writes the UI description and the IQ file.
void writeGeneratedPlatform(const QString &uiPath, const QString &iqPath);

} // namespace benchplatform

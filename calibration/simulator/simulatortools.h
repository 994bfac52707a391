#pragma once

#include <QString>

// The simulator programs live in the working folder's simulator/ (linked there
// by scripts/make-workdir.sh): "<current folder>/simulator/<name>", with "/".
QString simulator_folder();
QString simulator_tool_path(const QString &name);

#pragma once
// Small portable layer over the file-system and process calls pipesim needs:
// folder creation, existence checks, the working folder, the open-file limit and
// the sorted listing of a folder's files matching a pattern.

#include <cstddef>
#include <string>
#include <vector>

namespace iq_platform {

// mkdir(path, 0777); 0 on success, else -1.
int make_dir(const char* path);
// True when the path exists (file or folder).
bool path_exists(const char* path);
// The working folder into buf (empty text on failure).
void current_dir(char* buf, size_t size);
// Raises the soft open-file limit to min(wanted, hard limit).
void raise_open_file_limit(int wanted);
// Names (not paths) of the folder's entries matching the shell pattern
// (case-sensitive), sorted bytewise.
std::vector<std::string> list_matching(const char* folder, const char* pattern);
// Every backslash becomes a slash.
void to_forward_slashes(char* text);

}  // namespace iq_platform

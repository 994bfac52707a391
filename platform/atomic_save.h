#pragma once
// The one writer for whole-file saves. The bytes go to a temporary file in the
// target's folder, are written whole, synced and renamed over the target; on any
// failure the temporary is removed, the target keeps its old bytes and the
// reason ("<step> \"<path>\": <strerror text>") goes back to the caller.
//
// A new file gets mode 0666 less the umask; an existing target keeps its mode.
// A symbolic link as target is followed: the file it names is replaced.
// Thread-safe: temporaries get unique names, so saves may run side by side.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace iq_platform {

// One file of a save: where it goes and its whole content (not owned).
struct FileBytes {
    std::string path;
    const void* data = nullptr;
    std::size_t size = 0;
    // A symbolic link at `path` is replaced by the new file instead of written through
    // (files named by a peer).
    bool replace_link = false;
};

// With sync, the file and then its folder are flushed to the disk; without it
// the rename is still atomic for readers but may not survive a power cut.
enum class SaveSync { Durable, NoSync };

// Replaces `path` with `size` bytes at `data`. False with *error set on failure.
bool save_file(const std::string& path, const void* data, std::size_t size, std::string* error,
               SaveSync sync = SaveSync::Durable);
bool save_file(const std::string& path, const std::string& bytes, std::string* error,
               SaveSync sync = SaveSync::Durable);

// Saves several files as one unit: every temporary is written and synced before
// the first rename, so a failure while writing changes none of the targets.
// A rename failing after others succeeded (rare: the folders were checked by the
// writes) leaves the earlier targets replaced; the error names the one that failed.
bool save_files(const std::vector<FileBytes>& files, std::string* error, SaveSync sync = SaveSync::Durable);

// Hands over the next piece of a streamed save: points *data at it (valid until the next call),
// sets *size (0 once the content is complete) and answers true; false fails the save, with
// *error set to the reason (a generic one when left empty).
using NextChunk = std::function<bool(const void** data, std::size_t* size, std::string* error)>;

// As save_file, with the content handed over piece by piece (one temporary, the same checks,
// sync and rename): a content too large to hold in memory at once.
bool save_file_chunks(const std::string& path, const NextChunk& next, std::string* error,
                      SaveSync sync = SaveSync::Durable);

}  // namespace iq_platform

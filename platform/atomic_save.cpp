/*
 * Replaces files with new content so that a reader sees either the old bytes or the new ones. The
 * public calls wrap their content in a writer callback and meet in save_targets, which works in
 * phases: fill a temporary for each target, rename them in list order, then sync the folders if
 * the save is durable. Failures travel as errno up to the step that knows the path, where they
 * become text. The code shares no state between saves except the name counter and tag.
 */
#include "platform/atomic_save.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <set>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace iq_platform {

namespace {

std::string failure(const char* step, const std::string& path, int code) {
    return std::string(step) + " \"" + path + "\": " + std::strerror(code);
}

// "a/b.txt" gives "a", "b.txt" gives "." and "/b.txt" gives "/", so the result can always be
// opened as a folder.
std::string folder_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A link as target is replaced through: its file gets the new bytes.
std::string resolved_target(const std::string& path) {
    struct stat link;
    if (lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return path;
    char real[PATH_MAX];
    return realpath(path.c_str(), real) != nullptr ? std::string(real) : path;
}

// Unique in the process (counter) and between processes (pid, random tag);
// O_EXCL settles any remaining clash. Short, so a 255-byte target name still fits.
std::string temporary_name(const std::string& folder) {
    static std::atomic<unsigned> counter{0};
    static const unsigned tag = std::random_device{}();
    char name[64];
    // The name brings its own slash. For the root folder the path starts with two, which Linux
    // reads as one.
    std::snprintf(name, sizeof name, "/.iqsave-%ld-%x-%u.tmp", static_cast<long>(getpid()), tag,
                  counter.fetch_add(1));
    return folder + name;
}

bool write_all(int fd, const void* data, std::size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = write(fd, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // Without this exit a write that takes nothing would loop forever; errno is set because
        // the caller builds its message from it.
        if (n == 0) {
            errno = EIO;
            return false;
        }
        // A write may be partial: if 4096 of 10000 bytes are taken, the next round asks for the
        // remaining 5904.
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

int close_checked(int fd) {
    // Linux releases the descriptor even when close reports EINTR: never retry.
    return close(fd) == 0 || errno == EINTR ? 0 : -1;
}

// A rename changes the folder's entries, which syncing the file itself does not cover.
bool sync_folder(const std::string& folder, std::string* error) {
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        *error = failure("cannot open folder", folder, errno);
        return false;
    }
    // Some file systems cannot sync a folder (EINVAL); the rename is then as safe as it gets.
    const bool synced = fsync(fd) == 0 || errno == EINVAL;
    // Saved before close, which may overwrite errno.
    const int code = errno;
    close(fd);
    if (!synced) *error = failure("cannot sync folder", folder, code);
    return synced;
}

// A finished temporary waiting for its rename; until then a failure has to unlink it.
struct Pending {
    std::string target;
    std::string temporary;
};

// Writes a file's whole content into fd; false on failure, with errno set for a write fault or
// *source set to why the content could not be had.
using ContentWriter = std::function<bool(int fd, std::string* source)>;

// One file of a save: where it goes and what writes its content.
struct Target {
    std::string path;
    bool replace_link = false;
    ContentWriter content;
};

// Writes one temporary beside its target; on failure nothing of it is left.
bool write_temporary(const Target& file, SaveSync sync, Pending* out, std::string* error) {
    // Resolved first, so that the temporary lands in the real file's folder. A rename works only
    // within one file system.
    out->target = file.replace_link ? file.path : resolved_target(file.path);
    struct stat existing;
    const bool exists = (file.replace_link ? lstat(out->target.c_str(), &existing) : stat(out->target.c_str(), &existing)) == 0
        && !S_ISLNK(existing.st_mode);
    // Checked before any rename, so a directory in the list fails the save while the targets are
    // still untouched.
    if (exists && S_ISDIR(existing.st_mode)) {
        *error = failure("cannot replace", file.path, EISDIR);
        return false;
    }

    const std::string folder = folder_of(out->target);
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        out->temporary = temporary_name(folder);
        fd = open(out->temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        // Only a name clash is worth another try; other errors would repeat.
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        *error = failure("cannot create a file beside", file.path, errno);
        out->temporary.clear();
        return false;
    }

    const char* step = nullptr;
    std::string source;
    // The mask drops the file type bits: 0100644 becomes 0644. Unlike the mode given to open,
    // fchmod ignores the umask.
    if (exists && fchmod(fd, existing.st_mode & 07777) != 0)
        step = "cannot set the mode of";
    else if (!file.content(fd, &source))
        step = "cannot write";
    else if (sync == SaveSync::Durable && fsync(fd) != 0)
        step = "cannot sync";
    // Taken before close can change errno; it has meaning only if a step failed.
    int code = errno;
    // Some file systems report a write fault only at close, so this counts as a failed write
    // unless an earlier step already failed.
    if (close_checked(fd) != 0 && step == nullptr) {
        step = "cannot write";
        code = errno;
    }
    if (step != nullptr) {
        *error = source.empty() ? failure(step, file.path, code) : source;
        unlink(out->temporary.c_str());
        out->temporary.clear();
        return false;
    }
    return true;
}

bool save_targets(const std::vector<Target>& files, std::string* error, SaveSync sync) {
    std::string reason;
    std::vector<Pending> pending;
    pending.reserve(files.size());
    // Unlinks the temporaries from index `from` on; those before it have already been renamed
    // away.
    auto give_up = [&](std::size_t from) {
        for (std::size_t i = from; i < pending.size(); ++i) unlink(pending[i].temporary.c_str());
        if (error != nullptr) *error = reason;
        return false;
    };

    for (const Target& file : files) {
        Pending p;
        if (!write_temporary(file, sync, &p, &reason)) return give_up(0);
        pending.push_back(std::move(p));
    }
    // A set, so several files in one folder cost a single folder sync.
    std::set<std::string> folders;
    for (std::size_t i = 0; i < pending.size(); ++i) {
        if (std::rename(pending[i].temporary.c_str(), pending[i].target.c_str()) != 0) {
            reason = failure("cannot replace", files[i].path, errno);
            // Entry i still has its temporary, so the cleanup starts with it.
            return give_up(i);
        }
        folders.insert(folder_of(pending[i].target));
    }
    if (sync == SaveSync::Durable) {
        for (const std::string& folder : folders) {
            // All renames are done, so there is nothing to unlink; the call just passes on the
            // reason.
            if (!sync_folder(folder, &reason)) return give_up(pending.size());
        }
    }
    return true;
}

}  // namespace

bool save_files(const std::vector<FileBytes>& files, std::string* error, SaveSync sync) {
    std::vector<Target> targets;
    targets.reserve(files.size());
    for (const FileBytes& file : files) {
        // Captures the caller's list element by reference, which holds because the writer runs
        // before save_files returns.
        targets.push_back(Target{file.path, file.replace_link, [&file](int fd, std::string*) {
                                     return write_all(fd, file.data, file.size);
                                 }});
    }
    return save_targets(targets, error, sync);
}

bool save_file_chunks(const std::string& path, const NextChunk& next, std::string* error, SaveSync sync) {
    auto content = [&](int fd, std::string* source) {
        for (;;) {
            const void* data = nullptr;
            std::size_t size = 0;
            std::string reason;
            if (!next(&data, &size, &reason)) {
                *source = reason.empty() ? "cannot get the content of \"" + path + "\"" : reason;
                return false;
            }
            // An empty first piece is valid and saves an empty file.
            if (size == 0) return true;
            // Leaves `source` empty, so the message is built from errno instead.
            if (!write_all(fd, data, size)) return false;
        }
    };
    return save_targets({Target{path, false, content}}, error, sync);
}

bool save_file(const std::string& path, const void* data, std::size_t size, std::string* error, SaveSync sync) {
    return save_files({FileBytes{path, data, size}}, error, sync);
}

bool save_file(const std::string& path, const std::string& bytes, std::string* error, SaveSync sync) {
    return save_file(path, bytes.data(), bytes.size(), error, sync);
}

}  // namespace iq_platform

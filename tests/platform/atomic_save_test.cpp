// The whole-file writer: complete saves, failures that keep the old file, modes, units, threads.
#include "platform/atomic_save.h"

#include "../support/save_faults.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

using iq_platform::FileBytes;
using iq_platform::save_file;
using iq_platform::save_files;
using savefaults::FileSizeLimit;
using savefaults::folderNames;

namespace {

// A temporary directory that lives as long as the object. Each test makes its own, so a folder
// listing shows only what that test and its saves put there.
class Folder {
public:
    Folder() {
        // mkdtemp overwrites the X characters in place, so the template has to be a writable
        // string and not a literal.
        std::string templ = testing::TempDir() + "atomicXXXXXX";
        path_ = mkdtemp(templ.data());
    }
    ~Folder() { std::system(("rm -rf '" + path_ + "'").c_str()); }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// A file that cannot be opened reads as an empty string, just like an empty file, so an empty
// result alone does not show that the file exists.
std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The stream is a temporary: it is closed, and its text flushed, before the function returns.
void writePlain(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// The mask drops the file type and keeps the permission, set-id and sticky bits. A failed stat
// gives 0, which equals none of the modes the tests expect.
mode_t modeOf(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Holds a umask for the scope.
struct Umask {
    // umask() sets the new mask and returns the previous one. The mask belongs to the whole
    // process, and the destructor restores it even when an ASSERT leaves the test early.
    explicit Umask(mode_t m) : old(umask(m)) {}
    ~Umask() { umask(old); }
    mode_t old;
};

// 20000 numbered lines, 208,890 bytes in all. No two lines are alike, so a lost, repeated or
// misplaced block changes the comparison.
std::string bigText() {
    std::string s;
    for (int i = 0; i < 20000; ++i) s += "line " + std::to_string(i) + "\n";
    return s;
}

const char kOld[] = "the old content\n";

}  // namespace

TEST(AtomicSave, ReplacesAndCreatesWithTheWholeContent) {
    Folder dir;
    const std::string big = bigText();
    // The explicit length is needed because the first byte is NUL, which would otherwise end the
    // string at once. The lone \n and the \r\n would expose any newline translation.
    const std::string binary("\0\x01\xff\n\r\n", 6);
    struct Row {
        const char* label;
        bool existed;
        std::string bytes;
    } rows[] = {{"new file", false, big}, {"replaced file", true, big}, {"empty content", true, ""},
                {"binary bytes", false, binary}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.label);
        const std::string target = dir.file(std::string(r.label) + ".out");
        if (r.existed) writePlain(target, kOld);
        // A successful save must leave the caller's error string as it was, so it starts with a
        // text that can be recognised afterwards.
        std::string error = "untouched";
        EXPECT_TRUE(save_file(target, r.bytes, &error));
        EXPECT_EQ(error, "untouched");
        EXPECT_TRUE(readAll(target) == r.bytes);
    }
    // Four rows leave four targets; a temporary left behind would be a fifth name.
    EXPECT_EQ(folderNames(dir.path()).size(), 4u);
}

TEST(AtomicSave, NewFileFollowsTheUmaskAndAnExistingFileKeepsItsMode) {
    Folder dir;
    for (mode_t mask : {mode_t(022), mode_t(077), mode_t(002)}) {
        SCOPED_TRACE(mask);
        Umask scope(mask);
        const std::string target = dir.file("new" + std::to_string(mask));
        ASSERT_TRUE(save_file(target, "x", nullptr));
        // Mask 022 gives 0644, 077 gives 0600 and 002 gives 0664. The mask is part of the file
        // name, so each round creates a new file instead of replacing one.
        EXPECT_EQ(modeOf(target), 0666 & ~mask);
    }
    const std::string kept = dir.file("kept");
    writePlain(kept, kOld);
    // 0755 has execute bits, which a file created from 0666 cannot get under any umask, so the
    // mode must come from the file being replaced.
    for (mode_t mode : {mode_t(0640), mode_t(0604), mode_t(0755)}) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(chmod(kept.c_str(), mode), 0);
        ASSERT_TRUE(save_file(kept, "x", nullptr));
        EXPECT_EQ(modeOf(kept), mode);
    }
}

TEST(AtomicSave, LinkAsTargetReplacesTheFileItNames) {
    Folder dir;
    const std::string real = dir.file("real.json");
    const std::string link = dir.file("link.json");
    writePlain(real, kOld);
    // The link text is relative, so it resolves against the link's own folder and not the working
    // directory of the test.
    ASSERT_EQ(symlink("real.json", link.c_str()), 0);
    ASSERT_TRUE(save_file(link, "new", nullptr));
    struct stat st;
    // lstat looks at the link itself. Had the save renamed its new file over the link's path, this
    // would report a regular file.
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(readAll(real), "new");
}

// Every failure: false, the old target byte for byte, no temporary, path and reason in the error.
TEST(AtomicSave, FailuresKeepTheOldTargetAndNameTheReason) {
    struct Row {
        const char* label;
        const char* target;  // relative to the folder
        const char* reason;  // strerror text
        rlim_t limit;        // file-size limit during the save, 0 for none
    } rows[] = {
        {"file-size limit in the data", "saved.json", "File too large", 4096},
        {"file-size limit at the first byte", "saved.json", "File too large", 1},
        {"target is a folder", "taken", "Is a directory", 0},
        {"folder missing", "absent/saved.json", "No such file or directory", 0},
        {"target's folder is a file", "saved.json/inner", "Not a directory", 0},
    };
    // At 208,890 bytes this passes both limits in the table: 4096 stops the save part way through
    // the data, and 1 lets no more than a single byte through.
    const std::string big = bigText();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.label);
        Folder dir;
        writePlain(dir.file("saved.json"), kOld);
        ASSERT_EQ(mkdir(dir.file("taken").c_str(), 0777), 0);
        // Taken after the setup and compared after the save, so both a leftover temporary and a
        // vanished entry show up.
        const std::vector<std::string> before = folderNames(dir.path());
        const std::string target = dir.file(r.target);
        std::string error;
        bool saved = false;
        if (r.limit != 0) {
            // The limit is confined to this block, so the checks below run without it.
            FileSizeLimit limit(r.limit);
            saved = save_file(target, big, &error);
        } else {
            saved = save_file(target, big, &error);
        }
        EXPECT_FALSE(saved);
        EXPECT_NE(error.find(target), std::string::npos) << error;
        EXPECT_NE(error.find(r.reason), std::string::npos) << error;
        EXPECT_TRUE(readAll(dir.file("saved.json")) == kOld);
        EXPECT_EQ(folderNames(dir.path()), before);
        EXPECT_EQ(folderNames(dir.file("taken")), std::vector<std::string>{});
    }
}

TEST(AtomicSave, ReadOnlyFolderFailsWithoutTouchingTheTarget) {
    // Root bypasses the permission bits, so the save would succeed and the expected failure would
    // not come.
    if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
    Folder dir;
    const std::string target = dir.file("saved.json");
    writePlain(target, kOld);
    // This forbids new entries in the folder, while the file itself stays writable. An overwrite
    // in place would still work, so the failure shows that the save needs to create a file beside
    // the target.
    ASSERT_EQ(chmod(dir.path().c_str(), 0555), 0);
    std::string error;
    EXPECT_FALSE(save_file(target, "new", &error));
    // Write permission comes back before the Folder destructor runs, since rm could not delete the
    // entries without it.
    chmod(dir.path().c_str(), 0755);
    EXPECT_NE(error.find("Permission denied"), std::string::npos) << error;
    EXPECT_EQ(readAll(target), kOld);
}

// A unit of several files: a fault in any of them changes none.
TEST(AtomicSave, UnitFailureChangesNoneOfItsFiles) {
    const std::string big = bigText();
    struct Row {
        const char* label;
        const char* third;  // path of the unit's third file
        rlim_t limit;
    } rows[] = {
        {"limit hit by the second file", "c.hdr", rlim_t(big.size() + 100)},  // the second is twice as big
        {"third file's folder missing", "absent/c.hdr", 0},
        {"third file is a folder", "taken", 0},
    };
    // With the limit at 208,990 bytes the first file (208,890) fits and the second (417,780) does
    // not. The failure therefore comes after a complete first file, which must still not have
    // replaced its target.
    const std::string twice = big + big;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.label);
        Folder dir;
        ASSERT_EQ(mkdir(dir.file("taken").c_str(), 0777), 0);
        for (const char* name : {"a.vxraw", "b.hdr", "c.hdr"}) writePlain(dir.file(name), kOld);
        const std::vector<std::string> before = folderNames(dir.path());
        const std::vector<FileBytes> unit = {{dir.file("a.vxraw"), big.data(), big.size()},
                                             {dir.file("b.hdr"), twice.data(), twice.size()},
                                             {dir.file(r.third), "hdr", 3}};
        std::string error;
        bool saved = false;
        if (r.limit != 0) {
            FileSizeLimit limit(r.limit);
            saved = save_files(unit, &error);
        } else {
            saved = save_files(unit, &error);
        }
        EXPECT_FALSE(saved);
        EXPECT_FALSE(error.empty());
        for (const char* name : {"a.vxraw", "b.hdr", "c.hdr"}) EXPECT_TRUE(readAll(dir.file(name)) == kOld) << name;
        EXPECT_EQ(folderNames(dir.path()), before);
    }
}

TEST(AtomicSave, UnitWritesEveryFile) {
    Folder dir;
    ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0777), 0);
    writePlain(dir.file("a.vxraw"), kOld);
    // One target exists and the other is new, and they lie in different folders, so a unit is not
    // tied to a single directory.
    const std::vector<FileBytes> unit = {{dir.file("a.vxraw"), "A", 1}, {dir.file("sub/b.hdr"), "BB", 2}};
    ASSERT_TRUE(save_files(unit, nullptr));
    EXPECT_EQ(readAll(dir.file("a.vxraw")), "A");
    EXPECT_EQ(readAll(dir.file("sub/b.hdr")), "BB");
}

TEST(AtomicSave, TwoThreadsSaveIntoOneFolderAtOnce) {
    Folder dir;
    const std::string big = bigText();
    bool ok[2] = {true, true};
    // The contents differ only in the last character, so a mix-up of the two threads' temporaries
    // would show in the final comparison. Each thread writes only its own element of ok.
    auto saver = [&](int k) {
        const std::string target = dir.file("target" + std::to_string(k));
        const std::string content = big + std::to_string(k);
        // save_file stands on the left of && so that it still runs after an earlier failure, while
        // ok[k] stays false once it has become false.
        for (int i = 0; i < 50; ++i) ok[k] = save_file(target, content, nullptr, iq_platform::SaveSync::NoSync) && ok[k];
    };
    std::thread a(saver, 0), b(saver, 1);
    a.join();
    b.join();
    EXPECT_TRUE(ok[0]);
    EXPECT_TRUE(ok[1]);
    EXPECT_TRUE(readAll(dir.file("target0")) == big + "0");
    EXPECT_TRUE(readAll(dir.file("target1")) == big + "1");
    EXPECT_EQ(folderNames(dir.path()), (std::vector<std::string>{"target0", "target1"}));
}

TEST(AtomicSave, LongestFileNameStillSaves) {
    Folder dir;
    // 255 bytes is the usual limit for one file name on Linux. A temporary named after the target
    // plus a suffix would exceed it.
    const std::string target = dir.file(std::string(255, 'n'));
    ASSERT_TRUE(save_file(target, "x", nullptr));
    EXPECT_EQ(readAll(target), "x");
}

namespace {

// Hands over `pieces` one by one, then the end; fails instead of piece `failAt` (-1: never).
iq_platform::NextChunk piecesOf(const std::vector<std::string>& pieces, int failAt = -1, int* calls = nullptr) {
    // Copies of the callable share this counter, so they continue at the same position. It also
    // lets the lambda advance without being mutable.
    auto index = std::make_shared<std::size_t>(0);
    // The pieces are captured by value, so the pointers handed out refer to the callable's own
    // copy and the argument may be a temporary.
    return [pieces, failAt, index, calls](const void** data, std::size_t* size, std::string* error) {
        if (calls) ++*calls;
        const std::size_t i = (*index)++;
        // The index starts at 0, so -1 matches no call. On failure only the error is set; data and
        // size stay as they were.
        if (static_cast<int>(i) == failAt) {
            *error = "piece " + std::to_string(i) + " is unreadable";
            return false;
        }
        *data = i < pieces.size() ? pieces[i].data() : nullptr;
        *size = i < pieces.size() ? pieces[i].size() : 0;
        return true;
    };
}

}  // namespace

TEST(AtomicSaveChunks, WritesThePiecesInOrderOverTheOldFile) {
    Folder dir;
    writePlain(dir.file("merged.yuv"), kOld);
    const std::string big = bigText();
    const std::vector<std::string> pieces = {"first|", big, "|last"};
    int calls = 0;
    std::string error;
    ASSERT_TRUE(iq_platform::save_file_chunks(dir.file("merged.yuv"), piecesOf(pieces, -1, &calls), &error)) << error;
    EXPECT_TRUE(readAll(dir.file("merged.yuv")) == "first|" + big + "|last");
    // The end is asked for once: a further call after it would make this 5.
    EXPECT_EQ(calls, 4) << "three pieces and the end";
    EXPECT_EQ(folderNames(dir.path()), std::vector<std::string>{"merged.yuv"});

    // With no pieces the first call already reports the end, and that still counts as a successful
    // save of an empty file.
    ASSERT_TRUE(iq_platform::save_file_chunks(dir.file("empty.yuv"), piecesOf({}), nullptr));
    EXPECT_EQ(readAll(dir.file("empty.yuv")), "");
}

TEST(AtomicSaveChunks, FailuresKeepTheOldTargetAndLeaveNoTemporary) {
    struct Row {
        const char* label;
        const char* target;
        int failAt;          // the piece `next` cannot hand over, -1 for none
        rlim_t limit;        // file-size limit during the save, 0 for none
        const char* reason;  // in the error
    } rows[] = {
        {"next fails at the first piece", "merged.yuv", 0, 0, "piece 0 is unreadable"},
        {"next fails after two pieces", "merged.yuv", 2, 0, "piece 2 is unreadable"},
        {"file-size limit in the second piece", "merged.yuv", -1, 100, "File too large"},
        {"target is a folder", "taken", -1, 0, "Is a directory"},
    };
    // Under the 100-byte limit the 64-byte first piece fits and the second fails after 36 more
    // bytes. A failure at piece 2 comes when the first two have already been handed over.
    const std::vector<std::string> pieces = {std::string(64, 'a'), bigText(), "tail"};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.label);
        Folder dir;
        writePlain(dir.file("merged.yuv"), kOld);
        ASSERT_EQ(mkdir(dir.file("taken").c_str(), 0777), 0);
        const std::vector<std::string> before = folderNames(dir.path());
        std::string error;
        bool saved = false;
        if (r.limit != 0) {
            FileSizeLimit limit(r.limit);
            saved = iq_platform::save_file_chunks(dir.file(r.target), piecesOf(pieces, r.failAt), &error);
        } else {
            saved = iq_platform::save_file_chunks(dir.file(r.target), piecesOf(pieces, r.failAt), &error);
        }
        EXPECT_FALSE(saved);
        // For a failing piece this is the text set by the callback itself, so the save has to pass
        // that message on to its caller.
        EXPECT_NE(error.find(r.reason), std::string::npos) << error;
        EXPECT_TRUE(readAll(dir.file("merged.yuv")) == kOld);
        EXPECT_EQ(folderNames(dir.path()), before);
        EXPECT_EQ(folderNames(dir.file("taken")), std::vector<std::string>{});
    }
}

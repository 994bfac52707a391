#pragma once
// The parameter documents of a run, kept from one input to the next: a page
// that is the same on disk (same file, size and modification time) as when it
// was parsed is not parsed again. A page that is missing is opened afresh each
// time, so its messages are printed for every input as before.
//
// Ownership: the cache owns its documents; a document it hands out stays valid
// until the same page is opened again or the cache ends. One thread at a time
// (the simulator's).

#include <string>
#include <sys/stat.h>
#include <vector>

#include "param_reader.h"

namespace pipesim {

class PageCache {
 public:
  PageCache() = default;
  ~PageCache();
  PageCache(const PageCache&) = delete;
  PageCache& operator=(const PageCache&) = delete;

  // open_param_doc (params/param_doc.h) of the page and its fall-back, or the
  // document parsed for an earlier input when neither file has changed since.
  ParamDoc* open(const char* path, const char* fallbackPath, int withFallback);

  // Pages parsed so far (for tests).
  int parses() const { return parses_; }

 private:
  struct Stamp {
    bool present = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    struct timespec modified {};
  };
  struct Entry {
    std::string path, fallbackPath;
    int withFallback = 0;
    Stamp stamps[2];
    ParamDoc* doc = nullptr;
  };
  static Stamp stamp_of(const char* path);
  static bool same(const Stamp& a, const Stamp& b);

  std::vector<Entry> entries_;
  int parses_ = 0;
};

}  // namespace pipesim

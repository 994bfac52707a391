/*
 * Hands out parsed parameter documents, keyed by both paths and the fall-back flag. open stamps
 * the files, looks for the entry, and returns its document if the stamps agree or else replaces
 * it. Documents sit on the heap, so growth of entries_ does not move them.
 */
#include "pipesim/page_cache.h"

#include "pipesim/params/param_doc.h"

namespace pipesim {

PageCache::~PageCache() {
  for (Entry& e : entries_) {
    close_param_doc(e.doc);
    delete e.doc;
  }
}

PageCache::Stamp PageCache::stamp_of(const char* path) {
  Stamp s;
  struct stat st {};
  if (!path || stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return s;
  s.present = true;
  s.device = st.st_dev;
  s.inode = st.st_ino;
  s.size = st.st_size;
  s.modified = st.st_mtim;
  return s;
}

bool PageCache::same(const Stamp& a, const Stamp& b) {
  return a.present && b.present && a.device == b.device && a.inode == b.inode && a.size == b.size &&
         a.modified.tv_sec == b.modified.tv_sec && a.modified.tv_nsec == b.modified.tv_nsec;
}

ParamDoc* PageCache::open(const char* path, const char* fallbackPath, int withFallback) {
  const std::string key = path ? path : "", fallbackKey = fallbackPath ? fallbackPath : "";
  // Stamped before the parse, so a change made during it shows up as a different stamp at the next
  // call.
  const Stamp now[2] = {stamp_of(path), withFallback == 1 ? stamp_of(fallbackPath) : Stamp{}};
  Entry* entry = nullptr;
  for (Entry& e : entries_) {
    if (e.path == key && e.fallbackPath == fallbackKey && e.withFallback == withFallback) entry = &e;
  }
  // same is false for absent files, so with withFallback 1 a missing fall-back forces a new parse
  // even when the main page is unchanged.
  if (entry && same(entry->stamps[0], now[0]) && (withFallback != 1 || same(entry->stamps[1], now[1]))) {
    return entry->doc;
  }
  if (!entry) {
    entries_.push_back(Entry{key, fallbackKey, withFallback, {}, nullptr});
    entry = &entries_.back();
  }
  close_param_doc(entry->doc);
  delete entry->doc;
  entry->doc = nullptr;
  entry->stamps[0] = now[0];
  entry->stamps[1] = now[1];
  entry->doc = open_param_doc(new ParamDoc(), path, fallbackPath, withFallback);
  ++parses_;
  return entry->doc;
}

}  // namespace pipesim

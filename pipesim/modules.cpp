/*
 * Keeps module entries in a flat list searched by name text, lets a scope override one entry, and
 * writes switch values into module objects by byte offset. Adding replaces a match in place, so a
 * name appears at most once. A pointer from find can go stale after a later add or remove.
 */
#include "pipesim/modules.h"

#include <cstring>

#include "pipesim/color/colour_modules.h"
#include "pipesim/nr/nr_modules.h"
#include "pipesim/raw/raw_modules.h"

namespace pipesim {

const ModuleEntry* ModuleRegistry::find(const char* name) const {
  if (!name) return nullptr;
  for (const ModuleEntry& e : entries_) {
    if (std::strcmp(e.name, name) == 0) return &e;
  }
  return nullptr;
}

void ModuleRegistry::add(const ModuleEntry& entry) {
  if (!entry.name) return;
  for (ModuleEntry& e : entries_) {
    if (std::strcmp(e.name, entry.name) == 0) {
      e = entry;
      return;
    }
  }
  entries_.push_back(entry);
}

void ModuleRegistry::remove(const char* name) {
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (std::strcmp(it->name, name) == 0) {
      entries_.erase(it);
      return;
    }
  }
}

ScopedModuleRegistration::ScopedModuleRegistration(ModuleRegistry& modules, const ModuleEntry& entry)
    : modules_(modules), name_(entry.name), hadPrevious_(false) {
  if (const ModuleEntry* previous = modules.find(entry.name)) {
    hadPrevious_ = true;
    // Copied by value because add overwrites a matching entry in place, and the pointer would then
    // show the new one.
    previous_ = *previous;
  }
  modules.add(entry);
}

ScopedModuleRegistration::~ScopedModuleRegistration() {
  // add ignores a null name, so there is nothing to undo.
  if (!name_) return;
  if (hadPrevious_) {
    modules_.add(previous_);
  } else {
    modules_.remove(name_);
  }
}

// A later group's entry replaces an earlier one of the same name.
void register_builtin_modules(ModuleRegistry& modules) {
  register_raw_modules(modules);
  register_colour_modules(modules);
  register_nr_modules(modules);
}

void write_switch(void* object, const SwitchMember& member, int32_t value) {
  if (!object || member.offset == kNoMember) return;
  auto* at = static_cast<unsigned char*>(object) + member.offset;
  // Width 2 keeps the low 16 bits, so 65537 is stored as 1; any other width writes four bytes.
  if (member.width == 2) {
    const int16_t v = static_cast<int16_t>(value);
    std::memcpy(at, &v, sizeof v);
  } else {
    std::memcpy(at, &value, sizeof value);
  }
}

}  // namespace pipesim

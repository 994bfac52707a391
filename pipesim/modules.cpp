#include "pipesim/modules.h"

#include <cstring>
#include <string>
#include <vector>

#include "pipesim/color/colour_modules.h"
#include "pipesim/nr/nr_modules.h"
#include "pipesim/raw/raw_modules.h"

namespace pipesim {

namespace {

std::vector<ModuleEntry>& registry() {
  static std::vector<ModuleEntry> entries;
  return entries;
}

ModuleEntry* find_mutable(const char* name) {
  if (!name) return nullptr;
  for (ModuleEntry& e : registry()) {
    if (std::strcmp(e.name, name) == 0) return &e;
  }
  return nullptr;
}

void remove_entry(const char* name) {
  auto& entries = registry();
  for (auto it = entries.begin(); it != entries.end(); ++it) {
    if (std::strcmp(it->name, name) == 0) {
      entries.erase(it);
      return;
    }
  }
}

}  // namespace

const ModuleEntry* find_module(const char* name) { return find_mutable(name); }

void register_module(const ModuleEntry& entry) {
  if (!entry.name) return;
  if (ModuleEntry* existing = find_mutable(entry.name)) {
    *existing = entry;
  } else {
    registry().push_back(entry);
  }
}

ScopedModuleRegistration::ScopedModuleRegistration(const ModuleEntry& entry)
    : name_(entry.name), hadPrevious_(false) {
  if (const ModuleEntry* previous = find_module(entry.name)) {
    hadPrevious_ = true;
    previous_ = *previous;
  }
  register_module(entry);
}

ScopedModuleRegistration::~ScopedModuleRegistration() {
  if (!name_) return;
  if (hadPrevious_) {
    register_module(previous_);
  } else {
    remove_entry(name_);
  }
}

void register_builtin_modules() {
  register_raw_modules();
  register_colour_modules();
  register_nr_modules();
}

void write_switch(void* object, const SwitchMember& member, int32_t value) {
  if (!object || member.offset == kNoMember) return;
  auto* at = static_cast<unsigned char*>(object) + member.offset;
  if (member.width == 2) {
    const int16_t v = static_cast<int16_t>(value);
    std::memcpy(at, &v, sizeof v);
  } else {
    std::memcpy(at, &value, sizeof value);
  }
}

}  // namespace pipesim

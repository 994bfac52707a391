#pragma once
// Registry of the pipeline modules a simulator carries, keyed by PipeLine name.
// The shell's own tables (which names run, with which object and buffers) live
// with the dispatcher; an entry tells the shell how to make the module's object
// and where in it the register block, the switches and the handed-over buffers
// go. register_builtin_modules() is where the module sources add their entries;
// a name the dispatcher runs but no entry serves is "not available".
//
// Ownership: each simulator owns one registry (simulator.h); tests may make their
// own. Not thread-safe: filled before the simulator runs.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pipesim/isp_image.h"

namespace pipesim {

constexpr size_t kNoMember = static_cast<size_t>(-1);

// A switch member of a module object: byte offset and width (2 or 4 bytes).
struct SwitchMember {
  size_t offset = kNoMember;
  int width = 4;
};

// Buffers and run counter the dispatcher hands to a module before it runs;
// VXDEHAZE's six pointers are taken back afterwards. `bytes` holds the size of
// each buffer; `kept` is the module's own state kept from frame to frame of an
// input (ModuleEntry::keptSize bytes, zeroed at the engine set-up).
struct ModuleHandover {
  void* buffers[6];
  int32_t counter;
  size_t bytes[6];
  void* kept;
};

struct ModuleEntry {
  const char* name = nullptr;
  size_t objectSize = 0;
  // Called on zeroed memory of objectSize bytes; destroy before it is freed.
  void (*construct)(void* object) = nullptr;
  void (*destroy)(void* object) = nullptr;
  int (*processing)(void* object, IspImage* in, IspImage* out) = nullptr;
  size_t regsOffset = kNoMember;      // where load_module_regs puts the block
  SwitchMember enable, usePreset, bypass, uvPlaneGap;
  size_t handoverOffset = kNoMember;  // a ModuleHandover inside the object
  size_t passCountOffset = kNoMember; // AWB statistics: int32 passes run
  void (*freeLists)(void* object) = nullptr;  // AWB statistics lists
  size_t keptSize = 0;  // state kept across the frames of an input (ModuleHandover::kept)
  void (*initKept)(void* kept) = nullptr;  // called on zeroed memory of keptSize bytes
};

class ModuleRegistry {
 public:
  // nullptr when no entry serves the name (exact, case-sensitive).
  const ModuleEntry* find(const char* name) const;
  // Adds or replaces the entry of entry.name (the name text must outlive it).
  void add(const ModuleEntry& entry);
  void remove(const char* name);

 private:
  std::vector<ModuleEntry> entries_;
};

inline const ModuleEntry* find_module(const ModuleRegistry& modules, const char* name) { return modules.find(name); }
inline void register_module(ModuleRegistry& modules, const ModuleEntry& entry) { modules.add(entry); }

// Registers for the scope's lifetime, then restores the previous entry (or none).
class ScopedModuleRegistration {
 public:
  ScopedModuleRegistration(ModuleRegistry& modules, const ModuleEntry& entry);
  ~ScopedModuleRegistration();
  ScopedModuleRegistration(const ScopedModuleRegistration&) = delete;
  ScopedModuleRegistration& operator=(const ScopedModuleRegistration&) = delete;

 private:
  ModuleRegistry& modules_;
  const char* name_;
  bool hadPrevious_;
  ModuleEntry previous_;
};

// The modules built into this program.
void register_builtin_modules(ModuleRegistry& modules);

// Writes a switch member of an object (nothing when the member is absent).
void write_switch(void* object, const SwitchMember& member, int32_t value);

}  // namespace pipesim

#pragma once
// Test-only modules and parameter loaders that stand in for the real ones, so
// that the shell's whole road (pages, frames, dumps, gain tables, AWB loop)
// can be run. Never linked into the shipped pipesim.

namespace pipesim {
class ModuleRegistry;
struct ParamLoaders;
}  // namespace pipesim

namespace pipesim_fakes {

// Registers the fake modules. With headerOnly the fakes change formats and
// headers but leave the samples alone (benchmark of the shell alone).
void register_fake_modules(pipesim::ModuleRegistry& modules, bool headerOnly);

// Installs the fake loaders into the steps of the loader table that are still empty.
void register_fake_loaders(pipesim::ParamLoaders& loaders);

}  // namespace pipesim_fakes

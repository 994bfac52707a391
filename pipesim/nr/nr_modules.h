#pragma once
// Registry entries of the noise-reduction stages.

namespace pipesim {

class ModuleRegistry;

void register_nr_modules(ModuleRegistry& modules);

}  // namespace pipesim

#pragma once
// Registry entries of the colour and geometry stages.

namespace pipesim {

class ModuleRegistry;

void register_colour_modules(ModuleRegistry& modules);

}  // namespace pipesim

#pragma once
// Registry entries of the colour and geometry stages.

namespace pipesim {

void register_colour_modules();

}  // namespace pipesim

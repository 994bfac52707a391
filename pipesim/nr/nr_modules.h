#pragma once
// Registry entries of the noise-reduction stages.

namespace pipesim {

void register_nr_modules();

}  // namespace pipesim

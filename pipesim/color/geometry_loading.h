#pragma once
// Loading of the FISH mesh, LDCH map and 3D LUT files into the run's per-input
// buffers, and the register references to them. This is the work of the
// load_ldch_map step.

#include "pipesim/param_loaders.h"

namespace pipesim {

// On the first frame set of an input reads the tables of the modules in the
// flow (one "TR_ERROR: <module> table <path>: <reason>, frames pass through"
// line per failed file); every frame points the FISH, LDCH and 3DLUT references
// at the loaded buffers, or null. Returns 0.
int load_geometry_tables(LoaderCall& call);

}  // namespace pipesim

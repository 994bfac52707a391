/*
 * Both steps accept their arguments and leave them all untouched.
 */
#include "pipesim/params/empty_steps.h"

namespace pipesim {

void load_ldch_map(ParamDoc*, const char*, IspRegs*, uint16_t*, int32_t) {}

void load_unused_table(ParamDoc*, const char*, IspRegs*, void*) {}

}  // namespace pipesim

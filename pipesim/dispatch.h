#pragma once
// Runs one module by name on the engine's input and output images: the module
// run hook around processing, the engine buffers each module is handed, and
// the pass-through of inputs without a format and of names that do not run.

#include "pipesim/isp_image.h"

namespace pipesim {

class Simulator;

constexpr int kDispatchRan = 0;
constexpr int kDispatchNotRun = 8;    // output = input, nothing dumped
constexpr int kDispatchNoFormat = 10; // input had format 0: byte copy

// True for the names the dispatcher runs (whether or not a module serves them).
bool dispatcher_runs(const char* name);

// Runs the module on the simulator's engine input/output. Returns the module's
// result (kModuleFailed when it could not go on), kDispatchNotRun or
// kDispatchNoFormat.
int dispatch_module(Simulator& sim, const char* name, const char* version);

// Output takes the input's header, carried part, format code and live samples.
void pass_image_through(const IspImage& in, IspImage& out);

}  // namespace pipesim

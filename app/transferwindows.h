#pragma once

// Waits of the file and RAW transfer windows in milliseconds (blocking sleeps in the GUI thread
// unless noted); tests shorten them.
struct TransferTimings
{
    int perFileMs = 200;         // after each file of a send loop
    int afterSendModeMs = 50;    // after the offline-RAW mode-4 command
    int afterConfigMs = 100;     // after the configuration is sent (Send, Run)
    int stopGapMs = 100;         // between remove-configuration and stop
    int prepareMs = 20;          // the two pauses of "Prepare"
    int prepareEnableMs = 100;   // "Prepare" disabled after a press (timer)
    int frameHoldMs = 3000;      // a press's hold ends at the latest (timer)
};

namespace transfer {
extern TransferTimings timings;
} // namespace transfer

#pragma once
// The fake board's connection record, shared by its packet and control-frame services.

#include "fakeboard.h"

#include <atomic>

// One accepted connection, served by its own thread.
struct FakeBoard::Connection {
    int fd = -1;              // closed by its thread when it ends
    std::mutex io;            // writes and shutdown
    std::atomic<bool> closed {false};
    bool ended = false;       // under the board's mutex: its thread has left
    QByteArray inbox;         // its thread only
    std::thread thread;
    bool toolPort = false;    // accepted on the tool listener
    bool video = false;       // accepted on the video listener: it only receives the stream
    QByteArray pendingStream; // what the next fetch sends (its thread only)
    QList<FakeControlFault> pendingStreamFaults;
};

#pragma once
// One polling run of the analyzer window (private to the window's sources).

#include "bytechannel.h"
#include "vx3aanalyzertool.h"

#include <QObject>

#include <atomic>
#include <memory>
#include <thread>

// The thread with its stop token. The gate lives in the GUI thread and receives the thread's
// blocking calls, so a stop drops them without touching the window's other posted events.
struct VX3AAnalyzerTool::PollingRun
{
    std::thread thread;
    StopToken stop;
    std::atomic<bool> ended {false};
    std::unique_ptr<QObject> gate;
    // Copied from the window when the run starts.
    QString host;
    quint16 port = 0;
    int intervalMs = 0;
    QStringList paths; // the configured paths the thread requests
};

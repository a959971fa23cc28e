// Console listings of program, device and server settings: the GPU state and devices, the memory
// figures, the start-up options, the script server and the mesh window's rendering settings. The
// password object shows one fixed mask whatever the password: no listing text holds it.

#include <mutex>
#include <string>

#include "simulation/Simulation.h"
#include "simulation/Simulation_ObjectText.h"
#include "ui/StateAccess.h"

namespace {

using listing_markup::white;
using listing_markup::next;

} // namespace

void Simulation::ListCUDAStatus()
{
    std::string text = std::string(white) + "CUDA status : " + MakeInteractiveObjectText(IOKIND_CUDA_STATE, cudaEnabled) + "\n";
    text += std::string(next) + "Available CUDA devices " +
            plain_marker::legend(*this,
                                 "([tc0,0.5,0,1/tc]green: [tc1,1,1,1/tc]selected, [tc1,0,0,1/tc]red: [tc1,1,1,1/tc]not selected "
                                 "and available, [tc0.5,0.5,0.5,1/tc]gray: [tc1,1,1,1/tc]not available - device CUDA Compute version mismatch)",
                                 "(*: selected, unmarked: not selected, or not available - device CUDA Compute version mismatch)") +
            "\n";
    for (int d = 0; d < (int)cudaDeviceList.size(); d++)
        text += std::string(next) + "Device " + ValueToText(d) + " : " + MakeInteractiveObjectText(IOKIND_CUDA_DEVICE, d) + "\n";
    TD->PrintMarkup(text);
}

void Simulation::ListMemoryInfo()
{
    // the figures of the last configuration update: the listing measures nothing itself
    TD->PrintMarkup(std::string(white) + "CPU free memory (MB) : " + MakeInteractiveObjectText(IOKIND_CPU_FREE_MEMORY, cpuMemFree_MB) +
                    next + " [a0/a]out of (MB) : " + MakeInteractiveObjectText(IOKIND_CPU_TOTAL_MEMORY, cpuMemTotal_MB) + "\n" + next +
                    "GPU free memory (MB) : " + MakeInteractiveObjectText(IOKIND_GPU_FREE_MEMORY, gpuMemFree_MB) + next +
                    " [sa0/sa]out of (MB) : " + MakeInteractiveObjectText(IOKIND_GPU_TOTAL_MEMORY, gpuMemTotal_MB) + "\n");
}

void Simulation::ListErrorLogStatus()
{
    TD->PrintMarkup(std::string(white) + "Error log status : " + MakeInteractiveObjectText(IOKIND_ERROR_LOG, log_errors));
}

void Simulation::ListStartupUpdateCheck()
{
    TD->PrintMarkup(std::string(white) + "Check for updates on startup : " +
                    MakeInteractiveObjectText(IOKIND_START_CHECK_UPDATES, start_check_updates));
}

void Simulation::ListStartupScriptServer()
{
    TD->PrintMarkup(std::string(white) + "Start script server on startup : " +
                    MakeInteractiveObjectText(IOKIND_START_SCRIPTSERVER, start_scriptserver));
}

void Simulation::ListThreads()
{
    // what a run will do with its threads, and during a run the team it computes with; the words
    // meet the count's object without a blank of their own, whose text has its blanks around it
    const std::string count = MakeInteractiveObjectText(IOKIND_THREADS, OmpThreads);
    const std::string threads = OmpThreads == 1 ? "thread" : "threads";
    std::string text = std::string(white) + "Threads : " +
                       (OmpThreadsFixed ? "a fixed team of" + count + threads : "up to" + count + threads + ", following the free processors");
    if (IsSimulationRunning()) {
        const int team = RunThreadTeam();
        text += "; the run uses " + std::to_string(team) + (team == 1 ? " thread now" : " threads now");
    }
    TD->PrintMarkup(text);
}

namespace {

// port, masked password and receive sleep: the script-server line of both listings
std::string server_line(const Simulation& sim)
{
    return sim.MakeInteractiveObjectText(IOKIND_SERVER_PORT, sim.server_port) + next + " with password : " +
           sim.MakeInteractiveObjectText(IOKIND_SERVER_PASSWORD, sim.server_pwd) + next + " and receive sleep (ms) : " +
           sim.MakeInteractiveObjectText(IOKIND_SERVER_SLEEP, sim.server_recv_sleep_ms);
}

} // namespace

void Simulation::ListScriptServerInfo() { TD->PrintMarkup(std::string(white) + "Server port : " + server_line(*this)); }

void Simulation::ListDisplayDetail()
{
    const TavikMeshWindow& window = TD->MeshWindow();
    const VAL3<int> thresholds = window.GetRenderThresholds();
    TD->PrintMarkup(std::string(white) + "Display rendering settings: " + next + " Detail Level : " +
                    MakeInteractiveObjectText(IOKIND_DISPLAY_DETAIL, window.GetDetailLevel()) + next + " Cells Threshold 1 : " +
                    MakeInteractiveObjectText(IOKIND_RENDER_THRESHOLD_1, thresholds.x) + next + " Cells Threshold 2 : " +
                    MakeInteractiveObjectText(IOKIND_RENDER_THRESHOLD_2, thresholds.y) + next + " Cells Threshold 3 : " +
                    MakeInteractiveObjectText(IOKIND_RENDER_THRESHOLD_3, thresholds.z));
}

void Simulation::ListStartupOptions()
{
    std::string text;
    {
        // Opened from the window's menu, outside any command: the options are read once no command
        // changes them (a thread already inside a command reads them as they are).
        std::unique_lock<std::mutex> lock(commandMutex, std::defer_lock);
        if (!StateLockMark::held()) {
            // (a run loop lets a waiting command have the mutex first)
            commandsWaiting.fetch_add(1);
            lock.lock();
            commandsWaiting.fetch_sub(1);
        }
        StateLockMark mark;
        text = std::string(white) + "Check for updates on startup : [sa0/sa]" +
               MakeInteractiveObjectText(IOKIND_START_CHECK_UPDATES, start_check_updates) + "</c>\n" + white +
               "Start script server on startup : [sa0/sa]" + MakeInteractiveObjectText(IOKIND_START_SCRIPTSERVER, start_scriptserver) +
               "</c>\n" + white + "Server port : [sa0/sa]" + server_line(*this) + "</c>\n" + white + "Error log status : [sa0/sa]" +
               MakeInteractiveObjectText(IOKIND_ERROR_LOG, log_errors) + "</c>\n" + white + "CPU Threads : [sa0/sa]" +
               MakeInteractiveObjectText(IOKIND_THREADS, OmpThreads);
    }
    // printed with the lock given back: the terminal's refresh pass takes it by its own rule
    TD->PrintMarkup(text);
}

// A stand-in for a long main1, for the Python package's interrupt tests:
// it creates the file GATE.started (GATE from the environment variable
// BLOCKING_MAIN1_GATE), waits until the file GATE exists, and returns -1.
// The tests decide when the call ends, so nothing depends on how long a
// real job takes.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "main1_export.h"

namespace {

bool exists(const std::string& path) {
    if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
        std::fclose(file);
        return true;
    }
    return false;
}

}  // namespace

extern "C" MAIN1_API int MAIN1_CALL main1(const char*) {
    const char* gate = std::getenv("BLOCKING_MAIN1_GATE");
    if (!gate) return -1;
    const std::string gate_path = gate;
    if (std::FILE* started = std::fopen((gate_path + ".started").c_str(), "wb")) std::fclose(started);
    while (!exists(gate_path)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return -1;
}

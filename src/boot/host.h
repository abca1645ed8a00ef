#pragma once
// The start sequence, the console loop and shutdown.

#include <cstdint>

#include "boot/options.h"

// 0 while the base interpreter is built, 1 once the system object exists,
// 2 once the options are filled in, 3 after the post-setup section. From 3
// on, errors and halts return to the console instead of ending the program.
enum BootPhase : uint32_t {
    PhaseBase = 0,
    PhaseSystem = 1,
    PhaseOptions = 2,
    PhaseConsole = 3,
};

extern const char* const ProductWord;   // "Voze"
extern const char* const VersionText;   // "1.0.5.3.1"
extern const char* const BannerText;

HostOptions& host_options();
// Set when there is no console window or the quiet bit is set: start-up
// messages such as the "Component:" lines are left out.
bool quiet_console();
void set_quiet_console(bool quiet);
uint32_t boot_phase();

// Runs the program; returns the process exit status.
int host_main(HostOptions& options, int argc, char** argv);

// Prints [text] (default "Press ENTER to continue...") and reads one line.
void wait_for_enter(const char* text = nullptr);

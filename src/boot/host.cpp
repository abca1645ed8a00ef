#include "boot/host.h"

#include <cstring>
#include <string>

#include "boot/boot.h"
#include "boot/console_loop.h"
#include "boot/fatal.h"
#include "boot/system.h"
#include "eval/error.h"
#include "eval/error_value.h"
#include "eval/eval.h"
#include "eval/format.h"
#include "platform/console.h"
#include "text/mold.h"
#include "values/context.h"
#include "values/series.h"

const char* const ProductWord = "Voze";
const char* const VersionText = "1.0.5.3.1";
const char* const BannerText =
    "KESTO/Voze 1.0.5.3.1\n"
    "A scripting runtime: values, series, ports and Duro graphics.\n";

namespace {

HostOptions g_options;
uint32_t g_boot_phase = PhaseBase;
bool g_quiet_console = false;

struct StartContext {
    HostOptions& options;
    int argc;
    char** argv;
};

void step_memory(StartContext&) {
    g_boot_phase = PhaseBase;
    g_eval.trace = false;
    init_memory();
    init_print_buffers();
}

void step_words(StartContext&) {
    init_words();  // symbols, global context, operator and well-known words, base object
    init_evaluator();
    init_mold();
}

void step_actions(StartContext&) { boot_actions(); }
void step_natives(StartContext&) { boot_natives(); }
void step_error_prototype(StartContext&) { init_error_prototype(); }

void step_system(StartContext&) {
    g_boot_phase = PhaseSystem;
    boot_system_object();
}

void step_mezzanines(StartContext&) { boot_mezzanines(); }

void step_console(StartContext& s) {
    if (s.options.flags & OptNoWindow) return;
    g_boot_phase = PhaseConsole;  // FIXME: set by post-setup once it exists
    console_loop();
}

void step_banner(StartContext& s) {
    if (!(s.options.flags & OptQuiet)) console_write(BannerText, std::strlen(BannerText));
}

// The start sequence in order. A step without a function is not built yet;
// the sequence skips it, so this table is the one place that says how far
// start-up goes today.
struct StartStep {
    const char* name;
    void (*run)(StartContext&);
};

const StartStep k_start_steps[] = {
    {"memory manager and print buffers", step_memory},
    {"symbol table, scan stack and global context", step_words},
    {"banner", step_banner},
    {"datatypes, type tests, operator words, actions (boot section 1)", step_actions},
    {"natives (boot section 2)", step_natives},
    {"error prototype", step_error_prototype},
    {"system object (boot section 4), version, words", step_system},
    {"system/options and script arguments", nullptr},
    {"port system and schemes", nullptr},
    {"paths and standard ports", nullptr},
    {"mezzanine functions (boot section 3)", step_mezzanines},
    {"product word", nullptr},
    {"components", nullptr},
    {"CGI environment", nullptr},
    {"do, zivu and server arguments", nullptr},
    {"script path", nullptr},
    {"component start-up, face tables, security defaults", nullptr},
    {"post-setup (boot section 5)", nullptr},
    {"start-up (boot section 6)", nullptr},
    {"console loop", step_console},
};

void shutdown() {
    // Duro windows, the standard ports and the open-port list are released
    // here once they exist.
    plat_flush_stdout();
}

bool may_prompt_before_quit() {
    // The prompt would swallow a CGI request body or block a pipeline.
    return !(g_options.flags & OptNoWindow) && plat_stdin_is_terminal();
}

}  // namespace

HostOptions& host_options() { return g_options; }
uint32_t boot_phase() { return g_boot_phase; }

void wait_for_enter(const char* text) {
    const char* t = text ? text : "Press ENTER to continue...";
    console_write(t, std::strlen(t));
    std::string line;
    plat_read_line(line);
}

int host_main(HostOptions& options, int argc, char** argv) {
    if (&options != &g_options) g_options = options;
    g_quiet_console = (options.flags & (OptNoWindow | OptQuiet)) != 0;
    StartContext start{g_options, argc, argv};
    int exit_status = 0;
    int top_level_code = 0;
    try {
        for (const StartStep& step : k_start_steps)
            if (step.run) step.run(start);
    } catch (const RaisedError&) {
        if (!error_builder_ready()) crash("Error %d during start-up", last_error_number());
        ValueCell err = *last_error_cell();
        report_error(&err);
        top_level_code = 2;
    } catch (const HaltSignal& h) {
        top_level_code = h.code;
    } catch (const QuitSignal& q) {
        exit_status = q.exit_status;  // quit never asks for enter
    }
    shutdown();
    if (top_level_code == 2 && may_prompt_before_quit()) wait_for_enter("** Press enter to quit...");
    return exit_status;
}

#include "boot/host.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "base/console_sink.h"
#include "base/fatal.h"
#include "boot/boot.h"
#include "boot/components.h"
#include "boot/console_loop.h"
#include "crypto/compress_port.h"
#include "crypto/tls_transport.h"
#include "duro/duro.h"
#include "eval/error.h"
#include "eval/error_value.h"
#include "eval/eval.h"
#include "eval/function.h"  // calling usage
#include "host/console_output.h"
#include "platform/console.h"
#include "platform/env.h"
#include "ports/port.h"
#include "ports/standard_ports.h"
#include "security/security.h"
#include "text/mold.h"
#include "values/collector.h"
#include "values/context.h"
#include "values/series.h"
#include "values/symbols.h"
#include "values/system.h"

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
    // Until the built-in scripts have run, everything made is kept: the
    // user's start-up scripts are the first code that leaves garbage.
    hold_collector();
    init_print_buffers();
}

void step_words(StartContext&) {
    init_words();  // symbols, global context, operator and well-known words, base object
    init_evaluator();
    init_mold();
    install_text_hooks();
}

void step_actions(StartContext&) { boot_actions(); }
void step_natives(StartContext&) { boot_natives(); }
void step_error_prototype(StartContext&) { init_error_prototype(); }

void step_system(StartContext&) {
    g_boot_phase = PhaseSystem;
    boot_system_object();
}

// A string! value holding [text].
void set_text(ValueCell* field, const std::string& text) {
    if (field) make_string_value(field, text.data(), text.size());
}

void step_options(StartContext& s) {
    set_logic(system_field(SysOptions, "quiet"), (s.options.flags & OptQuiet) != 0);
    set_logic(system_field(SysOptions, "help"), (s.options.flags & OptHelp) != 0);
    set_logic(system_field(SysOptions, "trace"), (s.options.flags & OptTrace) != 0);
    set_integer(system_field(SysOptions, "boot-flags"), static_cast<int32_t>(s.options.flags));
    const ScriptArgs args = script_arguments(s.argc, s.argv, s.options);
    ValueCell* options_args = system_field(SysOptions, "args");
    ValueCell* script_args = system_field(SysScript, "args");
    if (!args.present) {
        if (options_args) set_none(options_args);
        if (script_args) set_none(script_args);
        return;
    }
    Series* block = make_block(args.args.size());
    SeriesGuard guard(block);
    for (const std::string& a : args.args) make_string_value(append_value(block), a.data(), a.size());
    if (options_args) set_series(options_args, TypeBlock, block, 0);
    set_text(script_args, args.joined);
}

void step_product(StartContext&) {
    ValueCell* product = system_slot(SysProduct);
    if (product) set_unbound_word(product, TypeWord, intern(ProductWord));
}

// The CGI variables, in the order of the fields of system/options/cgi.
void step_cgi(StartContext& s) {
    if (!(s.options.flags & OptCgi)) return;
    static const char* const names[] = {
        "SERVER_SOFTWARE", "SERVER_NAME",  "GATEWAY_INTERFACE", "SERVER_PROTOCOL", "SERVER_PORT",    "REQUEST_METHOD",
        "PATH_INFO",       "PATH_TRANSLATED", "SCRIPT_NAME",    "QUERY_STRING",    "REMOTE_HOST",    "REMOTE_ADDR",
        "AUTH_TYPE",       "REMOTE_USER",  "REMOTE_IDENT",      "CONTENT_TYPE",    "CONTENT_LENGTH",
    };
    ValueCell* cgi = system_field(SysOptions, "cgi");
    if (!cgi || cgi->type != TypeObject) return;
    Context* fields = cell_context(cgi);
    for (uint32_t i = 0; i < 17; ++i) {
        const char* value = plat_getenv(names[i]);
        if (value && i + 1 < context_values(fields)->tail) set_text(block_at(context_values(fields), i + 1), value);
    }
    ValueCell* headers = block_at(context_values(fields), 18);
    if (headers->type != TypeBlock) set_series(headers, TypeBlock, make_block(0), 0);
    Series* list = cell_series(headers);
    for (const std::string& entry : plat_environment()) {
        if (entry.compare(0, 5, "HTTP_") != 0) continue;
        const size_t eq = entry.find('=');
        if (eq == std::string::npos) continue;
        make_string_value(append_value(list), entry.data(), eq);
        if (eq + 1 < entry.size()) make_string_value(append_value(list), entry.data() + eq + 1, entry.size() - eq - 1);
        else set_none(append_value(list));
    }
}

void step_text_arguments(StartContext& s) {
    if (s.options.do_arg) set_text(system_field(SysOptions, "do-arg"), s.options.do_arg);
    if (s.options.zivu_arg) set_text(system_field(SysOptions, "zivu-url"), s.options.zivu_arg);
    if (s.options.server_arg) set_text(system_field(SysOptions, "server"), s.options.server_arg);
}

void step_script_path(StartContext& s) {
    if (!s.options.script_index || s.options.script_index >= static_cast<uint32_t>(s.argc)) return;
    const std::string path = path_from_argument(s.argv[s.options.script_index]);
    ValueCell* field = system_field(SysOptions, "script");
    if (!field) return;
    make_string_value(field, path.data(), path.size());
    field->type = TypeFile;
}

// Runs the start-up section. An error it returns is reported; without a
// console that is a failure of the run (exit status 1), not a success.
void step_start_up(StartContext& s) {
    // Nobody is there to read the console after a failed script when there
    // is no window or the standard streams are not a terminal: the failure
    // is the run's exit status.
    const bool unattended = (s.options.flags & OptNoWindow) || !plat_stdin_is_terminal();
    const CatchPoint cp;
    try {
        const ValueCell* result = run_boot_section(6);
        // A script that could not be run is a failed run when nobody is at a
        // console to see it.
        if (result->type == TypeLogic && !result->d1 && unattended) throw QuitSignal{1, 1};
    } catch (const RaisedError&) {
        cp.restore();
        ValueCell err = *last_error_cell();
        report_error(&err);
        if (unattended) throw QuitSignal{2, 1};
    } catch (const HaltSignal&) {
        cp.restore();
    }
}

// The schemes of the layers above the port model join the table here, in
// a fixed order: scheme numbers are kept in port states.
void step_ports(StartContext&) {
    init_port_system();
    register_compress_scheme();
    register_tls_transport();
}

void step_paths(StartContext& s) {
    init_paths_and_standard_ports((s.options.flags & (OptNoWindow | OptCgi)) != 0, s.options.program_path);
    // From here console output may be echoed, and the console port reads
    // through the line editor at a terminal.
    install_console_output();
}

void step_components(StartContext&) { load_components(); }

void step_security_defaults(StartContext&) {
    g_boot_phase = PhaseOptions;
    run_component_start_up();
    start_duro();
    apply_security_defaults();
    g_options.flags |= OptSecurityDefaults;
    if (ValueCell* flags = system_field(SysOptions, "boot-flags"); flags && flags->type == TypeInteger)
        set_integer(flags, static_cast<int32_t>(g_options.flags));
    release_collector();
}

void step_mezzanines(StartContext&) { boot_mezzanines(); }

// "Dec 18 2026" from __DATE__ as a date! value.
void set_build_date(ValueCell* field) {
    static const char months[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
    const char* text = __DATE__;
    int month = 1;
    for (int m = 0; m < 12; ++m)
        if (std::strncmp(months + 3 * m, text, 3) == 0) month = m + 1;
    const int day = std::atoi(text + 4);
    const int year = std::atoi(text + 7);
    set_date(field, pack_date(year, month, day, 0));
}

// Post-setup. Errors it raises (the --do text's included) unwind to the
// top level as during the rest of start-up.
void stderr_writer(const char* bytes, size_t length) { plat_write_stderr(bytes, length); }

// Asked for the usage, the program prints it and ends (status 0) before any
// start-up script runs. A switch it does not know prints the usage to
// standard error and ends with status 2, so a mistyped option never looks
// like a successful run.
void show_usage_and_quit(const StartContext& s) {
    const bool bad = (s.options.flags & OptBadSwitch) != 0;
    ValueCell word;
    set_unbound_word(&word, TypeWord, intern("usage"));
    bind_word(global_context(), &word, false);
    const ValueCell usage = *get_var_any(&word);
    if (usage.type == TypeFunction) {
        plat_flush_stdout();
        if (bad) set_console_writer(stderr_writer);
        struct Restore {
            ~Restore() { set_console_writer(nullptr); }
        } restore;
        call_function_args(&usage, nullptr, 0);
    }
    throw QuitSignal{1, bad ? 2 : 0};
}

void step_post_setup(StartContext& s) {
    if (s.options.flags & OptHelp) show_usage_and_quit(s);
    if (ValueCell* build = system_slot(SysBuild); build && build->type == TypeNone) set_build_date(build);
    run_boot_section(5);
    g_boot_phase = PhaseConsole;
    if (s.options.flags & OptTrace) g_eval.trace = true;
}

void step_console(StartContext& s) {
    if (s.options.flags & OptNoWindow) return;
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
    {"system/options and script arguments", step_options},
    {"port system and schemes", step_ports},
    {"paths and standard ports", step_paths},
    {"mezzanine functions (boot section 3)", step_mezzanines},
    {"product word", step_product},
    {"components", step_components},
    {"CGI environment", step_cgi},
    {"do, zivu and server arguments", step_text_arguments},
    {"script path", step_script_path},
    {"component start-up, face tables, security defaults", step_security_defaults},
    {"post-setup (boot section 5)", step_post_setup},
    {"start-up (boot section 6)", step_start_up},
    {"console loop", step_console},
};

void shutdown() {
    shutdown_duro();
    if (port_system_ready()) {
        const CatchPoint cp;
        try {
            close_all_ports();
        } catch (const RaisedError&) {
            cp.restore();
        }
    }
    plat_flush_stdout();
}

bool may_prompt_before_quit() {
    // The prompt would swallow a CGI request body or block a pipeline.
    return !(g_options.flags & OptNoWindow) && plat_stdin_is_terminal();
}

}  // namespace

HostOptions& host_options() { return g_options; }
uint32_t boot_phase() { return g_boot_phase; }
bool quiet_console() { return g_quiet_console; }
void set_quiet_console(bool quiet) { g_quiet_console = quiet; }

void wait_for_enter(const char* text) {
    const char* t = text ? text : "Press ENTER to continue...";
    console_write(t, std::strlen(t));
    std::string line;
    plat_read_line(line);
}

int host_main(HostOptions& options, int argc, char** argv) {
    if (&options != &g_options) g_options = options;
    g_quiet_console = (options.flags & (OptNoWindow | OptQuiet)) != 0;
    set_fatal_message_box(!(options.flags & OptNoWindow));
    set_security_noninteractive((options.flags & (OptNoWindow | OptCgi)) != 0);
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
        // Start-up failed (a --do text's error, say): without a console that
        // is a failed run.
        if (g_options.flags & OptNoWindow) exit_status = 1;
    } catch (const HaltSignal& h) {
        top_level_code = h.code;
    } catch (const QuitSignal& q) {
        exit_status = q.exit_status;  // quit never asks for enter
    }
    shutdown();
    if (top_level_code == 2 && may_prompt_before_quit()) wait_for_enter("** Press enter to quit...");
    return exit_status;
}

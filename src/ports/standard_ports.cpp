// The standard ports start-up installs as system/ports/input and output:
// console ports when the console is in use, else file ports on the
// process's standard input and output.

#include <cstring>
#include <string>

#include "platform/env.h"
#include "ports/file_path.h"
#include "ports/port_internal.h"
#include "ports/standard_ports.h"
#include "values/context.h"
#include "values/symbols.h"
#include "values/system.h"

namespace {

// Leaves the field alone when the slot lacks it or no directory is known. Otherwise the stored
// file value ends in exactly the slash that marks a directory, so "/home/a" is stored as
// "/home/a/" and "/" stays "/".
void set_dir_field(SystemSlot slot, const char* name, std::string dir) {
    ValueCell* field = system_field(slot, name);
    if (!field || dir.empty()) return;
    if (dir.back() != '/') dir.push_back('/');
    make_text_value(field, TypeFile, dir.data(), dir.size());
}

// Makes a port from the spec [scheme: 'console], then fills in its state directly: the flags, the
// text in StWith and an empty string in StMisc. The spec and the port are each held by a ValueSave
// because later steps allocate, and a collection could otherwise free them.
void console_port(const char* name, uint32_t flags, const char* with) {
    ValueCell spec;
    set_series(&spec, TypeBlock, make_block(2), 0);
    ValueSave keep_spec(&spec);
    ValueCell* sw = append_value(cell_series(&spec));
    set_unbound_word(sw, TypeSetWord, intern("scheme"));
    set_unbound_word(append_value(cell_series(&spec)), TypeLitWord, intern("console"));
    ValueCell port;
    make_port(&spec, 0, &port);
    ValueSave keep(&port);
    Context* state = port_state(&port);
    set_state_flags(state, flags);
    make_text_value(state_field(state, StWith), TypeString, with, std::strlen(with));
    make_text_value(state_field(state, StMisc), TypeString, "", 0);
    *system_field(SysPorts, name) = port;
}

// Wraps a descriptor the process already has. The file name in the spec only gives make_port
// something to build on; the data comes from fd, which is adopted once the state is filled in.
// PfProcessHandle marks the port as one on a process handle.
void handle_port(const char* name, uint32_t flags, int fd) {
    ValueCell spec;
    make_text_value(&spec, TypeFile, "input", 5);
    ValueSave keep_spec(&spec);
    ValueCell port;
    make_port(&spec, 0, &port);
    ValueSave keep(&port);
    Context* state = port_state(&port);
    set_state_flags(state, flags | PfProcessHandle);
    make_text_value(state_field(state, StWith), TypeString, "\n", 1);
    set_state_int(state, StTail, 0);
    file_port_adopt_descriptor(state, fd, flags | PfProcessHandle);
    open_list_add(&port);
    *system_field(SysPorts, name) = port;
}

}  // namespace

void init_paths_and_standard_ports(bool no_window, const char* program_path) {
    if (ValueCell* history = system_field(SysConsole, "history")) set_series(history, TypeBlock, make_block(8), 0);
    set_dir_field(SysScript, "path", plat_current_dir());
    const char* home = plat_getenv("HOME");
    // A HOME that is unset or not absolute is ignored here in favour of the current directory,
    // while the user's home field below is then left unset by this function.
    set_dir_field(SysOptions, "home", home && *home == '/' ? home : plat_current_dir());
    if (home && *home == '/') set_dir_field(SysUser, "home", home);
    if (program_path) {
        std::string p = program_path;
        // A relative program path is placed under the script directory, so that
        // system/options/boot does not depend on later directory changes.
        if (p.empty() || p[0] != '/') p = script_dir() + p;
        if (ValueCell* boot = system_field(SysOptions, "boot")) make_text_value(boot, TypeFile, p.data(), p.size());
    }
    // Descriptors 0 and 1 are the standard input and output. Both kinds of port get the same
    // flags, with PfLines on the input only.
    if (no_window) {
        handle_port("input", PfRead | PfLines | PfOpen | PfDirect, 0);
        handle_port("output", PfWrite | PfOpen | PfDirect, 1);
    } else {
        console_port("input", PfRead | PfLines | PfOpen | PfDirect, "\n");
        console_port("output", PfWrite | PfOpen | PfDirect, "\n");
    }
    if (system_field(SysPorts, "serial")) {
        ValueCell b;
        set_series(&b, TypeBlock, make_block(2), 0);
        ValueSave keep(&b);
        set_unbound_word(append_value(cell_series(&b)), TypeWord, intern("com1"));
        set_unbound_word(append_value(cell_series(&b)), TypeWord, intern("com2"));
        *system_field(SysPorts, "serial") = b;
    }
}

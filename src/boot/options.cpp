/*
 * Turns argv into the option flags, script position, text arguments and security levels that
 * start-up works from. One left-to-right pass hands each argument to a parser by its prefix, and
 * the parser writes straight into the caller's records, so where two switches set the same field
 * the later one wins. An unusable argument ends the pass with an error, which parse_command_line
 * turns into a boot error. script_arguments relies on the script index from that pass, so it must
 * run afterwards.
 */
#include "boot/options.h"

#include <cstring>

#include "base/fatal.h"
#include "platform/env.h"

namespace {

struct Parser {
    HostOptions& options;
    SecurityLevels& levels;
    bool launched = false;  // -l: later --secure and -s have no effect
    CommandLineError error;

    // Opens network and file access only; the library and shell levels keep their values.
    void no_security() {
        if (launched) return;
        options.flags |= OptNoSecurity;
        levels.net = LevelAllow;
        levels.file = file_policy_all(LevelAllow);
        levels.file_from_command_line = true;
    }

    void letter(char c) {
        switch (c) {
        case 'w': options.flags |= OptNoWindow; break;
        case 'q': options.flags |= OptQuiet; break;
        // CGI output goes to a client, so this implies quiet and no window: 0x20 | 0x10 | 0x01 =
        // 0x31.
        case 'c': options.flags |= OptCgi | OptQuiet | OptNoWindow; break;
        case 't': options.flags |= OptTrace; break;
        case 'i': options.flags |= OptNoInstall; break;
        case 'u': options.flags |= OptUninstall; break;
        case 's': no_security(); break;
        case 'l': launched = true; break;
        case 'h': case '?': options.flags |= OptHelp; break;
        // An unknown letter is only flagged and parsing goes on, so the remaining switches still
        // count.
        default: options.flags |= OptHelp | OptBadSwitch; break;
        }
    }

    // Returns false when parsing stops (a script was named).
    bool long_option(int& i, int argc, char** argv) {
        const char* name = argv[i] + 2;
        const bool has_next = i + 1 < argc;
        if (!std::strcmp(name, "nowindow")) options.flags |= OptNoWindow;
        else if (!std::strcmp(name, "secure")) {
            if (!has_next) return true;  // an option that stands last takes nothing
            // The word is consumed before the launched test, so after -l it is skipped rather than
            // mistaken for the script.
            const char* word = argv[++i];
            if (launched) return true;
            uint32_t level = security_level_from_word(word);
            // Level 0 means the word names no level; the levels stay untouched and parsing stops
            // with the error.
            if (!level) {
                error = {952, word};
                return false;
            }
            levels.net = levels.library = levels.shell = level;
            levels.file = file_policy_all(level);
            levels.file_from_command_line = true;
        } else if (!std::strcmp(name, "secure-cmd")) {
            levels.shell = levels.library = LevelAsk;
        } else if (!std::strcmp(name, "quiet")) options.flags |= OptQuiet;
        else if (!std::strcmp(name, "cgi")) options.flags |= OptCgi | OptQuiet | OptNoWindow;
        else if (!std::strcmp(name, "script")) {
            if (!has_next) return true;
            // Stopping here leaves everything after the script name to the script, even words that
            // look like switches.
            options.script_index = static_cast<uint32_t>(++i);
            return false;
        } else if (!std::strcmp(name, "trace")) options.flags |= OptTrace;
        else if (!std::strcmp(name, "do")) {
            if (has_next) options.do_arg = argv[++i];
        } else if (!std::strcmp(name, "zivu")) {
            if (has_next) options.zivu_arg = argv[++i];
        } else if (!std::strcmp(name, "server")) {
            if (has_next) options.server_arg = argv[++i];
        } else if (!std::strcmp(name, "noinstall") || !std::strcmp(name, "no-install")) {
            options.flags |= OptNoInstall;
        } else if (!std::strcmp(name, "reinstall")) options.flags |= OptReinstall;
        else if (!std::strcmp(name, "uninstall")) options.flags |= OptUninstall;
        else if (!std::strcmp(name, "no-restart")) options.flags |= OptNoRestart;
        else if (!std::strcmp(name, "help")) options.flags |= OptHelp;
        else options.flags |= OptHelp | OptBadSwitch;
        return true;
    }

    bool plus_option(const char* arg) {
        switch (arg[1]) {
        case 'i': options.flags |= OptReinstall; return true;
        // Quiet is set before parsing starts, so this is how the banner is turned back on.
        case 'q': options.flags &= ~OptQuiet; return true;
        case 's':
            levels.net = LevelQuit;
            levels.file = file_policy_all(LevelQuit);
            levels.file_from_command_line = true;
            return true;
        default:
            error = {952, arg};
            return false;
        }
    }
};

}  // namespace

CommandLineError read_command_line(int argc, char** argv, HostOptions& options, SecurityLevels& levels) {
    options = HostOptions{};
    options.program_path = argc > 0 ? argv[0] : "kesto";
    options.flags = OptQuiet;  // quiet is the default
    Parser p{options, levels, false, {}};
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (arg[0] == '-' && arg[1] == '-') {
            if (arg[2] == 0) {
                // The index of "--" fills the script slot, so later plain words are not taken as a
                // script, while scanning continues.
                options.script_index = static_cast<uint32_t>(i);
                continue;
            }
            if (!p.long_option(i, argc, argv)) break;
        } else if (arg[0] == '-') {
            // Letters can be bundled: "-qt" sets quiet and trace. A lone "-" has no letters and
            // changes nothing.
            for (const char* c = arg + 1; *c; ++c) p.letter(*c);
        } else if (arg[0] == '+') {
            if (!p.plus_option(arg)) break;
        } else if (options.script_index == 0) {
            options.script_index = static_cast<uint32_t>(i);
            break;
        }
    }
    return p.error;
}

void parse_command_line(int argc, char** argv, HostOptions& options, SecurityLevels& levels) {
    CommandLineError e = read_command_line(argc, argv, options, levels);
    // Must precede boot_error, since -w decides whether a fatal error may use a message box.
    set_fatal_message_box(!(options.flags & OptNoWindow));
    if (e.code) boot_error(e.code, e.text.c_str());
}

ScriptArgs script_arguments(int argc, char** argv, HostOptions& options) {
    ScriptArgs result;
    if (options.script_index == 0 || options.script_index >= static_cast<uint32_t>(argc)) return result;
    // Computed before script_index may be cleared below. For "kesto -- a b" the index is 1, so
    // first is 2, args holds a and b, and joined is "a b".
    int first = static_cast<int>(options.script_index) + 1;
    if (!std::strcmp(argv[options.script_index], "--")) options.script_index = 0;
    // One "--" directly after the script is a separator and is not passed on.
    if (first < argc && !std::strcmp(argv[first], "--")) ++first;
    if (first >= argc) return result;
    result.present = true;
    for (int i = first; i < argc; ++i) {
        result.args.emplace_back(argv[i]);
        if (i > first) result.joined += ' ';
        result.joined += argv[i];
    }
    return result;
}

std::string path_from_argument(const char* text) {
    if (text[0] == '%') return std::string(text + 1);
    return std::string(text);
}

std::string home_directory(const char* registry_value) {
    std::string home;
    // An empty setting counts as unset, as does an empty HOME below.
    if (registry_value && *registry_value) {
        home = path_from_argument(registry_value);
    } else if (const char* env = plat_getenv("HOME"); env && *env) {
        home = env;
    } else {
        home = plat_current_dir();
    }
    // The empty test comes first because back() on an empty string is undefined; an empty result
    // becomes "/".
    if (home.empty() || home.back() != '/') home += '/';
    return home;
}

// launch, run, browse, set-browser-path and set-link-root.

#include "host/host_services.h"

#include <algorithm>
#include <optional>

#include "base/fatal.h"
#include "eval/error.h"
#include "eval/frame.h"
#include "natives/natives.h"
#include "platform/env.h"
#include "platform/mime_types.h"
#include "platform/spawn.h"
#include "ports/file_path.h"
#include "security/security.h"
#include "values/series.h"
#include "values/symbols.h"

namespace {

// The command `browse` runs, as set-browser-path left it.
std::optional<std::string> g_browser;
// The Voze executable (set-link-root), used by launch instead of ourselves.
std::optional<std::string> g_link_program;

// The bytes of a string kind from its position.
std::string arg_text(const ValueCell* v) {
    if (!is_string_kind(v->type)) return std::string();
    Series* s = cell_series(v);
    const uint32_t at = cell_index(v) < s->tail ? cell_index(v) : s->tail;
    return std::string(reinterpret_cast<const char*>(series_unit(s, at)), s->tail - at);
}

// A file! as the system's path, anything else as its text.
std::string target_text(const ValueCell* v) {
    std::string text = arg_text(v);
    if (v->type == TypeFile) return make_full_path(nullptr, text);
    return text;
}

[[noreturn]] void refuse(const ValueCell* v) { raise1(ErrorCode::InvalidArg, v); }

// An argument that would read as a switch to the program receiving it is
// passed as a relative name instead, so a value cannot turn into options.
std::string as_operand(const std::string& text) {
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) return "./" + text;
    return text;
}

// How the question and error texts show an argument vector.
std::string shown_command(const std::vector<std::string>& argv) {
    std::string out;
    for (const std::string& a : argv) {
        if (!out.empty()) out += ' ';
        const bool plain = !a.empty() && a.find_first_of(" \t\"'\\$`") == std::string::npos;
        if (plain) {
            out += a;
            continue;
        }
        out += '\'';
        for (char c : a) {
            if (c == '\'') out += "'\\''";
            else out += c;
        }
        out += '\'';
    }
    return out;
}

std::string working_dir() { return script_dir(); }

// The strictest level of the file and network policy: the one a child
// must get so it can do nothing the caller may not.
uint32_t strictest_level() {
    uint32_t level = g_security.net;
    auto take_policy = [&level](uint32_t policy) {
        for (unsigned kind = 0; kind < 3; ++kind) level = std::max(level, policy_level(policy, kind));
    };
    take_policy(g_security.file);
    for (const SecurityPath& entry : g_security_paths) take_policy(entry.policy);
    return level < LevelAllow ? LevelAllow : level > LevelQuit ? LevelQuit : level;
}

const char* level_word(uint32_t level) {
    static const char* const words[] = {"allow", "allow", "ask", "throw", "quit"};
    return words[level <= LevelQuit ? level : LevelQuit];
}

bool check_and_start(const std::vector<std::string>& argv) {
    security_check(SecurityAccess::Run, SecurityCategory::Shell, shown_command(argv).c_str());
    return plat_spawn(argv, working_dir());
}

// The program registered for [type] ("text/plain", "x-scheme-handler/http").
bool has_handler(const std::string& type) {
    if (type.empty()) return false;
    std::string out;
    if (plat_run_capture({"xdg-mime", "query", "default", type}, &out, 4096, 5000) != 0) return false;
    return out.find_first_not_of(" \t\r\n") != std::string::npos;
}

std::string trimmed(std::string s) {
    const size_t end = s.find_last_not_of(" \t\r\n");
    s.erase(end == std::string::npos ? 0 : end + 1);
    const size_t start = s.find_first_not_of(" \t\r\n");
    return start == std::string::npos ? std::string() : s.substr(start);
}

// The scheme of a URL text ("http"), or "" when it has none.
std::string url_scheme(const std::string& text) {
    const size_t colon = text.find(':');
    if (colon == std::string::npos || colon == 0) return std::string();
    for (size_t i = 0; i < colon; ++i) {
        const char c = text[i];
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (i > 0 && ((c >= '0' && c <= '9') ||
                                                                                      c == '+' || c == '-' || c == '.'));
        if (!ok) return std::string();
    }
    std::string scheme = text.substr(0, colon);
    for (char& c : scheme)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return scheme;
}

// The document type of [path] as the desktop would open it: asked of
// xdg-mime for a file that exists, else from the table of suffixes.
std::string file_type(const std::string& path, const std::string& suffix, bool by_suffix_only) {
    if (!by_suffix_only) {
        std::string out;
        if (plat_run_capture({"xdg-mime", "query", "filetype", path}, &out, 4096, 5000) == 0) {
            out = trimmed(out);
            if (!out.empty()) return out;
        }
    }
    return plat_mime_type_for_suffix(suffix);
}

// The text after the last "." of [text], or "" when there is none.
std::string suffix_of(const std::string& text) {
    const size_t slash = text.find_last_of('/');
    const size_t dot = text.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::string();
    return text.substr(dot + 1);
}

}  // namespace

bool split_command_line(const std::string& line, std::vector<std::string>* out) {
    out->clear();
    if (line.find('\0') != std::string::npos) return false;
    std::string current;
    bool in_word = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            if (in_word) out->push_back(current);
            current.clear();
            in_word = false;
            continue;
        }
        in_word = true;
        if (c == '\'') {
            const size_t end = line.find('\'', i + 1);
            if (end == std::string::npos) return false;
            current += line.substr(i + 1, end - i - 1);
            i = end;
        } else if (c == '"') {
            size_t j = i + 1;
            for (;; ++j) {
                if (j >= line.size()) return false;
                if (line[j] == '"') break;
                if (line[j] == '\\' && j + 1 < line.size() &&
                    (line[j + 1] == '"' || line[j + 1] == '\\' || line[j + 1] == '$' || line[j + 1] == '`'))
                    ++j;
                current += line[j];
            }
            i = j;
        } else if (c == '\\') {
            if (i + 1 < line.size()) current += line[++i];
        } else {
            current += c;
        }
    }
    if (in_word) out->push_back(current);
    return true;
}

std::vector<std::string> launch_arguments(const LaunchRequest& request) {
    std::vector<std::string> argv{request.program};
    // The caller's policy goes first: "-l" makes the child ignore any later
    // --secure, so nothing after it can weaken what is set here.
    const uint32_t level = strictest_level();
    argv.push_back("--secure");
    argv.push_back(level_word(level));
    if (request.uninstall) argv.push_back("-u");
    // --secure-cmd sets the shell and library levels to ask; with a level
    // already ask or stricter it would only weaken them.
    const bool cmd_guarded = g_security.shell > LevelAllow || g_security.library > LevelAllow;
    if ((request.secure_cmd || cmd_guarded) && level == LevelAllow) argv.push_back("--secure-cmd");
    if (request.zivu) {
        argv.push_back("--zivu");
        argv.push_back(request.zivu_url);
    }
    argv.push_back("-l");
    if (!request.value.empty()) argv.push_back(as_operand(request.value));
    return argv;
}

ValueCell* native_launch(Frame frame, EvalPos*) {
    const ValueCell* value = frame_arg(frame, 0);
    LaunchRequest request;
    request.value = arg_text(value);
    if (request.value.find('\0') != std::string::npos) refuse(value);
    request.program = g_link_program ? *g_link_program : plat_self_executable();
    if (request.program.empty()) request.program = "kesto";
    if (arg_given(frame, 1)) {  // /reboot: the restarter beside the program
        const size_t slash = request.program.find_last_of('/');
        request.program = (slash == std::string::npos ? std::string() : request.program.substr(0, slash + 1)) + "kesx";
    }
    request.uninstall = arg_given(frame, 2);
    if (arg_given(frame, 3)) {
        request.zivu = true;
        request.zivu_url = arg_text(frame_arg(frame, 4));
        if (request.zivu_url.find('\0') != std::string::npos) refuse(frame_arg(frame, 4));
    }
    request.secure_cmd = arg_given(frame, 6);
    check_and_start(launch_arguments(request));
    if (arg_given(frame, 5)) quit_program(nullptr, 0);
    return unset_cell();
}

ValueCell* native_run(Frame frame, EvalPos*) {
    const ValueCell* file = frame_arg(frame, 0);
    if (file->type == TypeString) {
        std::vector<std::string> argv;
        if (!split_command_line(arg_text(file), &argv)) refuse(file);
        if (argv.empty()) return logic_cell(false);
        return logic_cell(check_and_start(argv));
    }
    const std::string target = target_text(file);
    if (target.find('\0') != std::string::npos) refuse(file);
    const bool as = arg_given(frame, 1);
    std::string type;
    if (as) {
        std::string suffix = arg_text(frame_arg(frame, 2));
        const size_t dot = suffix.find_last_of('.');
        if (dot != std::string::npos) suffix.erase(0, dot + 1);
        type = plat_mime_type_for_suffix(suffix);
    } else if (file->type == TypeUrl && !url_scheme(target).empty() && url_scheme(target) != "file") {
        type = "x-scheme-handler/" + url_scheme(target);
    } else {
        type = file_type(target, suffix_of(target), false);
    }
    const std::vector<std::string> argv{"xdg-open", as_operand(target)};
    security_check(SecurityAccess::Run, SecurityCategory::Shell, shown_command(argv).c_str());
    if (plat_find_program("xdg-open").empty() || !has_handler(type)) return logic_cell(false);
    return logic_cell(plat_spawn(argv, working_dir()));
}

ValueCell* native_browse(Frame frame, EvalPos*) {
    const ValueCell* value = frame_arg(frame, 0);
    const std::string target = target_text(value);
    if (target.find('\0') != std::string::npos) refuse(value);
    std::vector<std::string> argv;
    if (g_browser) {
        if (!split_command_line(*g_browser, &argv)) argv.clear();
    } else if (const char* env = plat_getenv("BROWSER"); env && *env) {
        // $BROWSER may list several commands; the first one that exists wins.
        std::string list = env;
        size_t start = 0;
        while (argv.empty() && start <= list.size()) {
            size_t end = list.find(':', start);
            if (end == std::string::npos) end = list.size();
            std::vector<std::string> candidate;
            if (split_command_line(list.substr(start, end - start), &candidate) && !candidate.empty() &&
                !plat_find_program(candidate[0]).empty())
                argv = candidate;
            start = end + 1;
        }
    } else {
        argv = {"xdg-open"};
    }
    ValueCell name;
    set_unbound_word(&name, TypeWord, intern("browse"));
    if (argv.empty()) raise1(ErrorCode::FeatureNa, &name);
    argv.push_back(as_operand(target));
    security_check(SecurityAccess::Run, SecurityCategory::Shell, shown_command(argv).c_str());
    if (!plat_spawn(argv, working_dir())) raise1(ErrorCode::FeatureNa, &name);
    return unset_cell();
}

ValueCell* native_set_browser_path(Frame frame, EvalPos*) {
    const ValueCell* value = frame_arg(frame, 0);
    std::string text = (value->type == TypeString || value->type == TypeFile) ? arg_text(value) : std::string();
    if (value->type == TypeFile && !text.empty()) text = make_full_path(nullptr, text);
    if (text.empty() || text.find('\0') != std::string::npos) g_browser.reset();
    else g_browser = text;
    if (!g_browser) return none_cell();
    return make_string_value(nullptr, g_browser->data(), g_browser->size());
}

ValueCell* native_set_link_root(Frame frame, EvalPos*) {
    std::string root = make_full_path(nullptr, arg_text(frame_arg(frame, 0)));
    if (!root.empty() && root.back() != '/') root += '/';
    g_link_program = root + "kesto-link";
    return unset_cell();
}

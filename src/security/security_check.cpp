// The security policy and the checks made before every file and network
// access.

#include "security/security.h"

#include <string>

#include "base/fatal.h"
#include "eval/error.h"
#include "platform/ask_key.h"
#include "platform/display.h"
#include "platform/real_path.h"

std::vector<SecurityPath> g_security_paths;

namespace {

// A security stop is a failure: the exit status says so.
constexpr int SecurityExitStatus = 1;

const char* const k_access_texts[] = {
    "open a port for read only on: ", "open a port for read/write on: ", "delete: ", "rename: ",
    "make a directory named: ",       "lower security",
};

bool covers(const std::string& entry, const std::string& path) {
    if (entry == "/") return !path.empty() && path[0] == '/';
    if (path.compare(0, entry.size(), entry) != 0) return false;
    return path.size() == entry.size() || path[entry.size()] == '/';
}

}  // namespace

uint32_t file_policy_of(const std::string& real_path, uint32_t default_policy, const std::vector<SecurityPath>& paths) {
    uint32_t policy = default_policy;
    for (const SecurityPath& entry : paths)
        if (covers(entry.path, real_path)) policy = entry.policy;
    return policy;
}

void allow_all() {
    g_security.net = g_security.library = g_security.shell = LevelAllow;
    g_security.file = file_policy_all(LevelAllow);
    g_security_paths.clear();
}

void apply_security_defaults() {
    if (!g_security.file_from_command_line) g_security.file = file_policy_all(LevelAllow);
}

namespace {
bool g_noninteractive = false;
}

void set_security_noninteractive(bool noninteractive) { g_noninteractive = noninteractive; }

bool security_noninteractive() { return g_noninteractive; }

void security_violation_quit() { quit_program("KESTO - Security Violation", SecurityExitStatus); }

bool ask_permission(const char* text) {
    if (security_noninteractive()) security_violation_quit();
    std::string prompt = "\nKESTO - Security Check\n";
    prompt += text;
    prompt += "\n[Y]es  [N]o  [A]llow all  [Q]uit? ";
    int answer = plat_ask_key(prompt.c_str(), "ynaq");
    // Ctrl-C backs out of the question: a No, so an interactive session
    // goes on rather than ending.
    if (answer == AskInterrupted) answer = 'n';
    if (answer == -1) {
        // No terminal: a question box when there is a display.
        static const char* const buttons[] = {"Yes", "No", "Allow all", "Quit"};
        const int pressed = plat_question_box("KESTO - Security Check", text, buttons, 4);
        if (pressed == -2) security_violation_quit();  // nobody to ask
        answer = pressed >= 0 && pressed < 3 ? "yna"[pressed] : 'q';
    }
    switch (answer) {
    case 'y': return true;
    case 'n': return false;
    case 'a': allow_all(); return true;
    default: quit_program("KESTO - Security Abort", SecurityExitStatus);
    }
}

void security_check(SecurityAccess access, SecurityCategory category, const char* target) {
    std::string shown = target ? target : "";
    uint32_t level;
    if (category == SecurityCategory::Net) {
        level = g_security.net;
    } else {
        // Decide on where the path really leads, not on the name asked for.
        shown = plat_real_path(shown);
        const uint32_t policy = file_policy_of(shown, g_security.file, g_security_paths);
        level = policy_level(policy, access == SecurityAccess::Read ? 0 : 1);
    }
    switch (level) {
    case LevelAllow: return;
    case LevelAsk: {
        if (security_noninteractive()) security_violation_quit();
        const unsigned index = static_cast<unsigned>(access);
        std::string text = "Script requests permission to ";
        text += index < std::size(k_access_texts) ? k_access_texts[index] : "";
        text += shown;
        if (ask_permission(text.c_str())) return;
        raise(ErrorCode::Security);
    }
    case LevelQuit: security_violation_quit();
    default: raise(ErrorCode::Security);  // throw, and any level out of range
    }
}

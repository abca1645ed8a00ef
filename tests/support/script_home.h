#pragma once
// The fixture of the tests that run kesto scripts against peers: a fresh
// home, shell commands and scripts run in it, and Python peers started
// from it. KESTO_BINARY names the binary under test.

#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "fresh_home.h"
#include "peer.h"

namespace fresh_home {

// `report block`: prints the message of the error the block raises (a
// user error's text, a system error's id), or the block's molded value.
inline constexpr const char* k_report_id =
    "report: func [b /local r] [either error? set/any 'r try b [\n"
    "    r: disarm r print either r/code = 800 [r/arg1] [form r/id]] [print either value? 'r [mold :r] [\"done\"]]]\n";
// The same, with a system error's first argument after its id.
inline constexpr const char* k_report_id_arg =
    "report: func [b /local r] [either error? set/any 'r try b [\n"
    "    r: disarm r print either r/code = 800 [r/arg1] [reform [r/id r/arg1]]] [print either value? 'r [mold :r] [\"done\"]]]\n";

class ScriptHome : public FreshHome {
protected:
    explicit ScriptHome(const char* prefix, const char* report = k_report_id) : FreshHome(prefix), m_report(report) {}

    // Runs a shell command line in the home; its output and errors together.
    RunResult shell(const std::string& command) {
        const fs::path out = home / "out.txt";
        const std::string cmd = "cd '" + home.string() + "' && { " + command + " ; } </dev/null >'" + out.string() +
                                "' 2>&1";
        const int raw = std::system(cmd.c_str());
        RunResult r{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(out)};
        fs::remove(out);
        return r;
    }
    // Runs a script (given without its header, the fixture's `report`
    // defined first) with [args]; [env] goes before the command.
    RunResult kesto(const std::string& source, const std::string& args = "", const std::string& env = "") {
        write_file(home / "script.k", "KESTO []\n" + std::string(m_report) + source);
        return shell(env + " timeout 300 " KESTO_BINARY " -cs script.k " + args);
    }
    // A Python program written to [name] in the home and started there.
    Peer python(const char* name, const char* source, const std::string& args = "",
                const char* interpreter = "python3") {
        write_file(home / name, source);
        return Peer(std::string("exec ") + interpreter + " " + name + " " + args, home);
    }

private:
    const char* m_report;
};

}  // namespace fresh_home

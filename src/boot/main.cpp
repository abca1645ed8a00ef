// The program entry.

#include "boot/host.h"
#include "eval/eval.h"
#include "platform/process.h"
#include "security/security.h"

namespace {

// Deep recursion in scripts needs a deep host stack: the interpreter runs
// on a thread of its own with this much, whatever the shell's limit is.
constexpr size_t InterpreterStack = size_t{64} << 20;

struct Entry {
    int argc;
    char** argv;
};

int run_interpreter(void* p) {
    Entry* entry = static_cast<Entry*>(p);
    char stack_base = 0;  // the evaluator measures its host stack from here
    set_stack_base(&stack_base);
    return host_main(host_options(), entry->argc, entry->argv);
}

}  // namespace

int main(int argc, char** argv) {
    parse_command_line(argc, argv, host_options(), g_security);
    Entry entry{argc, argv};
    return plat_run_with_stack(InterpreterStack, run_interpreter, &entry);
}

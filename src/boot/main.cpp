// The program entry.

#include "boot/host.h"
#include "eval/eval.h"
#include "security/security.h"

int main(int argc, char** argv) {
    char stack_base;  // the evaluator measures its host stack from here
    set_stack_base(&stack_base);
    HostOptions& options = host_options();
    parse_command_line(argc, argv, options, g_security);
    return host_main(options, argc, argv);
}

// The program entry.

#include "boot/host.h"
#include "security/security.h"

int main(int argc, char** argv) {
    HostOptions& options = host_options();
    parse_command_line(argc, argv, options, g_security);
    return host_main(options, argc, argv);
}

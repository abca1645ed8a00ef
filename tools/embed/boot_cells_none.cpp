// No pre-scanned boot image: the runtime decompresses and scans the boot
// text at start-up. Linked into the tool that makes the image, and into
// builds that do without it.
#include <cstddef>

extern const unsigned char k_boot_cells[] = {0};
extern const std::size_t k_boot_cells_size = 0;

struct EmbeddedScript {
    const unsigned char* data;
    std::size_t size;
};
extern const EmbeddedScript k_component_cells[] = {{nullptr, 0}};

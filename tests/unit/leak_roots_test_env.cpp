// Makes the leak checker of the sanitizer build see the header arena for
// every test in this binary.

#include <gtest/gtest.h>

#include "../support/leak_roots.h"
#include "values/series.h"

namespace {

class LeakRootsEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        init_memory();
        register_header_arena_with_leak_checker();
    }
};

const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new LeakRootsEnvironment);

}  // namespace

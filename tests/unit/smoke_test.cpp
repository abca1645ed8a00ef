/*
 * Checks that memory reports ready once init_memory has been called.
 */
#include <gtest/gtest.h>
#include "values/series.h"
TEST(Smoke, Init) { init_memory(); EXPECT_TRUE(memory_ready()); }

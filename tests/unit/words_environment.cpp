// Builds words and contexts before any test of this binary runs, as the
// start sequence does before anything else interns a spelling: only then do
// the operator words get consecutive numbers.

#include <gtest/gtest.h>

#include "values/context.h"

namespace {

class WordsEnvironment : public ::testing::Environment {
public:
    void SetUp() override { init_words(); }
};

[[maybe_unused]] ::testing::Environment* const g_words_environment =
    ::testing::AddGlobalTestEnvironment(new WordsEnvironment);

}  // namespace

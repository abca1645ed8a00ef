#pragma once
// Tests that run the kesto binary as a user does: each test gets a fresh
// home directory of its own, removed afterwards, and reads back what the
// program wrote.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace fresh_home {

namespace fs = std::filesystem;

struct RunResult {
    int status;
    std::string out;
};

inline std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_file(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// The fixture: [home] is made empty before each test and removed after it.
class FreshHome : public ::testing::Test {
protected:
    explicit FreshHome(const char* prefix) : m_prefix(prefix) {}
    void SetUp() override {
        home = fs::path(::testing::TempDir()) / (m_prefix + std::to_string(getpid()) + "_" +
                                                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(home);
        fs::create_directories(home);
    }
    void TearDown() override { fs::remove_all(home); }

    fs::path home;

private:
    std::string m_prefix;
};

}  // namespace fresh_home

#pragma once

// Test helpers: environment variables set for one test, and a fresh private temporary folder,
// so that tests never reach the user's real documents or configuration folders.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// Sets (or, for nullptr, unsets) environment variables and restores them when it goes.
class ScopedEnv {
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;

public:
    ScopedEnv() = default;
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
    ~ScopedEnv()
    {
        for (auto it = saved.rbegin(); it != saved.rend(); ++it) {
            if (it->second) setenv(it->first.c_str(), it->second->c_str(), 1);
            else unsetenv(it->first.c_str());
        }
    }
    void set(const std::string& name, const char* value)
    {
        const char* old = std::getenv(name.c_str());
        saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        if (value) setenv(name.c_str(), value, 1);
        else unsetenv(name.c_str());
    }
};

// A new empty folder under the test temporary folder, named after the running test.
inline std::filesystem::path FreshTestFolder(const std::string& prefix)
{
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) /
                                (prefix + "_" + std::to_string(getpid()) + "_" + info->test_suite_name() + "_" + info->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

// The permission bits of a file or folder; -1 when it does not exist.
inline int ModeOf(const std::filesystem::path& path)
{
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return -1;
    return static_cast<int>(st.st_mode & 07777);
}

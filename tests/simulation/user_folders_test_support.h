#pragma once

// The user's home, documents and configuration folders pointed into a test folder while the
// object lives: building a simulation reads the start-up options, makes the user folder and
// saves the default simulation file there, never in the real user folders.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "services/protected/scoped_env.h"

class TestUserFolders {
    ScopedEnv env;

public:
    // documents: the documents folder (empty: "Documents" inside dir)
    explicit TestUserFolders(const std::filesystem::path& dir, const std::filesystem::path& documents = {})
    {
        env.set("HOME", (dir / "home").c_str());
        env.set("XDG_DOCUMENTS_DIR", (documents.empty() ? dir / "Documents" : documents).c_str());
        env.set("XDG_CONFIG_HOME", (dir / "config").c_str());
        // where a script server writes its random password
        env.set("XDG_RUNTIME_DIR", (dir / "run").c_str());
    }
};

// An empty folder of the running test (prefix, process id and test name) under the test
// temporary folder, made afresh; the caller removes it when the test ends. The name of a
// parameterised test holds a '/': one folder all the same, so that removing it leaves nothing.
inline std::filesystem::path fresh_test_folder(const std::string& prefix)
{
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(name.begin(), name.end(), '/', '_');
    const std::filesystem::path dir =
        std::filesystem::path(::testing::TempDir()) / (prefix + "_" + std::to_string(getpid()) + "_" + name);
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

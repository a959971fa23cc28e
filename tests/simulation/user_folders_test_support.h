#pragma once

// The user's home, documents and configuration folders pointed into a test folder while the
// object lives: building a simulation reads the start-up options, makes the user folder and
// saves the default simulation file there, never in the real user folders.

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
    }
};

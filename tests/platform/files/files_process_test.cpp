#include "platform/Files.h"
#include "platform/Process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

fs::path fresh_dir(const std::string& name)
{
    fs::path dir = fs::path(::testing::TempDir()) / (name + "_" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// Sets an environment variable for one test and restores it afterwards.
struct EnvGuard {
    std::string name;
    bool had = false;
    std::string old;
    EnvGuard(std::string n, const char* value) : name(std::move(n))
    {
        if (const char* v = std::getenv(name.c_str())) {
            had = true;
            old = v;
        }
        if (value) setenv(name.c_str(), value, 1);
        else unsetenv(name.c_str());
    }
    ~EnvGuard()
    {
        if (had) setenv(name.c_str(), old.c_str(), 1);
        else unsetenv(name.c_str());
    }
};

// Waits for a file that a started process makes; the limit only guards against a hang.
bool wait_for_file(const fs::path& path)
{
    for (int i = 0; i < 2000; i++) {
        if (fs::exists(path)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

} // namespace

TEST(PlatformFiles, ProgramPathIsThisExecutable)
{
    std::string path = platform::program_path();
    ASSERT_FALSE(path.empty());
    EXPECT_TRUE(fs::equivalent(path, "/proc/self/exe"));
}

TEST(PlatformFiles, DocumentsAndUserFolders)
{
    {
        EnvGuard xdg("XDG_DOCUMENTS_DIR", "/data/docs");
        EXPECT_EQ(platform::documents_folder(), "/data/docs/");
        EXPECT_EQ(platform::user_folder(), "/data/docs/Tavik Data/");
    }
    {
        EnvGuard xdg("XDG_DOCUMENTS_DIR", "");
        EnvGuard home("HOME", "/home/user");
        EXPECT_EQ(platform::documents_folder(), "/home/user/Documents/");
    }
    {
        EnvGuard xdg("XDG_DOCUMENTS_DIR", nullptr);
        EnvGuard home("HOME", nullptr);
        EXPECT_EQ(platform::documents_folder(), "");
        EXPECT_EQ(platform::user_folder(), "");
    }
}

// Changes the working directory for one test and goes back afterwards.
struct CwdGuard {
    fs::path old = fs::current_path();
    ~CwdGuard() { fs::current_path(old); }
};

TEST(PlatformFiles, CurrentDirectoryAndDocumentsFallback)
{
    CwdGuard guard;
    fs::path dir = fresh_dir("platform_cwd");
    // a UTF-8 name passes through unchanged, with one "/" appended
    fs::path named = dir / "Donn\xc3\xa9" "es \xce\xbc";
    fs::create_directories(named);
    fs::current_path(named);
    EXPECT_EQ(platform::GetCurrentDirectoryPath(), fs::canonical(named).string() + "/");
    fs::current_path("/");
    EXPECT_EQ(platform::GetCurrentDirectoryPath(), "/");

    fs::current_path(named);
    {
        EnvGuard xdg("XDG_DOCUMENTS_DIR", "/data/docs");
        EXPECT_EQ(platform::GetDocumentsFolder(), "/data/docs/");
    }
    {
        EnvGuard xdg("XDG_DOCUMENTS_DIR", nullptr);
        EnvGuard home("HOME", nullptr);
        EXPECT_EQ(platform::GetDocumentsFolder(), fs::canonical(named).string() + "/");
    }

    // a working directory that was removed cannot be read: names appended still resolve in it
    fs::path gone = dir / "gone";
    fs::create_directories(gone);
    fs::current_path(gone);
    fs::remove(gone);
    EXPECT_EQ(platform::GetCurrentDirectoryPath(), "./");
    fs::current_path(guard.old);
    fs::remove_all(dir);
}

TEST(PlatformFiles, MakeFolderAndListDirectory)
{
    fs::path dir = fresh_dir("platform_files");
    std::string nested = (dir / "Tavik Data" / "Simulations").string() + "/";
    EXPECT_TRUE(platform::make_folder(nested));
    EXPECT_TRUE(platform::make_folder(nested)); // already there
    EXPECT_TRUE(fs::is_directory(nested));
    std::ofstream(dir / "file.txt") << "x";
    EXPECT_FALSE(platform::make_folder((dir / "file.txt" / "sub").string()));

    std::ofstream(dir / "\xce\xbc-data.txt") << "y";
    std::vector<platform::DirectoryEntry> entries;
    ASSERT_TRUE(platform::list_directory(dir.string(), entries));
    ASSERT_EQ(entries.size(), 3u);
    int folders = 0;
    bool utf8_seen = false;
    for (const auto& e : entries) {
        folders += e.is_directory;
        utf8_seen |= e.name == "\xce\xbc-data.txt";
        EXPECT_GT(e.modification_ns, 0);
        EXPECT_GT(e.creation_ns, 0);
    }
    EXPECT_EQ(folders, 1);
    EXPECT_TRUE(utf8_seen);
    EXPECT_FALSE(platform::list_directory((dir / "missing").string(), entries));
    EXPECT_TRUE(entries.empty());
    fs::remove_all(dir);
}

// Each argument reaches the started program as one argument: blanks, ";" and "$(...)" add no
// argument and run nothing.
TEST(PlatformProcess, ArgumentsArePassedAsAVector)
{
    fs::path dir = fresh_dir("platform_process");
    const std::string tricky = "a b; touch injected $(touch injected2)";
    ASSERT_TRUE(platform::start_process("touch", {(dir / tricky).string()}));
    ASSERT_TRUE(wait_for_file(dir / tricky));
    EXPECT_FALSE(fs::exists(dir / "injected"));
    EXPECT_FALSE(fs::exists(dir / "injected2"));

    EXPECT_FALSE(platform::start_process("", {}));
    EXPECT_FALSE(platform::start_process((dir / "no_such_program").string(), {}));
    fs::remove_all(dir);
}

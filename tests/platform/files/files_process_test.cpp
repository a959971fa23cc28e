/*
 * Exercises folder lookup, directory listing, process start and file replacement against the real
 * file system, environment and child processes. Tests that create files take an empty folder from
 * fresh_dir and delete it as their last step. Changes to the environment and the working directory
 * belong to the whole process, so they are held in guard objects whose destructors undo them even
 * when a failed ASSERT returns early. Two tests fork: one to get the id of an ended process, the
 * other to confine a file-size limit to a child.
 */
#include "platform/Files.h"
#include "platform/Image.h"
#include "platform/Process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The process id in the name keeps two runs of this binary at the same time apart. The remove_all
// clears what an earlier process with the same id may have left, so the folder is empty on return.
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
    // A null value unsets the variable while "" sets it to an empty string; the tests below need
    // both. The old value is copied into a string because the pointer from getenv may no longer be
    // valid after setenv or unsetenv.
    EnvGuard(std::string n, const char* value) : name(std::move(n))
    {
        if (const char* v = std::getenv(name.c_str())) {
            had = true;
            old = v;
        }
        if (value) setenv(name.c_str(), value, 1);
        else unsetenv(name.c_str());
    }
    // The flag separates a variable that was unset from one that was set but empty, which the
    // string alone could not tell.
    ~EnvGuard()
    {
        if (had) setenv(name.c_str(), old.c_str(), 1);
        else unsetenv(name.c_str());
    }
};

// Waits for a file that a started process makes; the limit only guards against a hang.
bool wait_for_file(const fs::path& path)
{
    // 2000 rounds of 5 ms give a limit of about 10 seconds; the usual wait ends at the first round
    // that sees the file.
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
    // Compares the files themselves and not the spelling of the paths, so a link on the way to the
    // program does not matter.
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
        // An empty XDG_DOCUMENTS_DIR counts as unset, so the folder is built from HOME.
        EnvGuard xdg("XDG_DOCUMENTS_DIR", "");
        EnvGuard home("HOME", "/home/user");
        EXPECT_EQ(platform::documents_folder(), "/home/user/Documents/");
    }
    {
        EnvGuard xdg("XDG_DOCUMENTS_DIR", nullptr);
        EnvGuard home("HOME", nullptr);
        // With nothing to build from, both results stay empty; user_folder does not turn into a
        // bare relative "Tavik Data/".
        EXPECT_EQ(platform::documents_folder(), "");
        EXPECT_EQ(platform::user_folder(), "");
    }
}

// Changes the working directory for one test and goes back afterwards.
struct CwdGuard {
    // Read when the guard is constructed, so the guard has to be declared before the first change
    // of directory.
    fs::path old = fs::current_path();
    ~CwdGuard() { fs::current_path(old); }
};

TEST(PlatformFiles, CurrentDirectoryAndDocumentsFallback)
{
    CwdGuard guard;
    fs::path dir = fresh_dir("platform_cwd");
    // a UTF-8 name passes through unchanged, with one "/" appended
    fs::path named = dir / "Donn\xc3\xa9" "es \xce\xbc";
    // The literal above is split after \xa9 because a hex escape takes every hex digit that
    // follows, and the "e" of "es" is one.
    fs::create_directories(named);
    fs::current_path(named);
    // The system reports the working directory with links resolved, so the expected path is made
    // canonical too.
    EXPECT_EQ(platform::GetCurrentDirectoryPath(), fs::canonical(named).string() + "/");
    fs::current_path("/");
    // The root already ends in "/", so no second one is added.
    EXPECT_EQ(platform::GetCurrentDirectoryPath(), "/");

    fs::current_path(named);
    {
        EnvGuard xdg("XDG_DOCUMENTS_DIR", "/data/docs");
        EXPECT_EQ(platform::GetDocumentsFolder(), "/data/docs/");
    }
    {
        EnvGuard xdg("XDG_DOCUMENTS_DIR", nullptr);
        EnvGuard home("HOME", nullptr);
        // Here documents_folder returns "", and GetDocumentsFolder gives the current directory in
        // its place.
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
    // A regular file stands where a parent folder would be needed, so the folder cannot be made.
    EXPECT_FALSE(platform::make_folder((dir / "file.txt" / "sub").string()));

    std::ofstream(dir / "\xce\xbc-data.txt") << "y";
    std::vector<platform::DirectoryEntry> entries;
    ASSERT_TRUE(platform::list_directory(dir.string(), entries));
    // The three are "Tavik Data", file.txt and the UTF-8 name: "Simulations" lies one level
    // deeper, and "." and ".." are not reported.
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
    // A failed listing also empties the vector, so the three entries of the call before do not
    // survive.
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
    // The started program runs alongside this one, so its file may appear only after start_process
    // has returned.
    ASSERT_TRUE(wait_for_file(dir / tricky));
    EXPECT_FALSE(fs::exists(dir / "injected"));
    EXPECT_FALSE(fs::exists(dir / "injected2"));

    EXPECT_FALSE(platform::start_process("", {}));
    // A program that cannot be found is reported by the return value of start_process itself.
    EXPECT_FALSE(platform::start_process((dir / "no_such_program").string(), {}));
    fs::remove_all(dir);
}

// Temporary files of writes that a kill cut off are told by their writer's process id: those of
// ended processes go, those of running ones (this one included) and every other name stay.
TEST(PlatformFiles, AbandonedTemporariesAreRemoved)
{
    const fs::path dir = fresh_dir("temporaries");
    const pid_t ended = fork();
    if (ended == 0) _exit(0);
    ASSERT_GT(ended, 0);
    // Until it is waited for, an ended child remains as a zombie that still holds its id and would
    // look like an existing process.
    waitpid(ended, nullptr, 0);
    const std::string gone = std::to_string(ended);
    const std::string alive = std::to_string(getppid());

    EXPECT_EQ(platform::temporary_file_name("/x/a.tvm", 3), "/x/a.tvm.saving." + std::to_string(getpid()) + ".3");
    // The first flag is for a call limited to "a.tvm", the second for a call without a target
    // name. The b.ovf temporary shows the difference: it stays in the first pass and goes in the
    // second.
    struct Case {
        std::string name;
        bool removed_for_a, removed_for_all;
    } cases[] = {
        {"a.tvm.saving." + gone + ".0", true, true},
        {"a.tvm.saving." + gone + ".12", true, true},
        {"b.ovf.saving." + gone + ".1", false, true},
        {"a.tvm.saving." + alive + ".0", false, false},
        {platform::temporary_file_name("a.tvm", 0), false, false}, // this process's own
        {"a.tvm.saving." + gone + ".x", false, false},
        {"a.tvm.saving." + gone, false, false},
        {"a.tvm.saving..0", false, false},
        {".saving." + gone + ".0", false, false},
        {"a.tvm.saving.99999999999999999.0", true, true},   // no such process can exist
        {"a.tvm", false, false},
    };
    auto make_all = [&] {
        for (const Case& c : cases) std::ofstream(dir / c.name) << "part";
    };
    make_all();
    // a folder and a link of that form stay
    fs::create_directory(dir / ("a.tvm.saving." + gone + ".5"));
    fs::create_symlink("a.tvm", dir / ("a.tvm.saving." + gone + ".6"));

    // The function returns how many files it removed: by the table 3 in the first pass, and 4 in
    // the second with b.ovf added.
    int expected = 0;
    for (const Case& c : cases) expected += c.removed_for_a;
    EXPECT_EQ(platform::remove_abandoned_temporaries(dir.string(), "a.tvm"), expected);
    for (const Case& c : cases) EXPECT_EQ(fs::exists(dir / c.name), !c.removed_for_a) << c.name;

    // Puts back the files the first pass removed, so the second starts from the full set.
    make_all();
    expected = 0;
    for (const Case& c : cases) expected += c.removed_for_all;
    EXPECT_EQ(platform::remove_abandoned_temporaries(dir.string() + "/"), expected);
    for (const Case& c : cases) EXPECT_EQ(fs::exists(dir / c.name), !c.removed_for_all) << c.name;
    EXPECT_TRUE(fs::is_directory(dir / ("a.tvm.saving." + gone + ".5")));
    EXPECT_TRUE(fs::is_symlink(dir / ("a.tvm.saving." + gone + ".6")));

    EXPECT_TRUE(platform::process_exists(getpid()));
    EXPECT_FALSE(platform::process_exists(ended));
    EXPECT_FALSE(platform::process_exists(0));
    EXPECT_EQ(platform::remove_abandoned_temporaries((dir / "missing").string()), 0);
    fs::remove_all(dir);
}

// A replacing write cut short (here by a file-size limit, which binds every user, root too)
// leaves the old file as it was and no temporary beside it: raw bytes and PNG images.
TEST(PlatformFiles, AReplacingWriteCutShortKeepsTheOldFile)
{
    const fs::path dir = fresh_dir("replacing");
    const std::string raw = (dir / "data.bin").string(), png = (dir / "image.png").string();
    ASSERT_TRUE(platform::write_file_replacing(raw, "old", 3));
    ASSERT_TRUE(platform::save_png_rgba(png, 4, 4, std::vector<unsigned char>(4 * 4 * 4, 200)));
    const std::vector<unsigned char> before = platform::load_image_bgra(png, 4, 4);
    // Without this check a failed load here and another at the end would compare equal as two
    // empty vectors.
    ASSERT_FALSE(before.empty());

    // The limit is set in a child because a lowered hard limit cannot be raised again without
    // privilege, and the parent still has files to write.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // By default this signal ends the process; when it is ignored, the write past the limit
        // fails with an error that the tested functions must handle.
        std::signal(SIGXFSZ, SIG_IGN);
        const struct rlimit limit = {4096, 4096};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(2);
        // Both outputs must pass 4096 bytes: the raw one has 100000, and the image is 262144 bytes
        // of noise, which PNG can hardly compress. The fixed seed makes the same noise on each
        // run.
        const std::string big(100000, 'x');
        std::vector<unsigned char> noise(256 * 256 * 4);
        std::mt19937 gen(1);
        for (unsigned char& b : noise) b = static_cast<unsigned char>(gen());
        const bool raw_written = platform::write_file_replacing(raw, big.data(), big.size());
        const bool png_written = platform::save_png_rgba(png, 256, 256, noise);
        // Status 0 means both writes reported failure, 1 that at least one claimed success, and 2
        // above that the limit could not be set. _exit skips the exit handlers and stream flushing
        // inherited from the test program.
        _exit(raw_written || png_written ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "a write past the limit was reported as done";

    std::ifstream in(raw, std::ios::binary);
    const std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(kept, "old");
    EXPECT_EQ(platform::load_image_bgra(png, 4, 4), before);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    // Directory iteration has no fixed order, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, std::vector<std::string>({"data.bin", "image.png"}));
    fs::remove_all(dir);
}

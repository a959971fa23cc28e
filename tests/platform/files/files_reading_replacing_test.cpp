// Names resolved in a folder, whole files read only when they are regular files of a bounded size,
// and files replaced through a temporary file beside them.

#include "platform/Files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace files_reading_replacing_test {

namespace fs = std::filesystem;

// Gives each test a folder named after the process id and the test, so tests run in parallel
// processes do not meet. The helpers write and read whole files in binary mode, separately from
// the functions under test.
class FilesReadingReplacingTest : public ::testing::Test {
protected:
    fs::path dir;

    void SetUp() override
    {
        dir = fs::path(::testing::TempDir()) /
              ("files_rr_" + std::to_string(getpid()) + "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override
    {
        // Deleting entries needs write and search rights on the folder, so the owner's rights are
        // added first.
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(dir);
    }

    // The unnamed stream is closed at the end of its statement, so the text is in the file before
    // the path is returned. Parent folders are not created.
    std::string write(const std::string& name, const std::string& text)
    {
        const std::string path = (dir / name).string();
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    // A file that is missing or cannot be opened gives "", the same as an empty one; where that
    // matters, a test has to check existence or rights itself.
    static std::string read(const fs::path& path)
    {
        std::ifstream is(path, std::ios::binary);
        std::stringstream ss;
        ss << is.rdbuf();
        return ss.str();
    }
    // the names in the folder holding the mark of a temporary file
    std::vector<std::string> temporaries() const
    {
        // Looks at the top level of the folder only; a temporary inside a subfolder is not listed.
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir))
            if (e.path().filename().string().find(".saving.") != std::string::npos) names.push_back(e.path().filename().string());
        return names;
    }
};

// The join is textual: a missing "/" is added, backslashes become slashes, and ".." is kept as
// written. A leading backslash also marks a full path, so "\data\x.txt" gives "/data/x.txt" and
// not a path under "/work/".
TEST(ResolveInFolder, RelativeNamesAreTakenInTheFolderAndFullPathsStay)
{
    const struct {
        const char *folder, *name, *path;
    } cases[] = {
        {"/work/", "x.txt", "/work/x.txt"},
        {"/work", "x.txt", "/work/x.txt"},
        {"/work/", "sub/x.txt", "/work/sub/x.txt"},
        {"/work/", "../x.txt", "/work/../x.txt"},
        {"/work/", "sub\\deeper\\x.txt", "/work/sub/deeper/x.txt"},
        {"/work/", "/data/x.txt", "/data/x.txt"},
        {"/work/", "\\data\\x.txt", "/data/x.txt"},
        {"relative/", "sub/x.txt", "relative/sub/x.txt"},
        // without a folder a name stays relative to the current folder
        {"", "sub/x.txt", "sub/x.txt"},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::resolve_in_folder(c.folder, c.name), c.path) << c.folder << " + " << c.name;
}

TEST_F(FilesReadingReplacingTest, ARegularFileIsReadWholeUpToItsBound)
{
    // larger than one piece of the reader, with every byte value in it
    std::string text(3 * (size_t(1) << 20) + 12345, '\0');
    // 7919 is odd, so multiplying by it modulo 256 repeats no value within 256 steps: each run of
    // 256 bytes holds every value once.
    for (size_t i = 0; i < text.size(); i++) text[i] = static_cast<char>((i * 7919) & 0xff);
    const std::string path = write("data.bin", text);

    std::string bytes = "old";
    // The bound is inclusive: a file of exactly that size is read, while a bound one byte lower
    // gives too_large and leaves the caller's string untouched.
    EXPECT_EQ(platform::read_regular_file(path, text.size(), bytes), platform::ReadStatus::ok);
    EXPECT_EQ(bytes, text);
    bytes = "old";
    EXPECT_EQ(platform::read_regular_file(path, text.size() - 1, bytes), platform::ReadStatus::too_large);
    EXPECT_EQ(bytes, "old");
    // An empty file is a success that overwrites "old" with "", so only the status tells it from a
    // failure.
    EXPECT_EQ(platform::read_regular_file(write("empty", ""), 10, bytes), platform::ReadStatus::ok);
    EXPECT_EQ(bytes, "");
    EXPECT_EQ(platform::read_regular_file((dir / "missing").string(), 10, bytes), platform::ReadStatus::missing);
    const std::string why = platform::read_status_text(platform::ReadStatus::too_large, path, 100);
    EXPECT_NE(why.find("larger than 100 bytes"), std::string::npos) << why;
}

TEST_F(FilesReadingReplacingTest, DevicesFifosAndFoldersAreRefusedAtOnce)
{
    const std::string fifo = (dir / "fifo").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        std::string path, kind;
    } cases[] = {
        {fifo, "a FIFO"},            // no writer: an open for reading would wait for ever
        {"/dev/zero", "a device"},   // endless
        {"/dev/urandom", "a device"},
        {dir.string(), "a folder"},
    };
    for (const auto& c : cases) {
        const auto start = std::chrono::steady_clock::now();
        std::string bytes = "kept";
        // The bound of 1 GiB is high on purpose: the refusal has to come from the kind of file,
        // not from reading until a size limit is met.
        EXPECT_EQ(platform::read_regular_file(c.path, size_t(1) << 30, bytes), platform::ReadStatus::not_regular) << c.path;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << c.path;
        EXPECT_EQ(bytes, "kept");
        const std::string why = platform::read_status_text(platform::ReadStatus::not_regular, c.path, 0);
        // rfind with position 0 matches only at the start, so this is a prefix test; for /dev/zero
        // the text must begin with the quoted path, " : " and "a device".
        EXPECT_EQ(why.rfind("\"" + c.path + "\" : " + c.kind, 0), 0u) << why;
    }
}

TEST_F(FilesReadingReplacingTest, AReplacementTouchesTheTargetOnlyWhenCommitted)
{
    const std::string target = write("data.txt", "old rows\n");
    // Rights of 0640 differ from the 0644 a new file gets under the common umask, so the check
    // after the commit can show that they were carried over.
    ASSERT_EQ(chmod(target.c_str(), 0640), 0);
    {
        // abandoned before the commit: the old file stays, the temporary goes
        platform::FileReplacement replacement;
        // begin prepares the temporary, the caller writes to it by name, and commit puts it in
        // place. Here the block ends without a commit, so the destructor has to remove it.
        ASSERT_TRUE(replacement.begin(target, false));
        std::ofstream(replacement.temporary(), std::ios::binary) << "half a ro";
        EXPECT_EQ(read(target), "old rows\n");
    }
    EXPECT_EQ(read(target), "old rows\n");
    EXPECT_TRUE(temporaries().empty());

    // an append starts from the old content; the replaced file keeps its access rights
    platform::FileReplacement append;
    ASSERT_TRUE(append.begin(target, true));
    EXPECT_EQ(read(append.temporary()), "old rows\n");
    // Append mode is needed: a plain ofstream would truncate the temporary and lose the old rows
    // that begin copied into it. The stream is closed at the end of the statement, before the
    // commit.
    std::ofstream(append.temporary(), std::ios::binary | std::ios::app) << "new row\n";
    EXPECT_EQ(read(target), "old rows\n");
    ASSERT_TRUE(append.commit());
    EXPECT_EQ(read(target), "old rows\nnew row\n");
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_TRUE(temporaries().empty());

    // a missing target: an append starts empty
    platform::FileReplacement fresh;
    ASSERT_TRUE(fresh.begin((dir / "new.txt").string(), true));
    EXPECT_EQ(read(fresh.temporary()), "");
    ASSERT_TRUE(fresh.commit());
    // Existence is checked directly because read would return "" for a missing file as well.
    EXPECT_TRUE(fs::exists(dir / "new.txt"));
}

TEST_F(FilesReadingReplacingTest, ALinkStaysAndTheFileItPointsToIsReplaced)
{
    fs::create_directories(dir / "real");
    // The subfolder had to be made first, since the stream opened in write does not create it.
    const std::string real = write("real/data.txt", "old\n");
    fs::create_symlink(real, dir / "link.txt");
    platform::FileReplacement replacement;
    ASSERT_TRUE(replacement.begin((dir / "link.txt").string(), true));
    // the temporary is made beside the file the link points to
    EXPECT_EQ(fs::path(replacement.temporary()).parent_path(), fs::canonical(dir / "real"));
    std::ofstream(replacement.temporary(), std::ios::binary | std::ios::app) << "more\n";
    ASSERT_TRUE(replacement.commit());
    // Replacing the link's own name would have left a regular file here; as the file behind it was
    // replaced, the link still leads to the new content.
    EXPECT_TRUE(fs::is_symlink(dir / "link.txt"));
    EXPECT_EQ(read(real), "old\nmore\n");
}

TEST_F(FilesReadingReplacingTest, WhatCannotBeReplacedOrKeptIsRefused)
{
    // a FIFO (standing in for a device: the rename would take the node away) is never replaced
    const std::string fifo = (dir / "fifo").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Both modes are tried because an append also has to read the old content, and opening a FIFO
    // for reading waits until there is a writer.
    for (bool append : {false, true}) {
        platform::FileReplacement toFifo;
        EXPECT_FALSE(toFifo.begin(fifo, append));
    }
    EXPECT_FALSE(platform::write_file_replacing(fifo, "x", 1));
    EXPECT_FALSE(platform::write_file_replacing(dir.string(), "x", 1));
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_TRUE(fs::is_directory(dir));

    const std::string locked = write("locked.txt", "kept\n");
    ASSERT_EQ(chmod(locked.c_str(), 0), 0);
    if (access(locked.c_str(), R_OK) != 0) { // (root reads it anyway)
        platform::FileReplacement toLocked;
        // The old content cannot be read, so an append could not start from it; begin must fail
        // instead of going on with an empty temporary that would drop the old rows.
        EXPECT_FALSE(toLocked.begin(locked, true));
        // Rights are given back before the comparison, as read would return "" for a file it
        // cannot open.
        ASSERT_EQ(chmod(locked.c_str(), 0600), 0);
        EXPECT_EQ(read(locked), "kept\n");
    }
    // Stands outside the condition, so it also covers the refused FIFO and folder when the locked
    // case is skipped.
    EXPECT_TRUE(temporaries().empty());

    // a folder where no file can be made
    fs::create_directories(dir / "readonly");
    fs::permissions(dir / "readonly", fs::perms::owner_read | fs::perms::owner_exec);
    // The rights bind an ordinary user but not root, so the case runs only where writing is really
    // denied.
    if (access((dir / "readonly").c_str(), W_OK) != 0) {
        platform::FileReplacement inReadOnly;
        EXPECT_FALSE(inReadOnly.begin((dir / "readonly" / "x.txt").string(), false));
        // After a failed begin there is no temporary name that a caller could write to.
        EXPECT_TRUE(inReadOnly.temporary().empty());
    }
    // TearDown adds rights to the outer folder only, so those of this subfolder are restored here.
    fs::permissions(dir / "readonly", fs::perms::owner_all);
}

} // namespace files_reading_replacing_test

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "services/ProtectedText.h"
#include "services/protected/scoped_env.h"

namespace fs = std::filesystem;

namespace {

std::string read_bytes(const fs::path& file)
{
    std::ifstream is(file, std::ios::binary);
    std::stringstream ss;
    ss << is.rdbuf();
    return ss.str();
}

class ProtectedTextTest : public ::testing::Test {
protected:
    fs::path dir = FreshTestFolder("protected");
    fs::path key_folder = dir / "config" / "tavik";
    std::string key_file = (key_folder / "secretbox.key").string();
    void TearDown() override { fs::remove_all(dir); }
};

} // namespace

TEST_F(ProtectedTextTest, KeyFileFollowsTheConfigurationFolder)
{
    struct Case {
        const char* name;
        const char* xdg_config;
        const char* home;
        std::string expected;
    };
    const Case cases[] = {
        {"XDG_CONFIG_HOME", "/tmp/cfg", "/home/u", "/tmp/cfg/tavik/secretbox.key"},
        {"XDG_CONFIG_HOME ending in a slash", "/tmp/cfg/", "/home/u", "/tmp/cfg/tavik/secretbox.key"},
        {"a relative XDG_CONFIG_HOME is ignored", "cfg", "/home/u", "/home/u/.config/tavik/secretbox.key"},
        {"an empty XDG_CONFIG_HOME is ignored", "", "/home/u/", "/home/u/.config/tavik/secretbox.key"},
        {"no XDG_CONFIG_HOME", nullptr, "/home/u", "/home/u/.config/tavik/secretbox.key"},
        {"no folder at all", nullptr, nullptr, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnv env;
        env.set("XDG_CONFIG_HOME", c.xdg_config);
        env.set("HOME", c.home);
        EXPECT_EQ(ProtectedTextKeyFile(), c.expected);
    }
}

TEST_F(ProtectedTextTest, RoundTripWithAFreshNonceEachTime)
{
    const std::string texts[] = {"", "hunter2", "OmpThreads", std::string("line\nbreak\0nul", 14), "pässwörd ✓", std::string(300, 'x')};
    for (const auto& text : texts) {
        SCOPED_TRACE(text);
        std::string first, second, why;
        ASSERT_TRUE(ProtectText(text, first, key_file, &why)) << why;
        ASSERT_TRUE(ProtectText(text, second, key_file));
        EXPECT_TRUE(IsProtectedText(first));
        EXPECT_NE(first, second);
        // one line of base64 after the prefix
        EXPECT_EQ(first.find_first_of("\r\n", 0), std::string::npos);
        if (text.size() > 3) {
            EXPECT_EQ(first.find(text), std::string::npos);
        }

        std::string opened = "stale";
        ASSERT_TRUE(UnprotectText(first, opened, key_file));
        EXPECT_EQ(opened, text);
        ASSERT_TRUE(UnprotectText(second, opened, key_file));
        EXPECT_EQ(opened, text);
    }
}

TEST_F(ProtectedTextTest, KeyIsMadeOnceInAPrivateFolder)
{
    // an existing configuration folder open to others is closed when the key is first made
    fs::create_directories(key_folder);
    fs::permissions(key_folder, fs::perms(0755));
    std::string line;
    ASSERT_TRUE(ProtectText("secret", line, key_file));
    EXPECT_EQ(ModeOf(key_folder), 0700);
    EXPECT_EQ(ModeOf(key_file), 0600);
    EXPECT_EQ(fs::file_size(key_file), 32u);
    const std::string key = read_bytes(key_file);

    // later writes keep the key; no temporary files are left beside it
    ASSERT_TRUE(ProtectText("other", line, key_file));
    EXPECT_EQ(read_bytes(key_file), key);
    EXPECT_EQ(std::distance(fs::directory_iterator(key_folder), fs::directory_iterator()), 1);

    // a key file that others could read is closed to them when it is used
    fs::permissions(key_file, fs::perms(0644));
    std::string opened;
    EXPECT_TRUE(UnprotectText(line, opened, key_file));
    EXPECT_EQ(ModeOf(key_file), 0600);

    // missing parents of the folder are made private too
    const fs::path deep = dir / "a" / "b" / "tavik" / "secretbox.key";
    ASSERT_TRUE(ProtectText("secret", line, deep.string()));
    EXPECT_EQ(ModeOf(dir / "a"), 0700);
    EXPECT_EQ(ModeOf(deep), 0600);
}

TEST_F(ProtectedTextTest, LinesThatDoNotOpen)
{
    std::string line;
    ASSERT_TRUE(ProtectText("secret", line, key_file));

    // another account's key, or the key lost: the line does not open, and no key is made
    const std::string other_key = (dir / "other" / "tavik" / "secretbox.key").string();
    std::string opened = "stale";
    EXPECT_FALSE(UnprotectText(line, opened, other_key));
    EXPECT_EQ(opened, "");
    EXPECT_FALSE(fs::exists(other_key));
    std::string other_line;
    ASSERT_TRUE(ProtectText("x", other_line, other_key));
    EXPECT_FALSE(UnprotectText(line, opened, other_key));

    std::string flipped = line;
    flipped[flipped.size() - 5] = flipped[flipped.size() - 5] == 'A' ? 'B' : 'A';
    const std::string prefix = PROTECTED_TEXT_PREFIX;
    const struct {
        const char* name;
        std::string line;
    } damaged[] = {
        {"not a protected line", "secret"},
        {"prefix alone", prefix},
        {"altered ciphertext", flipped},
        {"cut short", line.substr(0, prefix.size() + 20)},
        {"not base64", prefix + "!!!!not*base64!!!!"},
        {"empty", ""},
    };
    for (const auto& d : damaged) {
        SCOPED_TRACE(d.name);
        opened = "stale";
        EXPECT_FALSE(UnprotectText(d.line, opened, key_file));
        EXPECT_EQ(opened, "");
    }
}

TEST_F(ProtectedTextTest, UnusableKeyFileIsReportedAndKept)
{
    fs::create_directories(key_folder);
    {
        std::ofstream os(key_file, std::ios::binary);
        os << "too short";
    }
    fs::permissions(key_file, fs::perms(0600));
    std::string line = "stale", why;
    EXPECT_FALSE(ProtectText("hunter2", line, key_file, &why));
    EXPECT_EQ(line, "");
    EXPECT_NE(why.find(key_file), std::string::npos);
    EXPECT_EQ(why.find("hunter2"), std::string::npos);
    // never replaced: it may be a key that some file still needs
    EXPECT_EQ(read_bytes(key_file), "too short");

    // no folder for a key at all
    EXPECT_FALSE(ProtectText("hunter2", line, "", &why));
}

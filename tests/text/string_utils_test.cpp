/*
 * Pins the exact results of the text and path helpers with small written-out inputs, most of them
 * edge cases such as empty fields, missing separators and doubled slashes. The text tests work on
 * values alone. The last two path tests make real files in a folder of their own under the test
 * temp directory, named with the process id so that runs side by side do not meet, and remove it
 * at the end.
 */
#include "text/PathUtils.h"
#include "text/StringUtils.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using Fields = std::vector<std::string>;

TEST(StringUtils, SplitText)
{
    // Empty fields at the start and in the middle are kept, but a separator at the very end opens
    // no further field: "a," gives one field and "," gives one empty field. Without any separators
    // the text comes back whole as one field, even when it is empty.
    EXPECT_EQ(SplitText("a,,b", ","), (Fields{"a", "", "b"}));
    EXPECT_EQ(SplitText(",a", ","), (Fields{"", "a"}));
    EXPECT_EQ(SplitText("a,", ","), (Fields{"a"}));
    EXPECT_EQ(SplitText(",", ","), (Fields{""}));
    EXPECT_EQ(SplitText("", ","), Fields{});
    EXPECT_EQ(SplitText("abc", ","), (Fields{"abc"}));
    EXPECT_EQ(SplitText("a,b", std::vector<std::string>{}), (Fields{"a,b"}));
    EXPECT_EQ(SplitText("", std::vector<std::string>{}), (Fields{""}));
    // on a tie the separator listed first wins
    EXPECT_EQ(SplitText("a, b", ", ", ","), (Fields{"a", "b"}));
    // Both separators match at index 1. With "," listed first only the comma is taken, so the
    // blank stays at the head of the next field.
    EXPECT_EQ(SplitText("a, b", ",", ", "), (Fields{"a", " b"}));
    EXPECT_EQ(SplitText("1, 2; 3, 4", "; ", ", "), (Fields{"1", "2", "3", "4"}));
    EXPECT_EQ(SplitText("x<>y<>", std::string("<>")), (Fields{"x", "y"}));
    // an empty separator never matches instead of looping
    EXPECT_EQ(SplitText("ab", std::vector<std::string>{""}), (Fields{"ab"}));
    // a separator that occurs inside another that was taken is looked for again after it
    EXPECT_EQ(SplitText("a;,b,c;d", ";,", ","), (Fields{"a", "b", "c;d"}));
    // Two different separators side by side count as two, so an empty field lies between them.
    EXPECT_EQ(SplitText("a,;b;c", ",", ";"), (Fields{"a", "", "b", "c"}));

    // a long list where one separator occurs only at the end: every field in order
    std::string text;
    Fields expect;
    for (int i = 0; i < 20000; i++) {
        text += std::to_string(i) + ",";
        expect.push_back(std::to_string(i));
    }
    // The text is 108890 characters long here, 88890 digits and 20000 commas, and the only ";"
    // comes after all of it. Searching for the ";" afresh at each field would scan nearly the
    // whole rest of the text every time.
    text += "last;tail";
    expect.push_back("last");
    expect.push_back("tail");
    EXPECT_EQ(SplitText(text, ",", ";"), expect);
}

// Runs of blanks and tabs, in any mix, separate words as one separator: no word is empty.
TEST(StringUtils, SplitWords)
{
    EXPECT_EQ(SplitWords("setangle permalloy\t 90 45"), (Fields{"setangle", "permalloy", "90", "45"}));
    EXPECT_EQ(SplitWords("cellsize\t\tpermalloy\t\t5e-9"), (Fields{"cellsize", "permalloy", "5e-9"}));
    EXPECT_EQ(SplitWords("  a \t b  "), (Fields{"a", "b"}));
    EXPECT_EQ(SplitWords("one"), (Fields{"one"}));
    // Unlike SplitText, which can return empty fields, a text of nothing but blanks and tabs has
    // no words at all.
    EXPECT_EQ(SplitWords(" \t "), Fields{});
    EXPECT_EQ(SplitWords(""), Fields{});
}

TEST(StringUtils, ReplaceEraseRemoveJoin)
{
    std::string t = "x+x";
    // The text is changed in place; the return value tells whether anything was replaced.
    EXPECT_TRUE(ReplaceAll(t, "x", "xx"));
    EXPECT_EQ(t, "xx+xx");
    std::string empty;
    EXPECT_FALSE(ReplaceAll(empty, "x", "y"));
    std::string none = "abc";
    EXPECT_FALSE(ReplaceAll(none, "z", "y"));
    // An empty search text counts as not found.
    EXPECT_FALSE(ReplaceAll(none, "", "y"));
    // occurrences are taken left to right without overlap, and what was inserted is not searched
    std::string overlap = "aaa";
    EXPECT_TRUE(ReplaceAll(overlap, "aa", "b"));
    EXPECT_EQ(overlap, "ba");
    std::string grow = "mmm";
    EXPECT_TRUE(ReplaceAll(grow, "m", "mm"));
    EXPECT_EQ(grow, "mmmmmm");

    EXPECT_EQ(RemoveSpaces("1, 2,  3"), "1,2,3");
    // Only blanks go; the tab stays.
    EXPECT_EQ(RemoveSpaces("a\tb c"), "a\tbc");

    // One pass only: taking out the inner "ab" joins the outer letters into a new "ab", and that
    // one stays.
    EXPECT_EQ(EraseAll("aabb", "ab"), "ab");
    EXPECT_EQ(EraseAll("abab", "ab"), "");
    EXPECT_EQ(EraseAll("abc", ""), "abc");
    EXPECT_EQ(EraseAll("1, 2; 3:", ":", ",", ";"), "1 2 3");
    EXPECT_EQ(EraseAll("aaa", "aa"), "a");
    EXPECT_EQ(EraseAll("xaaaay", "aa"), "xy");
    // long texts: every occurrence goes, the rest stays in order
    std::string many, kept;
    for (int i = 0; i < 20000; i++) {
        many += "ab" + std::to_string(i % 10);
        kept += std::to_string(i % 10);
    }
    EXPECT_EQ(EraseAll(many, "ab"), kept);
    std::string replaced = many;
    // The 60000 characters shrink to the 20000 digits, the same result as EraseAll, and true is
    // returned because something was replaced.
    EXPECT_TRUE(ReplaceAll(replaced, "ab", ""));
    EXPECT_EQ(replaced, kept);

    EXPECT_EQ(JoinText({}, ", "), "");
    EXPECT_EQ(JoinText({"a"}, ", "), "a");
    EXPECT_EQ(JoinText({"a", "", "b"}, ", "), "a, , b");
}

TEST(StringUtils, SubstringsListsAndIndices)
{
    EXPECT_EQ(substring_before("key\tvalue", "\t"), "key");
    EXPECT_EQ(substring_after("key\tvalue", "\t"), "value");
    // Without the separator both halves are empty; neither returns the whole text.
    EXPECT_EQ(substring_before("keyvalue", "\t"), "");
    EXPECT_EQ(substring_after("keyvalue", "\t"), "");
    // An empty separator matches at the very start, so nothing lies before it and the whole text
    // after it.
    EXPECT_EQ(substring_before("abc", ""), "");
    EXPECT_EQ(substring_after("abc", ""), "abc");

    Fields abc{"a", "b", "c"};
    // The range is half open, from the first index up to but not including the second; -1 stands
    // for the end of the list.
    EXPECT_EQ(GetSubVector(abc, 1, -1), (Fields{"b", "c"}));
    EXPECT_EQ(GetSubVector(abc, 0, 1), (Fields{"a"}));
    EXPECT_EQ(GetSubVector(abc, 2, 2), Fields{});
    EXPECT_EQ(GetSubVector(abc, 1, 10), (Fields{"b", "c"})); // clamped, not read past the end
    EXPECT_EQ(GetSubVector(abc, 3, 1), Fields{});

    EXPECT_EQ(find_string_index(abc, "b"), 1);
    EXPECT_EQ(find_string_index(abc, "B"), -1);
    // Entries are compared whole: "ab" contains "a" but does not match, so the answer is index 1.
    EXPECT_EQ(find_string_index({"ab", "a"}, "a"), 1);
    EXPECT_TRUE(VectorContains({1, 5, 9}, 5));
    EXPECT_FALSE(VectorContains({}, 0));
    EXPECT_EQ(make_string_vector("x", "y"), (Fields{"x", "y"}));
}

TEST(StringUtils, PathsAndFileNames)
{
    struct Case {
        std::string path, folder, name;
    };
    // A doubled forward slash folds into one, while two backslashes each turn into a slash and
    // stay two, hence "d//". A path without any slash has an empty folder.
    const Case cases[] = {
        {"C:\\data\\run1.txt", "C:/data/", "run1.txt"},
        {"a//b/c.txt", "a/b/", "c.txt"},
        {"d\\\\f.txt", "d//", "f.txt"},
        {"run1.txt", "", "run1.txt"},
        {"", "", ""},
        {"/", "/", ""},
    };
    for (const Case& c : cases) {
        // GetDirectory cuts its argument down to the file name while returning the folder, so it
        // needs a copy it can change.
        std::string path = c.path;
        EXPECT_EQ(GetDirectory(path), c.folder) << c.path;
        EXPECT_EQ(path, c.name) << c.path;
    }

    // The extension runs from the last dot to the end and includes the dot; without a dot it is
    // empty.
    EXPECT_EQ(GetFileExtension("default.tvm"), ".tvm");
    EXPECT_EQ(GetFileExtension("data.old.txt"), ".txt");
    EXPECT_EQ(GetFileExtension("name"), "");
    EXPECT_EQ(GetFileExtension("name."), ".");
    EXPECT_EQ(GetFileExtension(".tvm"), ".tvm");
    EXPECT_EQ(GetFileExtension("C:/my.folder/file"), ".folder/file");

    EXPECT_EQ(GetFileDirectory("C:\\Sims\\run1.tvm"), "C:/Sims/");
    EXPECT_EQ(GetFileDirectory("C:/Sims//a/b.txt"), "C:/Sims/a/");
    EXPECT_EQ(GetFileDirectory("run1.tvm"), "");
    EXPECT_EQ(GetFileDirectory("C:/Sims/"), "C:/Sims/");
    EXPECT_EQ(GetFileDirectory("/"), "/");
    EXPECT_EQ(GetFileDirectory("C:\\Sims\\\\run1.tvm"), "C:/Sims//");

    EXPECT_EQ(NormalizePathSeparators("a\\\\b//c///"), "a/b/c///");
}

TEST(PathUtils, ProgramFolderAndName)
{
    std::string folder = GetProgramDirectory();
    std::string name = GetProgramFileName();
    ASSERT_FALSE(name.empty());
    EXPECT_EQ(folder.back(), '/');
    // On Linux /proc/self/exe links to the running program. The folder must end in "/" for the two
    // parts to join into that path.
    EXPECT_EQ(std::filesystem::canonical("/proc/self/exe").string(), folder + name);
}

TEST(PathUtils, ListDirectoryFilesFiltersAndSortsOldestFirst)
{
    std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / ("list_files_" + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    // A folder whose name passes both the prefix and the ending, so the listing must leave it out
    // for being a folder. This call also creates dir itself.
    std::filesystem::create_directories(dir / "img_3.png");
    // img_2 is made first and dated older; img_1 second and newer.
    for (const char* name : {"img_2.png", "img_1.png", "note.txt", "img_4.PNG", "img_\xc3\xa9.png"}) std::ofstream(dir / name) << "x";
    // Files made in quick succession can carry nearly equal times, so the order is fixed by
    // setting access and modification time to given seconds.
    auto set_mtime = [&](const char* name, long sec) {
        timespec times[2] = {{sec, 0}, {sec, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, (dir / name).c_str(), times, 0), 0);
    };
    set_mtime("img_2.png", 1000);
    set_mtime("img_1.png", 2000);
    set_mtime("img_\xc3\xa9.png", 3000);

    std::string folder = dir.string() + "/";
    std::vector<std::string> files = ListDirectoryFiles(folder, "img", ".png");
    // Of the entries beginning with "img", img_3.png is a folder and img_4.PNG fails because the
    // ending is compared with case. The check is an ASSERT since the lines below index the list.
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files[0], folder + "img_2.png");
    EXPECT_EQ(files[1], folder + "img_1.png");
    EXPECT_EQ(files[2], folder + "img_\xc3\xa9.png"); // UTF-8 names pass through unchanged

    EXPECT_EQ(ListDirectoryFiles(folder, "", ".txt"), Fields{folder + "note.txt"});
    EXPECT_EQ(ListDirectoryFiles(folder, "", "a_very_long_ending_longer_than_names").size(), 0u);
    // A folder that does not exist gives an empty list, not an exception.
    EXPECT_EQ(ListDirectoryFiles(folder + "missing/", "", "").size(), 0u);
    std::filesystem::remove_all(dir);
}

// A program is started directly with its arguments, each one argument whatever it holds.
TEST(PathUtils, OpenWithShellStartsProgramsWithArgumentVector)
{
    std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / ("open_shell_" + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    // A shell would split this name at the blanks, run what follows the ";" and expand $HOME.
    // Passed as one argument it becomes one file with exactly this name.
    std::filesystem::path target = dir / "made by; touch \"$HOME\"";
    OpenWithShell("/usr/bin/touch", {target.string()});
    bool made = false;
    // The program runs on its own, so the file is polled for: 2000 rounds of 5 ms allow about 10
    // s, and the loop ends as soon as the file exists.
    for (int i = 0; i < 2000 && !made; i++) { // the limit only guards against a hang
        made = std::filesystem::exists(target);
        if (!made) usleep(5000);
    }
    EXPECT_TRUE(made);
    std::filesystem::remove_all(dir);
}

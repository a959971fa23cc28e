// Lines of a command file that a new user gets wrong, each run by the program: the file ends at
// the line with status 1, and standard error says why.

#include <gtest/gtest.h>

#include <fstream>

#include "../simulation/commands/refused_lines.h"
#include "../simulation/user_folders_test_support.h"
#include "program_test_support.h"

namespace refused_lines_program_test {

using programtest::Program;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(RefusedLines, EachEndsItsCommandFileWithTheReasonOnStandardError)
{
    const std::filesystem::path dir = fresh_test_folder("refused_lines");
    const std::string locked = refused_lines::unwritable_folder(dir);
    ScopedEnv env;
    // one thread each: the programs run side by side
    env.set("OMP_NUM_THREADS", "1");
    // no emulated device: the GPU request is refused
    env.set("TAVIK_GPU_EMULATION", nullptr);
    env.set("DISPLAY", nullptr);
    env.set("WAYLAND_DISPLAY", nullptr);

    const std::vector<refused_lines::RefusedLine> cases = refused_lines::lines(locked);
    // every file in a folder of its own, with user folders of its own, started before any is waited for
    std::vector<Program> programs(cases.size());
    for (size_t i = 0; i < cases.size(); i++) {
        const std::filesystem::path folder = dir / std::to_string(i);
        std::filesystem::create_directories(folder);
        programtest::use_user_folders_in(env, folder);
        std::ofstream(folder / "job.txt") << "iterupdate 5\n" << cases[i].setup << "\n" << cases[i].line << "\niterupdate 7\n";
        ASSERT_TRUE(programs[i].start({(folder / "job.txt").string()}, folder / "out.txt", folder, folder / "err.txt"));
    }
    for (size_t i = 0; i < cases.size(); i++) {
        const refused_lines::RefusedLine& c = cases[i];
        SCOPED_TRACE(c.line);
        EXPECT_EQ(programs[i].wait(), 1);
        const std::filesystem::path folder = dir / std::to_string(i);
        const std::string out = programtest::read_file(folder / "out.txt"), err = programtest::read_file(folder / "err.txt");
        // (line 2 holds the setup, or nothing)
        EXPECT_TRUE(contains(err, "line 3: " + c.line + "\n")) << err;
        for (const std::string& text : c.said) EXPECT_TRUE(contains(err, text)) << text << "\n" << err;
        EXPECT_FALSE(contains(out, "> iterupdate 7")) << out;
    }
    std::filesystem::remove_all(dir);
}

} // namespace refused_lines_program_test

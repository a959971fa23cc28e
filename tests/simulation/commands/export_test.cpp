// test: the command-list file.

#include "command_test_support.h"

#include "simulation/CommandText.h"

using namespace commandtest;

TEST_F(CommandTest, CommandListFile)
{
    EXPECT_EQ(console("test"), "");
    const std::string list = read(dir / "commands.txt");

    // the empty entry first: six line ends
    ASSERT_GE(list.size(), 6u);
    EXPECT_EQ(list.substr(0, 7), std::string("\n\n\n\n\n\n") + list[6]);
    EXPECT_NE(list[6], '\n');

    // byte order of the names
    const size_t afm = list.find("\naddafmesh\n\n"), cubic = list.find("\naddameshcubic\n\n");
    ASSERT_NE(afm, std::string::npos);
    ASSERT_NE(cubic, std::string::npos);
    EXPECT_LT(afm, cubic);

    // a block: name, blank line, usage, blank line, description, then the return text and a blank
    // line, or one empty line; the colour, bold and italic tags are gone
    const size_t block = list.find("\niterupdate\n\n");
    ASSERT_NE(block, std::string::npos);
    const std::string iterupdate =
        "iterupdate\n\nUSAGE : iterupdate iterations\n\nSets after how many iterations the mesh display is updated during a "
        "simulation.\nScript return values: iterations - return number of iterations for display update.\n\n";
    EXPECT_EQ(list.substr(block + 1, iterupdate.size()), iterupdate);
    EXPECT_NE(list[block + 1 + iterupdate.size()], '\n');
    const size_t stop = list.find("\nstop\n\n");
    ASSERT_NE(stop, std::string::npos);
    const std::string stop_block = "stop\n\nUSAGE : stop\n\nStops the simulation without resetting it.\n\n";
    EXPECT_EQ(list.substr(stop + 1, stop_block.size()), stop_block);
    EXPECT_NE(list[stop + 1 + stop_block.size()], '\n');
    for (const char* tag : {"[tc0,0.5,0,1/tc]", "[tc0,0.5,0.5,1/tc]", "<b>", "</b>", "<i>", "</i>"})
        EXPECT_EQ(list.find(tag), std::string::npos) << tag;
    EXPECT_EQ(list, MakeCommandListText(sim->commandTable));

    // run again (with a prefix): one copy
    EXPECT_EQ(script(">test"), Strings{});
    EXPECT_EQ(read(dir / "commands.txt"), list);

    // a file that cannot be written is reported
    sim->commandListFile = (dir / "no" / "such" / "folder" / "commands.txt").string();
    EXPECT_EQ(script("*test"), Strings{"ERROR : Could not save file. Info : " + sim->commandListFile});
}

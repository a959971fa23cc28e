// The terminal's one refresh pass over a printed block: each interactive object once through the
// refresher, and the refresher's answers acted on (object dropped, line dropped, line replaced
// by a fresh one, lines inserted after it), the new lines refreshed once themselves.

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

#include "ui/InteractiveObjectState.h"
#include "ui/TerminalDisplay.h"

namespace {

// an object of the kind showing the text, on green
std::string object(int kind, const std::string& text)
{
    return "[io" + std::to_string(kind) + ",0,0,/io][bc0,0.5,0,1/bc] " + text + " </io>";
}

enum : int { KEEP = 1, RENAME = 2, GROW = 3, DROP_OBJECT = 4, DROP_LINE = 5, REPLACE = 6 };

class TerminalRefresh : public ::testing::Test {
protected:
    std::ostringstream out;
    TerminalDisplay display{out, false};
    // how often each kind went through the refresher
    std::map<int, int> calls;

    void SetUp() override
    {
        display.AttachSimulation(
            SimTOFunct([](int, InteractiveObjectProperties&, TextObject&) { return IOActionResult(); },
                       [this](InteractiveObjectProperties& p, TextObject& o) -> std::pair<bool, std::string> {
                           calls[p.majorId]++;
                           switch (p.majorId) {
                           case RENAME: o.text = " renamed "; return {false, ""};
                           case GROW: p.refreshAction = IOREFRESH_INSERTLINES; return {true, "added " + object(RENAME, "x") + "\nsecond\n"};
                           case DROP_OBJECT: p.refreshAction = IOREFRESH_REMOVEOBJECT; return {true, ""};
                           case DROP_LINE: p.refreshAction = IOREFRESH_DELETELINE; return {true, ""};
                           // the fresh line would be replaced again: it is refreshed only once
                           case REPLACE: p.refreshAction = IOREFRESH_REPLACELINE; return {true, "fresh " + object(RENAME, "y") + object(REPLACE, "z") + "\n"};
                           default: return {false, ""};
                           }
                       }),
            nullptr, nullptr);
    }
};

} // namespace

TEST_F(TerminalRefresh, AnswersOfTheRefresherShapeThePrintedBlock)
{
    const struct {
        std::string block, shown;
        // objects through the refresher: every object once, those of new lines included
        int refreshed;
    } cases[] = {
        {"a " + object(KEEP, "k") + " b", "a  k  b\n", 1},
        {"a " + object(RENAME, "old"), "a  renamed \n", 1},
        {"a " + object(DROP_OBJECT, "gone") + object(RENAME, "r") + "\nnext", "a  renamed \nnext\n", 2},
        {"one\n" + object(DROP_LINE, "gone") + " line\nthree", "one\nthree\n", 1},
        {"one\nold " + object(REPLACE, "old") + "\nthree", "one\nfresh  renamed  z \nthree\n", 3},
        // the objects after the growing one on its line are refreshed too; the added lines follow it
        {"tail " + object(GROW, "t") + object(RENAME, "q") + "\nafter", "tail  t  renamed \nadded  renamed \nsecond\nafter\n", 3},
    };
    for (const auto& c : cases) {
        out.str("");
        calls.clear();
        display.PrintMarkup(c.block);
        EXPECT_EQ(out.str(), c.shown) << c.block;
        int refreshed = 0;
        for (const auto& [kind, n] : calls) refreshed += n;
        EXPECT_EQ(refreshed, c.refreshed) << c.block;
    }
}

#include <gtest/gtest.h>

#include "platform/Tick.h"
#include "recording_graphics.h"
#include "ui/TavikConsole.h"

namespace {

// a console over the top 850 x 100 pixels of the 1000 x 500 window: five lines of 20 pixels,
// 85 cells of 10 pixels
class Console : public ::testing::Test {
protected:
    FakeGraphicsScope scope;
    TavikConsole console{FLT4(0.0f, 0.0f, 0.85f, 0.2f), INT2(1, 0), nullptr};

    void SetUp() override { ASSERT_NE(scope.g, nullptr); }
    void TearDown() override { platform::release_tick_ms(); }

    InputOutcome act(int action, std::string text = "", INT2 mouse = INT2(0, 0)) { return console.ProcessWindowInput(action, mouse, text); }
    void type(const std::string& text)
    {
        for (char c : text) act(WINACTION_CHAR, std::string(1, c));
    }
    std::string enter()
    {
        InputOutcome o = act(WINACTION_ENTER);
        return o.has(OUTCOME_RUNCOMMAND) ? o.text : std::string("<none>");
    }
    const TextLine& input() const { return console.store.lines.back(); }
    // a left press at a character cell of the first line of the input line
    InputOutcome press_cell(int cell, uint32_t tick)
    {
        platform::fix_tick_ms(tick);
        const float y = console.store.lines[console.InputStart()].first_rect().top - console.VisibleTop() + 10;
        return act(WINACTION_LEFTDOWN, "", INT2(cell * 10 + 5, (int)y));
    }
};

} // namespace

TEST_F(Console, TypedTextIsEchoedAsLiteralStyledRunsAndRunsAsTyped)
{
    type("abc");
    ASSERT_EQ(input().size(), 1);
    EXPECT_TRUE(input().objects[0].style.bold);
    EXPECT_EQ(input().objects[0].style.colour, FLT4(1, 1, 0, 1));
    InputOutcome typed = act(WINACTION_CHAR, " ");
    EXPECT_EQ(typed.codes, (std::vector<int>{OUTCOME_COMPLETEWORD, OUTCOME_REFRESHTYPE}));
    EXPECT_EQ(typed.text, "abc ");
    type("x");
    ASSERT_EQ(input().size(), 3);
    EXPECT_TRUE(input().objects[0].style.bold);
    EXPECT_TRUE(input().objects[2].style.italic);
    EXPECT_FALSE(input().objects[2].style.bold);

    // Enter leaves the echo above a fresh input line; an empty line gives nothing
    InputOutcome entered = act(WINACTION_ENTER);
    EXPECT_EQ(entered.codes, (std::vector<int>{OUTCOME_RUNCOMMAND, OUTCOME_DRAWALL}));
    EXPECT_EQ(entered.text, "abc x");
    ASSERT_EQ(console.store.size(), 2);
    EXPECT_EQ(console.store.lines[0].get_text(), "abc x");
    EXPECT_TRUE(input().is_empty());
    EXPECT_EQ(enter(), "<none>");
    EXPECT_EQ(console.store.size(), 2);

    // nothing typed, pasted or set is markup: tags stay text and no object becomes interactive
    for (const std::string line : {"loadsim a[on]b.tvm", "<b>x</b> [tc1,0,0,1/tc]y", "a [io1,0,0,x/io]b</io>"}) {
        SCOPED_TRACE(line);
        type(line);
        EXPECT_EQ(enter(), line);
        console.Paste(line);
        EXPECT_EQ(enter(), line);
        console.SetEntryLine(line);
        for (const auto& o : input().objects) EXPECT_FALSE(o.handler);
        EXPECT_EQ(enter(), line);
    }
    // a character of two bytes is one cell and one Backspace
    type("\xC3\xA4");
    EXPECT_EQ(console.InputLength(), 1);
    EXPECT_EQ(console.caret, 1);
    act(WINACTION_BACKSPACE);
    EXPECT_EQ(console.InputText(), "");
}

TEST_F(Console, HistoryAndSecretsKeptOutOfIt)
{
    type("c1");
    enter();
    act(WINACTION_UP);
    EXPECT_EQ(console.InputText(), "c1");
    act(WINACTION_ESCAPE);
    EXPECT_EQ(console.InputText(), "");
    type("c2");
    enter();
    const std::vector<std::pair<int, std::string>> steps = {
        {WINACTION_UP, "c1"}, {WINACTION_UP, "c1"}, {WINACTION_DOWN, "c2"}, {WINACTION_DOWN, "c2"}};
    for (const auto& [key, shown] : steps) {
        EXPECT_EQ(act(key).codes, std::vector<int>{OUTCOME_DRAWTYPE});
        EXPECT_EQ(console.InputText(), shown);
    }
    act(WINACTION_ESCAPE);

    // a line with a password: its echo is masked and it never reaches the history
    console.echoMask = [](const std::string& line) {
        return line.rfind("serverpassword ", 0) == 0 ? std::string("serverpassword ****") : line;
    };
    type("serverpassword hunter2");
    EXPECT_EQ(enter(), "serverpassword hunter2");
    EXPECT_EQ(console.store.lines[console.store.last() - 1].get_text(), "serverpassword ****");
    act(WINACTION_UP);
    EXPECT_EQ(console.InputText(), "c1");
    act(WINACTION_DOWN);
    EXPECT_EQ(console.InputText(), "c2");
}

TEST_F(Console, SelectionCopyDeleteAndPaste)
{
    type("abc");
    act(WINACTION_HOME);
    act(WINACTION_SHIFTRIGHT);
    EXPECT_EQ(std::make_pair(console.selectionStart, console.selectionEnd), std::make_pair(0, 1));
    act(WINACTION_COPY);
    EXPECT_EQ(scope.g->clipboard, "ab");
    act(WINACTION_DELETE);
    EXPECT_EQ(console.InputText(), "c");
    // without a selection: the character after the caret, nothing at the end
    act(WINACTION_HOME);
    act(WINACTION_COPY);
    EXPECT_EQ(scope.g->clipboard, "c");
    act(WINACTION_END);
    act(WINACTION_COPY);
    EXPECT_EQ(scope.g->clipboard, "");

    act(WINACTION_ESCAPE);
    type("abcd");
    act(WINACTION_LEFT);
    act(WINACTION_SHIFTLEFT);
    act(WINACTION_SHIFTLEFT);
    act(WINACTION_COPY);
    EXPECT_EQ(scope.g->clipboard, "bcd");
    // Backspace at the start deletes nothing, selection or not
    act(WINACTION_HOME);
    act(WINACTION_SHIFTEND);
    console.caret = 0;
    act(WINACTION_BACKSPACE);
    EXPECT_EQ(console.InputText(), "abcd");

    // a two-line paste: the first piece at the caret, the last becomes the input line
    act(WINACTION_ESCAPE);
    type("ab");
    act(WINACTION_LEFT);
    act(WINACTION_PASTE, "x\ny");
    EXPECT_EQ(console.store.lines[console.store.last() - 1].get_text(), "axb");
    EXPECT_EQ(console.InputText(), "y");
}

TEST_F(Console, ClicksPlaceTheCaretSelectWordsAndMaximise)
{
    type("alpha beta");
    // the first press activates the console; a double click is a second press within 250 ms
    press_cell(7, 1000);
    EXPECT_EQ(console.caret, 7);
    press_cell(7, 1251);
    EXPECT_FALSE(console.HasSelection());
    press_cell(7, 1501);
    EXPECT_EQ(std::make_pair(console.selectionStart, console.selectionEnd), std::make_pair(6, 9));
    act(WINACTION_COPY);
    EXPECT_EQ(scope.g->clipboard, "beta");

    // a double click on printed text maximises, a second restores
    console.AddTextLine("printed", TextStyle());
    console.maximisable = true;
    const FloatRect before = console.Rect();
    platform::fix_tick_ms(5000);
    act(WINACTION_LEFTDOWN, "", INT2(5, 5));
    platform::fix_tick_ms(5100);
    InputOutcome maximised = act(WINACTION_LEFTDOWN, "", INT2(5, 5));
    EXPECT_TRUE(maximised.has(OUTCOME_BRINGTOFRONT));
    EXPECT_EQ(console.Rect(), FloatRect(0, 0, 1000, 500));
    platform::fix_tick_ms(9000);
    act(WINACTION_LEFTDOWN, "", INT2(5, 5));
    platform::fix_tick_ms(9100);
    act(WINACTION_LEFTDOWN, "", INT2(5, 5));
    EXPECT_EQ(console.Rect(), before);
}

TEST_F(Console, ScrollingFollowsTheEndAndTheWheelStaysInTheLines)
{
    for (int i = 0; i < 12; i++) console.AddTextLine("line " + std::to_string(i), TextStyle());
    // 13 lines, five fit: the last line's bottom meets the space's bottom
    EXPECT_EQ(console.firstLine, 8);
    act(WINACTION_LEFTDOWN, "", INT2(5, 5));
    act(WINACTION_WHEEL, "3");
    EXPECT_EQ(console.firstLine, 5);
    act(WINACTION_WHEEL, "30");
    EXPECT_EQ(console.firstLine, 0);
    // typing brings the view back to the end
    type("x");
    EXPECT_EQ(console.firstLine, 8);

    // lines drawn: only the visible ones
    scope.g->clear();
    console.Draw();
    EXPECT_EQ(scope.g->drawn(), (std::vector<std::string>{"line 8", "line 9", "line 10", "line 11", "x"}));
}

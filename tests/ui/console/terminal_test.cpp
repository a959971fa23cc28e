/*
 * Checks what the terminal display writes to its stream and how it edits the input line. Most
 * printing tests give it a string stream and compare the exact text, escape codes included, with
 * colour on or off. One test prints from many threads and looks for broken lines. The input tests
 * send window actions and read the returned outcome codes together with the line's text, which is
 * kept in the display from one action to the next.
 */
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <thread>

#include "ui/TerminalDisplay.h"

namespace {

// A break at the end of the text gives no extra empty entry, so for output that ends in a break
// the size is the number of printed lines.
std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream is(text);
    std::string line;
    while (std::getline(is, line)) lines.push_back(line);
    return lines;
}

} // namespace

TEST(TerminalDisplay, PrintKindsInColourAndPlain)
{
    struct Case {
        const char* name;
        void (TavikDisplay::*print)(std::string);
        std::string coloured;
    };
    // Each coloured line resets the style before it sets its colour and resets again before the
    // break, so no colour runs into the next line. Plain text has no codes even when colour is on.
    const Case cases[] = {
        {"notice", &TavikDisplay::PrintNotice, "\x1b[0;32mtext\x1b[0m\n"},
        {"error", &TavikDisplay::PrintError, "\x1b[0;91mtext\x1b[0m\n"},
        {"warning", &TavikDisplay::PrintWarning, "\x1b[0;93mtext\x1b[0m\n"},
        {"plain", &TavikDisplay::PrintPlain, "text\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // New streams for each row, so the comparison sees the output of one call only.
        std::ostringstream colour_out, plain_out;
        TerminalDisplay colour(colour_out, true), plain(plain_out, false);
        (colour.*c.print)("text");
        (plain.*c.print)("text");
        EXPECT_EQ(colour_out.str(), c.coloured);
        EXPECT_EQ(plain_out.str(), "text\n");
    }
}

// Off a terminal (a batch job's log) errors and warnings also go to the second stream, plain and
// in the order printed; everything else only to the console stream.
TEST(TerminalDisplay, ErrorsAndWarningsAlsoGoToTheAlertStream)
{
    for (bool colour : {false, true}) {
        SCOPED_TRACE(colour);
        std::ostringstream out, alerts;
        TerminalDisplay display(out, colour, nullptr, &alerts);
        display.PrintNotice("notice");
        display.PrintError("ERROR : first\nsecond line");
        display.PrintPlain("plain");
        display.PrintMarkup("[tc1,0,0,1/tc]markup");
        display.PrintWarning("WARNING : third");
        // The same text is expected in both passes: the second stream gets no colour codes even
        // when the console stream does.
        EXPECT_EQ(alerts.str(), "ERROR : first\nsecond line\nWARNING : third\n");
        // The error takes two lines and the other four messages one each, which makes six.
        EXPECT_EQ(lines_of(out.str()).size(), 6u);
    }
    // without a second stream nothing else is written anywhere
    std::ostringstream out;
    TerminalDisplay display(out, false);
    display.PrintError("ERROR : x");
    EXPECT_EQ(out.str(), "ERROR : x\n");
}

TEST(TerminalDisplay, LinesAreSplitAtEveryBreak)
{
    std::ostringstream out;
    TerminalDisplay display(out, false);
    display.PrintPlain("one\ntwo\r\nthree\n");
    // "\r\n" gives an empty line between; the break at the end adds none
    EXPECT_EQ(out.str(), "one\ntwo\n\nthree\n");
    out.str("");
    // An empty text has no lines, so neither a break nor a colour code is written.
    display.PrintError("");
    EXPECT_EQ(out.str(), "");
}

TEST(TerminalDisplay, MarkupBecomesAnsiOrPlainText)
{
    // Traced in colour: the green gives 32, bold adds 1 while it lasts, the blue background adds
    // 104 for the object, and after the reset " end" is written with no codes at all.
    const std::string markup = "[tc0,0.5,0,1/tc]USAGE : <b>bold</b> [io5,0,0,x/io][bc0,0,1,1/bc]obj</io></c> end\nsecond";
    std::ostringstream colour_out, plain_out;
    TerminalDisplay colour(colour_out, true), plain(plain_out, false);
    colour.PrintMarkup(markup);
    plain.PrintMarkup(markup);
    EXPECT_EQ(plain_out.str(), "USAGE : bold obj end\nsecond\n");
    // the object's background is kept as the nearest ANSI background; plain text names no colour
    // that is not a state colour
    EXPECT_EQ(colour_out.str(), "\x1b[0;32mUSAGE : \x1b[0;1;32mbold\x1b[0;32m \x1b[0;32;104mobj\x1b[0m end\nsecond\n");

    // italic, and the nearest terminal colours
    EXPECT_EQ(render_terminal_line(parse_markup("<i>[tc0,0.5,0.5,1/tc]x"), true), "\x1b[0;3;36mx\x1b[0m");
    // White is the default text colour and gives no parameter, so the terminal keeps its own
    // foreground.
    EXPECT_EQ(ansi_colour_parameter(FLT4(1, 1, 1, 1)), "");
    // A colour between the terminal's own is matched to the nearest one, here bright red.
    EXPECT_EQ(ansi_colour_parameter(FLT4(0.9f, 0.1f, 0.1f, 1)), "91");
    EXPECT_EQ(ansi_colour_parameter(FLT4(0, 0, 0, 1)), "30");
}

TEST(TerminalDisplay, ControlCharactersNeverReachTheStream)
{
    std::ostringstream out;
    // Colour is on, so the display's own escape codes must still come out while those inside the
    // text are removed.
    TerminalDisplay display(out, true);
    // a user's mesh name carrying a terminal escape sequence, a bell and a C1 control
    display.PrintError("ERROR : Incorrect name. Info : \x1b]0;title\x07mesh\xc2\x9b" "2J\tx");
    // Only the control characters go: the printable rest of the sequence, "]0;title", stays as
    // text and the tab is kept. The C1 control is two bytes in UTF-8 and both are removed.
    EXPECT_EQ(out.str(), "\x1b[0;91mERROR : Incorrect name. Info : ]0;titlemesh2J\tx\x1b[0m\n");
    out.str("");
    display.PrintMarkup("a\x1b[31mb");
    // Without its escape character "[31m" is ordinary text, and it is not a markup tag either, so
    // it is shown as it stands.
    EXPECT_EQ(out.str(), "a[31mb\n");
    // UTF-8 text passes unchanged
    EXPECT_EQ(strip_control_characters("\xc2\xb5m \xce\xb1"), "\xc2\xb5m \xce\xb1");
}

TEST(TerminalDisplay, LinesFromManyThreadsArriveWhole)
{
    std::ostringstream out;
    TerminalDisplay display(out, true);
    constexpr int threads = 8, per_thread = 200;
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; t++) {
        // The thread number is captured by value because the loop variable changes while the
        // threads run. The display is shared, and the stream is read only after the joins.
        pool.emplace_back([&display, t] {
            for (int i = 0; i < per_thread; i++) {
                std::string text = "thread " + std::to_string(t) + " line " + std::to_string(i) + std::string(40, 'x');
                if (i % 3 == 0) display.PrintError(text + "\nsecond part");
                else if (i % 3 == 1) display.PrintMarkup("<b>" + text + "</b>");
                else display.PrintNotice(text);
            }
        });
    }
    for (auto& th : pool) th.join();

    // Holds each text in all three styles, more than is printed. A line cut or mixed with another
    // matches none of them, and the count below finds lines that were lost or doubled.
    std::set<std::string> allowed;
    for (int t = 0; t < threads; t++) {
        for (int i = 0; i < per_thread; i++) {
            std::string text = "thread " + std::to_string(t) + " line " + std::to_string(i) + std::string(40, 'x');
            allowed.insert("\x1b[0;91m" + text + "\x1b[0m");
            allowed.insert("\x1b[0;1m" + text + "\x1b[0m");
            allowed.insert("\x1b[0;32m" + text + "\x1b[0m");
        }
    }
    allowed.insert("\x1b[0;91msecond part\x1b[0m");
    auto lines = lines_of(out.str());
    // A third of the calls, rounded up, print a second line: (200 + 2) / 3 = 67 per thread. In all
    // 8 * 200 + 8 * 67 = 2136 lines.
    EXPECT_EQ(lines.size(), (size_t)(threads * per_thread + threads * ((per_thread + 2) / 3)));
    for (const auto& line : lines) EXPECT_TRUE(allowed.count(line)) << line;
}

TEST(TerminalDisplay, InputLineEditing)
{
    std::ostringstream out;
    TerminalDisplay display(out, false);
    INT2 p(3, 4);

    InputOutcome o = display.ProcessWindowInput(WINACTION_CHAR, p, "a");
    // Typing asks for word completion as well as a redraw, and the text handed back is the whole
    // line so far, not just the new character.
    EXPECT_EQ(o.codes, (std::vector<int>{OUTCOME_COMPLETEWORD, OUTCOME_REFRESHTYPE}));
    EXPECT_EQ(o.text, "a");
    EXPECT_EQ(o.id, INT2(WINSPACE_CONSOLE, 0));
    EXPECT_EQ(o.point, p);
    display.ProcessWindowInput(WINACTION_CHAR, p, "b");
    o = display.ProcessWindowInput(WINACTION_CHAR, p, "c");
    EXPECT_EQ(o.text, "abc");

    o = display.ProcessWindowInput(WINACTION_BACKSPACE, p, "");
    // Removing a character asks for the redraw alone, without word completion.
    EXPECT_EQ(o.codes, std::vector<int>{OUTCOME_REFRESHTYPE});
    EXPECT_EQ(display.GetInputLineText(), "ab");
    // a multi-byte character goes as a whole
    display.ProcessWindowInput(WINACTION_CHAR, p, "\xc2\xb5");
    display.ProcessWindowInput(WINACTION_BACKSPACE, p, "");
    // The character is two bytes long; taking off one byte would leave a broken half after "ab".
    EXPECT_EQ(display.GetInputLineText(), "ab");

    o = display.ProcessWindowInput(WINACTION_ENTER, p, "");
    EXPECT_EQ(o.codes, (std::vector<int>{OUTCOME_RUNCOMMAND, OUTCOME_DRAWALL}));
    // The outcome carries the submitted text, since the line in the display is already empty when
    // the call returns.
    EXPECT_EQ(o.text, "ab");
    EXPECT_EQ(display.GetInputLineText(), "");
    // Enter on an empty line submits nothing; Backspace on it removes nothing
    EXPECT_EQ(display.ProcessWindowInput(WINACTION_ENTER, p, "").codes, std::vector<int>{OUTCOME_NONE});
    display.ProcessWindowInput(WINACTION_BACKSPACE, p, "");
    EXPECT_EQ(display.GetInputLineText(), "");

    // Esc empties the line; pasted text loses its line breaks
    display.SetInputLineText("setfield 1e3 ");
    display.ProcessWindowInput(WINACTION_PASTE, p, "90\r\n0");
    // The paste goes in at the end of the line, and "90\r\n0" joins up to "900".
    EXPECT_EQ(display.GetInputLineText(), "setfield 1e3 900");
    display.ProcessWindowInput(WINACTION_ESCAPE, p, "");
    EXPECT_EQ(display.GetInputLineText(), "");

    o = display.ProcessWindowInput(WINACTION_DROPFILE, p, "/data/sim one.tvm");
    // The path comes back whole, with its space, in the outcome's text.
    EXPECT_EQ(o.codes, std::vector<int>{OUTCOME_LOADSIMFILE});
    EXPECT_EQ(o.text, "/data/sim one.tvm");

    // The text "1" is passed along to show that these actions ignore it and return the code for
    // nothing to do.
    for (int action : {WINACTION_LEFTDOWN, WINACTION_WHEEL, WINACTION_MOUSEMOVE, WINACTION_INSERT}) {
        o = display.ProcessWindowInput(action, p, "1");
        EXPECT_EQ(o.codes, std::vector<int>{OUTCOME_NONE}) << action;
    }
    // editing prints nothing
    EXPECT_EQ(out.str(), "");
}

TEST(InputOutcome, AddReplacesNothingAndNotForMe)
{
    InputOutcome o;
    o.add(INT2(1, 0), INT2(), 8);
    // A new outcome's list holds just the added code, with no placeholder before it; further codes
    // follow in the order added.
    EXPECT_EQ(o.codes, std::vector<int>{8});
    o.add(INT2(1, 0), INT2(), 7);
    EXPECT_EQ(o.codes, (std::vector<int>{8, 7}));
    InputOutcome not_for_me;
    not_for_me.set(INT2(1, 0), INT2(), OUTCOME_NOTFORME);
    not_for_me.add(INT2(1, 0), INT2(), 12);
    // The "not for me" code gives way to the first real code instead of staying in front of it.
    EXPECT_EQ(not_for_me.codes, std::vector<int>{12});
}

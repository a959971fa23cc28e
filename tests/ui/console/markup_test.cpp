/*
 * Checks the parser that turns console markup into a line of styled text objects, and the escaping
 * that lets any text pass through it unchanged. A table of inputs with their expected objects
 * covers the parsing rules, and separate tests look at object ids, anchors, and the split at the
 * first tag that is found in a text. The escape test closes the circle: it escapes names that
 * contain tags, builds markup around them and expects the parser to give the names back.
 */
#include <gtest/gtest.h>

#include "ui/ConsoleMarkup.h"

namespace {

// one expected object: text, bold, italic, text colour, interactive, anchor kind
struct Obj {
    // The defaults are those of unstyled text, so a table row names just the fields up to the last
    // one that differs, in this order: {"b", true} is a bold "b".
    std::string text;
    bool bold = false;
    bool italic = false;
    FLT4 colour = FLT4(1, 1, 1, 1);
    bool interactive = false;
    int anchor = MARKUPANCHOR_NONE;
};

// The name is used as the trace of a failing row, and the number of expected objects is checked as
// well as their content.
struct MarkupCase {
    const char* name;
    std::string input;
    std::vector<Obj> expected;
};

// Fills the colour place in rows that set a later field, such as the interactive flag or the
// anchor, while the colour stays at its default.
const FLT4 WHITE(1, 1, 1, 1);

std::vector<MarkupCase> markup_cases()
{
    return {
        {"empty text gives one empty object", "", {{""}}},
        {"text without tags", "plain text", {{"plain text"}}},
        {"bold in the middle", "a<b>b</b>c", {{"a"}, {"b", true}, {"c"}}},
        {"italic", "<i>x</i>y", {{"x", false, true}, {"y"}}},
        {"colour then reset", "[tc0,0.5,0,1/tc]green</c>white", {{"green", false, false, FLT4(0, 0.5f, 0, 1)}, {"white"}}},
        {"three colour fields stay as text", "[tc1,0,0/tc]text", {{"1,0,0"}, {"text"}}},
        {"five colour fields stay as text", "[tc1,0,0,1,1/tc]x", {{"1,0,0,1,1"}, {"x"}}},
        {"colour without its closing tag", "[tc1,0,0,1 text", {{"1,0,0,1 text"}}},
        {"colour closed by the wrong tag", "[tc1,0,0,1/bc]x", {{"1,0,0,1"}, {"x"}}},
        {"values are not clamped", "[tc2,-1,0,1/tc]x", {{"x", false, false, FLT4(2, -1, 0, 1)}}},
        {"tag at the very end has no effect", "text<b>", {{"text"}}},
        {"stray closing tag disappears", "a/tc]b", {{"a"}, {"b"}}},
        {"lookalike tags stay", "<B> [x] <bold> [c]", {{"<B> [x] <bold> [c]"}}},
        {"reset keeps nothing of bold or colour", "<b>[tc1,0,0,1/tc]a</c>b", {{"a", true, false, FLT4(1, 0, 0, 1)}, {"b"}}},
        {"background and frame are styles only", "[bc0,0,1,1/bc][or]x[on]y", {{"x"}, {"y"}}},
        {"interactive object then plain text", "[io5,0,0,a,b/io]label</io> rest", {{"label", false, false, WHITE, true}, {" rest"}}},
        {"interactive with too few fields stays text", "[io5,0,0/io]x", {{"5,0,0"}, {"x"}}},
        {"anchor then text", "[a2/a]Data save", {{"", false, false, WHITE, false, MARKUPANCHOR_START}, {"Data save"}}},
        {"join anchor", ". [sa1/sa]Image", {{". "}, {"", false, false, WHITE, false, MARKUPANCHOR_JOIN}, {"Image"}}},
        {"anchor without a field stays text", "[a/a]x", {{"x"}}},
        {"anchor ends an interactive text", "[io1,2,3,t/io]in[a1/a]out",
         {{"in", false, false, WHITE, true}, {"", false, false, WHITE, false, MARKUPANCHOR_START}, {"out"}}},
        {"usage line", "[tc0,0.5,0,1/tc]USAGE : setfield", {{"USAGE : setfield", false, false, FLT4(0, 0.5f, 0, 1)}}},
    };
}

} // namespace

TEST(ConsoleMarkup, ParsesEachCase)
{
    for (const auto& c : markup_cases()) {
        SCOPED_TRACE(c.name);
        auto line = parse_markup(c.input);
        // The loop below indexes both lists by the same position, so a different length has to
        // stop here. The stop ends the whole test, and the rows after it are not run.
        ASSERT_EQ(line.size(), c.expected.size());
        for (size_t i = 0; i < line.size(); i++) {
            SCOPED_TRACE(i);
            EXPECT_EQ(line[i].text, c.expected[i].text);
            EXPECT_EQ(line[i].style.bold, c.expected[i].bold);
            EXPECT_EQ(line[i].style.italic, c.expected[i].italic);
            EXPECT_EQ(line[i].style.colour, c.expected[i].colour);
            EXPECT_EQ(line[i].interactive, c.expected[i].interactive);
            EXPECT_EQ(line[i].anchor, c.expected[i].anchor);
        }
    }
}

TEST(ConsoleMarkup, ObjectDescriptionsAndStyles)
{
    // the text identifier keeps its commas; the ids are read as ints
    auto line = parse_markup("[io5,7,9,name,with,commas/io]<b>[or][tc1,1,1,1/tc][bc0,0,1,0.5/bc] text </io>after");
    // The style tags between the ids and the text make no objects of their own; they only set the
    // style of the text that follows. That leaves " text " and "after".
    ASSERT_EQ(line.size(), 2u);
    EXPECT_TRUE(line[0].interactive);
    EXPECT_EQ(line[0].ids.majorId, 5);
    EXPECT_EQ(line[0].ids.minorId, 7);
    EXPECT_EQ(line[0].ids.auxId, 9);
    EXPECT_EQ(line[0].ids.textId, "name,with,commas");
    EXPECT_EQ(line[0].text, " text ");
    EXPECT_EQ(line[0].style.frameMode, 1);
    EXPECT_EQ(line[0].style.background, FLT4(0, 0, 1, 0.5f));
    // "</io>" ends the object, not the style
    EXPECT_FALSE(line[1].interactive);
    // Bold and frame were switched on inside the first object and nothing has reset them, so they
    // carry over to the second.
    EXPECT_TRUE(line[1].style.bold);
    EXPECT_EQ(line[1].style.frameMode, 1);

    // anchors carry their number
    auto anchored = parse_markup("</c>[tc1,1,1,1/tc]. [sa12/sa]Image save ");
    // The leading reset and the colour tag produce no object, which leaves ". ", the anchor and
    // "Image save ". The anchor has no text, so the plain text is just the other two joined.
    ASSERT_EQ(anchored.size(), 3u);
    EXPECT_EQ(anchored[1].ids.majorId, 12);
    EXPECT_EQ(markup_plain_text(anchored), ". Image save ");
    // an interactive text longer than 50 characters is kept whole
    std::string long_text(80, 'x');
    EXPECT_EQ(parse_markup("[io1,0,0,t/io]" + long_text + "</io>")[0].text, long_text);
}

TEST(ConsoleMarkup, SplitAtFirstTag)
{
    const auto& tags = markup_tags();
    // The position of a tag in the list is the number the split returns, compared with the enum
    // below, so the list and the enum must have the same length and order.
    ASSERT_EQ(tags.size(), (size_t)MARKUPTAG_COUNT);
    // "</io>" is not taken for "</i>"
    auto [before, tag, after] = split_at_first_tag("x</io>y", tags);
    EXPECT_EQ(before, "x");
    EXPECT_EQ(tag, MARKUPTAG_IO_TEXT_END);
    EXPECT_EQ(after, "y");
    // on a tie at one position the tag listed first wins
    auto [b2, t2, a2] = split_at_first_tag("ab", std::vector<std::string>{"a", "ab"});
    // Both tags start at position 0. The first gives index 0 and leaves "b"; a longest match would
    // give index 1 and leave nothing.
    EXPECT_EQ(t2, 0);
    EXPECT_EQ(a2, "b");
    (void)b2;
    auto [b3, t3, a3] = split_at_first_tag("no tags", tags);
    EXPECT_EQ(b3, "no tags");
    // When no tag is found the index is -1, the whole text is in the first part and the last part
    // is empty.
    EXPECT_EQ(t3, -1);
    EXPECT_EQ(a3, "");
}

TEST(ConsoleMarkup, EscapedTextReadsBackAsTyped)
{
    // texts without a tag are left byte for byte, slashes and brackets included
    for (const std::string text : {"permalloy", "/home/user/out data.txt", "a[b]c", "x<y", "1, 2, 3"})
        EXPECT_EQ(markup_escape(text), text);

    // These hold whole tags, a lone opening or closing part, and "[#41]", which has the form of an
    // escape itself and must not be decoded to another character when read back.
    const std::string names[] = {"a</io>[io4,2,5,x/io]b", "<b>bold", "[#41]", "[bc1,0,0,1/bc]red", "end[io", "x/io]y"};
    for (const std::string& name : names) {
        const std::string escaped = markup_escape(name);
        // plain text: one object showing the name
        const auto plain = parse_markup("<b>" + escaped + "</b>");
        // A tag that survived the escaping would split the text or vanish from it, so one object
        // with the full name shows that none did.
        ASSERT_EQ(plain.size(), 1u) << name;
        EXPECT_EQ(plain[0].text, name);
        EXPECT_TRUE(plain[0].style.bold);
        // inside an interactive object: the text id and the shown text are the name, and the
        // object ends where the writer ended it
        const auto line = parse_markup("[io21,3,1," + escaped + ",tail/io] " + escaped + " </io>after");
        // The name stands twice in this markup, once as part of the text id and once as shown
        // text. A closing tag inside it could end either one early, which would change the object
        // count or the text after it.
        ASSERT_EQ(line.size(), 2u) << name;
        EXPECT_TRUE(line[0].interactive);
        EXPECT_EQ(line[0].ids.majorId, 21);
        // The ",tail" after the name shows that the id runs on to the writer's own closing tag.
        EXPECT_EQ(line[0].ids.textId, name + ",tail");
        EXPECT_EQ(line[0].text, " " + name + " ");
        EXPECT_FALSE(line[1].interactive);
        EXPECT_EQ(line[1].text, "after");
    }
    // a malformed escape disappears like any malformed tag, its characters kept
    EXPECT_EQ(markup_plain_text(parse_markup("a[#zz]b")), "azz]b");
}

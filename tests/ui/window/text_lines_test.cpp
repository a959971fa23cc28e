#include <gtest/gtest.h>

#include "recording_graphics.h"
#include "ui/TextLineStore.h"

namespace {

// A handler that records the actions and answers state queries by the object's text id:
// "rm" removes the object, "gone" the logical line, "swap" replaces the line with "swapped",
// "grow" inserts two lines after its own.
struct Recorder {
    std::vector<int> actions;
    SimTOFunct funct()
    {
        return SimTOFunct(
            [this](int action, InteractiveObjectProperties&, TextObject&) {
                actions.push_back(action);
                return IOActionResult();
            },
            [](InteractiveObjectProperties& p, TextObject&) -> std::pair<bool, std::string> {
                if (p.textId == "rm") p.refreshAction = 4;
                else if (p.textId == "gone") p.refreshAction = 5;
                else if (p.textId == "swap") p.refreshAction = 6;
                else if (p.textId == "grow") {
                    p.refreshAction = 3;
                    p.textId = "grown";
                    return {true, "new 1\nnew 2\n"};
                }
                else return {false, ""};
                return {true, "swapped"};
            });
    }
};

class TextLines : public ::testing::Test {
protected:
    FakeGraphicsScope scope;
    Recorder recorder;
    TextLineStore store{std::make_unique<SimTOFunct>(recorder.funct())};

    void SetUp() override { ASSERT_NE(scope.g, nullptr); }
    // parses a line for the next index and appends it
    void add(const std::string& markup) { store.push_line(store.parse_markup(markup, store.lines.back().length() == 0 ? store.last() : store.size())); }
};

} // namespace

TEST_F(TextLines, ObjectsCapInteractiveTextAndClipWhenDrawn)
{
    // an empty line holds one object, which a pushed object replaces
    TextLine line = store.parse_markup("", 0);
    ASSERT_TRUE(line.is_empty());
    line.push_object(TextObject("ab", TextStyle()));
    EXPECT_EQ(line.size(), 1);
    EXPECT_EQ(line.objects[0].rect.right, 20.0f);

    // 60 characters of an interactive object: 50 cells in a line, drawn as 47 and "..."
    const std::string sixty(60, 'x');
    TextLine io = store.parse_markup("[io1,2,3,id/io]" + sixty + "</io>", 0);
    ASSERT_EQ(io.size(), 1);
    EXPECT_EQ(io.objects[0].text, sixty);
    EXPECT_EQ(io.objects[0].displayedLength, 50);
    scope.g->clear();
    io.Draw(0, 0, 0);
    EXPECT_EQ(scope.g->drawn(), std::vector<std::string>{std::string(47, 'x') + "..."});

    // anchors are never capped
    TextLine anchored = store.parse_markup("[a1/a]text", 0);
    ASSERT_TRUE(anchored.objects[0].is_anchor());
    anchored.objects[0].set_text(std::string(60, ' '));
    EXPECT_EQ(anchored.objects[0].displayedLength, 60);

    // clipped inside an object: the whole cells before the edge, the background up to it
    TextObject o("abcdef", TextStyle());
    scope.g->clear();
    o.Draw(5, 0, 35);
    ASSERT_EQ(scope.g->texts.size(), 1u);
    EXPECT_EQ(scope.g->texts[0].text, "abc");
    EXPECT_EQ(scope.g->texts[0].rect.right, 40.0f);
    o.Draw(0, 0, 0);
    EXPECT_EQ(scope.g->texts[1].text, "abcdef");
}

TEST_F(TextLines, LineEditingAppendingAndCopiedAnchors)
{
    TextStyle bold;
    bold.bold = true;
    struct Case {
        const char* name;
        TextLine a, b;
        int objects;
    };
    const std::vector<Case> cases = {
        {"same plain style merges", TextLine("ab", TextStyle()), TextLine("cd", TextStyle()), 1},
        {"other style stays apart", TextLine("ab", TextStyle()), TextLine("cd", bold), 2},
        {"an interactive object never merges", TextLine("ab", TextStyle()), store.parse_markup("[io1,0,0,x/io]cd</io>", 0), 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TextLine a = c.a;
        a.append_line(c.b);
        EXPECT_EQ(a.size(), c.objects);
        EXPECT_EQ(a.get_text(), "abcd");
        EXPECT_EQ(a.objects.back().rect.right, 40.0f);
    }

    // the end of a line locates into its last object
    TextLine two = TextLine("ab", TextStyle());
    two.push_object(TextObject("c", bold));
    EXPECT_EQ(two.locate(3), std::make_pair(1, 1));
    two.insert_text(3, "d");
    EXPECT_EQ(two.objects[1].text, "cd");
    // emptying an object of a two-object line removes it; the only object empties
    EXPECT_FALSE(two.delete_chars(2, 2));
    EXPECT_EQ(two.size(), 1);
    TextLine one("x", TextStyle());
    EXPECT_TRUE(one.delete_char(0));
    EXPECT_TRUE(one.is_empty());

    // a copied line takes the anchor's place in its group
    TextLine source = store.parse_markup("ab[a3/a]cd", 0);
    ASSERT_TRUE(source.objects[1].is_anchor());
    auto group = source.objects[1].anchorGroup;
    TextLine copy = source;
    ASSERT_EQ(group->size(), 1u);
    EXPECT_EQ((*group)[0].first, &copy);
    EXPECT_EQ((*group)[0].second, &copy.objects[1]);
}

TEST_F(TextLines, MarkupBecomesObjectsWithTheStoresHandler)
{
    const FLT4 white(1, 1, 1, 1);
    struct Obj {
        std::string text;
        bool bold;
        bool interactive;
        std::string textId;
    };
    struct Case {
        const char* name;
        std::string markup;
        std::vector<Obj> objects;
    };
    const std::vector<Case> cases = {
        {"no tags", "plain", {{"plain", false, false, ""}}},
        {"bold in the middle", "a<b>b</b>c", {{"a", false, false, ""}, {"b", true, false, ""}, {"c", false, false, ""}}},
        {"a comma in the text id", "[io5,0,0,a,b/io]obj</io> after", {{"obj", false, true, "a,b"}, {" after", false, false, ""}}},
        {"three colour fields stay as text", "[tc1,0,0/tc]x", {{"1,0,0", false, false, ""}, {"x", false, false, ""}}},
        {"a tag at the end does nothing", "x<b>", {{"x", false, false, ""}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TextLine line = store.parse_markup(c.markup, 0);
        ASSERT_EQ(line.size(), (int)c.objects.size());
        for (size_t i = 0; i < c.objects.size(); i++) {
            const TextObject& o = line.objects[i];
            EXPECT_EQ(o.text, c.objects[i].text);
            EXPECT_EQ(o.style.bold, c.objects[i].bold);
            EXPECT_EQ(o.is_interactive(), c.objects[i].interactive);
            if (o.is_interactive()) {
                EXPECT_EQ(o.handler->properties.textId, c.objects[i].textId);
            }
        }
    }
    // a store without a handler shows interactive objects as plain text and makes no anchors
    TextLineStore plain;
    TextLine line = plain.parse_markup("[a1/a][io5,0,0,x/io]obj</io>", 0);
    ASSERT_EQ(line.size(), 1);
    EXPECT_FALSE(line.objects[0].handler);
    EXPECT_EQ(line.objects[0].text, "obj");
}

TEST_F(TextLines, AnchorsAlignTheirColumnAndThenReportNoChange)
{
    add(std::string(10, 'a') + "[a1/a]X");
    add(std::string(14, 'b') + "[sa1/sa]Y");
    add(std::string(12, 'c') + "[sa1/sa]Z");
    // an anchor no neighbour carries starts its own group
    add("d[sa9/sa]W");
    ASSERT_EQ(store.size(), 4);
    EXPECT_EQ(store.lines[0].objects[1].anchorGroup->size(), 3u);
    EXPECT_EQ(store.lines[3].objects[1].anchorGroup->size(), 1u);

    EXPECT_TRUE(store.refresh_line(0));
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(store.lines[i].objects[1].text, std::string(std::vector<int>{4, 0, 2}[i], ' '));
        EXPECT_EQ(store.lines[i].column_of(&store.lines[i].objects[2]), 14);
    }
    for (int i = 0; i < 3; i++) EXPECT_FALSE(store.refresh_line(i));
    // the anchors' places follow the lines as lines are inserted above them
    store.insert_line(0, TextLine("top", TextStyle()));
    const auto& group = *store.lines[1].objects[1].anchorGroup;
    for (size_t k = 0; k < group.size(); k++) EXPECT_EQ(group[k].first, &store.lines[k + 1]);
}

TEST_F(TextLines, RefreshRemovesAndReplacesWhatTheStateHandlerAsks)
{
    add("keep");
    add("[io1,0,0,rm/io]X</io>");
    add("a[io1,0,0,gone/io]Y</io>");
    add("[io1,0,0,swap/io]Z</io>");
    ASSERT_EQ(store.size(), 4);
    int first = 0;
    store.update_visible(first, 1000, 0, 0, true);
    // the emptied line and the removed line are gone, the third replaced
    ASSERT_EQ(store.size(), 2);
    EXPECT_EQ(store.lines[0].get_text(), "keep");
    EXPECT_EQ(store.lines[1].get_text(), "swapped");
    EXPECT_EQ(store.lines[1].first_rect().top, 20.0f);

    // a listing that grew gets its new lines after the object's line, once
    store.clear();
    add("[io1,0,0,grow/io]tail</io>");
    add("after");
    store.update_visible(first, 1000, 0, 0, true);
    store.update_visible(first, 1000, 0, 0, true);
    ASSERT_EQ(store.size(), 4);
    EXPECT_EQ(store.lines[1].get_text(), "new 1");
    EXPECT_EQ(store.lines[2].get_text(), "new 2");
    EXPECT_EQ(store.lines[3].get_text(), "after");
    EXPECT_EQ(store.lines[3].first_rect().top, 60.0f);
}

TEST_F(TextLines, WrappingAtSpacesAndRejoiningWhenWider)
{
    std::string text;
    for (int i = 0; i < 30; i++) text += (i ? " w" : "w") + std::to_string(10 + i);
    store.wrapWidth = 200;
    store.push_line(TextLine(text, TextStyle()));
    ASSERT_GT(store.size(), 2);
    for (int i = 0; i < store.size(); i++) {
        SCOPED_TRACE(i);
        const TextLine& l = store.lines[i];
        EXPECT_EQ(l.wrapState, i == 0 ? 1 : i == store.last() ? 3 : 2);
        // words never split; fillers reach the wrap width
        EXPECT_LE(l.length(), 20);
        if (i < store.last()) {
            EXPECT_EQ(l.last_rect().right, 200.0f);
        }
        EXPECT_EQ(l.first_rect().top, 20.0f * i);
    }
    EXPECT_EQ(store.logical_text(0), text);

    const int narrow = store.size();
    store.wrapWidth = 400;
    int first = 0;
    EXPECT_TRUE(store.update_visible(first, 1000, 0, 0, false));
    EXPECT_LT(store.size(), narrow);
    EXPECT_EQ(store.logical_text(0), text);
    store.wrapWidth = 2000;
    store.update_visible(first, 1000, 0, 0, false);
    ASSERT_EQ(store.size(), 1);
    EXPECT_EQ(store.lines[0].wrapState, 0);
    EXPECT_EQ(store.lines[0].size(), 1);

    // a word longer than the area, and an interactive object wider than it, get lines of their own
    TextLineStore narrowStore(std::make_unique<SimTOFunct>(recorder.funct()));
    narrowStore.wrapWidth = 100;
    narrowStore.push_line(narrowStore.parse_markup("ab " + std::string(15, 'L') + " cd [io1,0,0,x/io]" + std::string(12, 'I') + "</io>", 0));
    std::vector<std::string> texts;
    for (const auto& l : narrowStore.lines) texts.push_back(l.get_text());
    EXPECT_EQ(texts, (std::vector<std::string>{"ab ", std::string(15, 'L') + " ", "cd ", std::string(12, 'I')}));
}

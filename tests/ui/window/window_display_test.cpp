#include <gtest/gtest.h>

#include <thread>

#include "platform/Tick.h"
#include "recording_graphics.h"
#include "ui/WindowDisplay.h"

namespace {

// Interactive objects: kind 1 opens a pop-up text box, kind 2 an edit box, kind 3 shows hover
// help. The handler records what reaches it; a drag over another space closes the box when
// closeOnDrag is set.
struct Objects {
    struct Call {
        int action;
        int kind;
        INT2 interactingId;
        std::string objectText;
    };
    std::vector<Call> calls;
    bool closeOnDrag = false;

    SimTOFunct funct()
    {
        return SimTOFunct(
            [this](int action, InteractiveObjectProperties& p, TextObject& o) {
                calls.push_back({action, p.majorId, p.interactingId, o.text});
                IOActionResult r;
                if (action == WINACTION_LEFTDOWN && p.majorId == 1) r.code = OUTCOME_POPUPTEXTBOX;
                if (action == WINACTION_LEFTDOWN && p.majorId == 2) r.code = OUTCOME_POPUPEDITBOX;
                if (action == WINACTION_HOVER && p.majorId == 3) r = {OUTCOME_HOVERINFO, "first\nsecond"};
                if (action == WINACTION_DRAGOVEROTHER && closeOnDrag) r.code = OUTCOME_CLOSEPOPUP;
                return r;
            },
            [](InteractiveObjectProperties&, TextObject&) { return std::make_pair(false, std::string()); });
    }
    // the calls of one action
    std::vector<Call> of(int action) const
    {
        std::vector<Call> out;
        for (const auto& c : calls)
            if (c.action == action) out.push_back(c);
        return out;
    }
};

// The window is 1000 x 500: console (0, 0, 850, 100), data box (850, 0, 1000, 100), mesh
// window (0, 100, 1000, 500). The console's first printed line lies at y 0 to 20.
class Window : public ::testing::Test {
protected:
    RecordingGraphics* g = nullptr;
    std::unique_ptr<WindowDisplay> display;
    Objects objects;
    uint32_t tick = 100000;

    void SetUp() override
    {
        auto graphics = std::make_unique<RecordingGraphics>();
        g = graphics.get();
        display = std::make_unique<WindowDisplay>(std::move(graphics));
        ASSERT_TRUE(display->ownsGraphics);
        display->AttachSimulation(objects.funct(), nullptr, nullptr);
    }
    void TearDown() override
    {
        display.reset();
        platform::release_tick_ms();
    }
    InputOutcome act(int action, INT2 mouse, std::string text = "")
    {
        // presses never fall within a double click of each other
        tick += 1000;
        platform::fix_tick_ms(tick);
        std::lock_guard<std::mutex> lock(display->displayMutex);
        return display->ProcessWindowInput(action, mouse, text);
    }
    WinSpace* front() const { return display->Spaces().front().space.get(); }
    int count(int type) const
    {
        int n = 0;
        for (const auto& e : display->Spaces()) n += e.id.x == type;
        return n;
    }
    bool drew(const FloatRect& r) const
    {
        for (const auto& f : g->fills)
            if (f == r) return true;
        return false;
    }
};

const FloatRect CONSOLE(0, 0, 850, 100), DATABOX(850, 0, 1000, 100);

} // namespace

TEST_F(Window, PrintsDrawTheConsoleAndFieldsTheDataBox)
{
    g->clear();
    display->PrintNotice("a\r\nb");
    EXPECT_TRUE(drew(CONSOLE));
    EXPECT_FALSE(drew(DATABOX));
    EXPECT_EQ(display->Console().store.size(), 4);
    EXPECT_EQ(display->Console().store.lines[1].get_text(), "");

    g->clear();
    display->AddDataBoxField("[io7,0,0,x/io]<b>Time : </b></io>1 s");
    EXPECT_TRUE(drew(DATABOX));
    EXPECT_FALSE(drew(CONSOLE));
    ASSERT_EQ(display->DataBoxLineCount(), 2);
    display->UpdateDataBoxField(0, "2 s");
    EXPECT_EQ(display->DataBoxLineText(0), "Time : 2 s");
    for (int index : {2, -1}) display->UpdateDataBoxField(index, "x");
    EXPECT_EQ(display->DataBoxLineText(1), "");
    EXPECT_EQ(display->DataBoxLineText(0), "Time : 2 s");

    // a second display shares the graphics object and leaves it to the first
    {
        WindowDisplay second(std::make_unique<RecordingGraphics>());
        EXPECT_FALSE(second.ownsGraphics);
        EXPECT_EQ(second.pTG, display->pTG);
    }
    EXPECT_EQ(graphics_object(), g);
}

TEST_F(Window, ActionsGoToTheFrontSpaceThatTakesThem)
{
    // a move over the mesh window: the console and the data box hand it on
    InputOutcome moved = act(WINACTION_MOUSEMOVE, INT2(500, 300));
    EXPECT_EQ(moved.id, INT2(3, 0));
    EXPECT_TRUE(display->MeshSpace().active);
    // the mesh window stays at the back, the console keys still reach the console
    EXPECT_EQ(display->Spaces().back().id, INT2(3, 0));
    act(WINACTION_CHAR, INT2(), "x");
    EXPECT_EQ(display->GetInputLineText(), "x");
    // leaving the window deactivates every space and no space sees the action
    EXPECT_EQ(act(WINACTION_MOUSELEAVE, INT2()).codes, std::vector<int>{OUTCOME_NONE});
    EXPECT_FALSE(display->MeshSpace().active);
}

TEST_F(Window, DraggedObjectsDropOnObjectsAndSpaces)
{
    display->PrintMarkup("[io1,0,0,x/io]drag me</io>");
    const INT2 onObject(15, 10);

    // a press opens a pop-up box exactly over the object; releasing it there drops it on the object
    act(WINACTION_LEFTDOWN, onObject);
    ASSERT_EQ(front()->id, INT2(4, 0));
    EXPECT_EQ(front()->Rect(), FloatRect(0, 0, 70, 21));
    act(WINACTION_LEFTUP, onObject);
    EXPECT_EQ(count(4), 0);
    ASSERT_EQ(objects.of(WINACTION_DROPONSOURCE).size(), 1u);
    EXPECT_EQ(objects.of(WINACTION_DROPONSOURCE)[0].interactingId, INT2(1, 0));

    // dragged over the data box: the source hears of it at every step; an answer 14 closes the box
    act(WINACTION_LEFTDOWN, onObject);
    act(WINACTION_MOUSEMOVE, INT2(500, 10));
    act(WINACTION_MOUSEMOVE, INT2(900, 10));
    ASSERT_EQ(objects.of(WINACTION_DRAGOVEROTHER).size(), 1u);
    EXPECT_EQ(objects.of(WINACTION_DRAGOVEROTHER)[0].interactingId, INT2(2, 0));
    EXPECT_EQ(front()->Rect(), FloatRect(885, 0, 955, 21));
    objects.closeOnDrag = true;
    act(WINACTION_MOUSEMOVE, INT2(910, 10));
    EXPECT_EQ(count(4), 0);

    // released over the mesh window: no handler hears of it, the box goes
    objects.calls.clear();
    act(WINACTION_LEFTDOWN, onObject);
    act(WINACTION_MOUSEMOVE, INT2(300, 300));
    act(WINACTION_LEFTUP, INT2(300, 300));
    EXPECT_EQ(count(4), 0);
    EXPECT_EQ(objects.of(WINACTION_DROPONOTHER).size() + objects.of(WINACTION_DROPONSOURCE).size(), 0u);

    // the console cleared while the box is held: the object it came from is gone, nothing is delivered
    act(WINACTION_LEFTDOWN, onObject);
    {
        std::lock_guard<std::mutex> lock(display->displayMutex);
        display->ClearConsole();
    }
    display->PrintMarkup("[io9,0,0,other/io]another</io>");
    act(WINACTION_LEFTUP, onObject);
    EXPECT_EQ(count(4), 0);
    EXPECT_EQ(objects.of(WINACTION_DROPONSOURCE).size(), 0u);
}

TEST_F(Window, EditBoxesFinishOnEnterAndAreAbandonedOtherwise)
{
    display->PrintMarkup("[io2,0,0,v/io]12</io>");
    const INT2 onObject(5, 10);
    auto open = [&]() {
        act(WINACTION_LEFTDOWN, onObject);
        return dynamic_cast<TavikIOIPopupEditBox*>(front());
    };

    TavikIOIPopupEditBox* box = open();
    ASSERT_NE(box, nullptr);
    // as wide as its text and one cell for the caret
    EXPECT_EQ(box->width, 30.0f);
    act(WINACTION_END, INT2());
    act(WINACTION_CHAR, INT2(), "3");
    EXPECT_EQ(box->width, 40.0f);
    act(WINACTION_BACKSPACE, INT2());
    act(WINACTION_CHAR, INT2(), "5");
    EXPECT_EQ(act(WINACTION_ENTER, INT2()).codes, std::vector<int>{OUTCOME_EDITFINISHED});
    EXPECT_EQ(count(5), 0);
    ASSERT_EQ(objects.of(WINACTION_EDITDONE).size(), 1u);
    EXPECT_EQ(objects.of(WINACTION_EDITDONE)[0].objectText, "125");

    for (const auto& [action, mouse] : std::vector<std::pair<int, INT2>>{
             {WINACTION_ESCAPE, INT2()}, {WINACTION_LEFTDOWN, INT2(400, 300)}, {WINACTION_WHEEL, INT2(5, 10)}}) {
        SCOPED_TRACE(action);
        ASSERT_NE(open(), nullptr);
        EXPECT_EQ(act(action, mouse, "1").codes, std::vector<int>{OUTCOME_CLOSESPACE});
        EXPECT_EQ(count(5), 0);
    }
    EXPECT_EQ(objects.of(WINACTION_EDITDONE).size(), 1u);

    // the edited object went meanwhile: the edit goes nowhere
    ASSERT_NE(open(), nullptr);
    {
        std::lock_guard<std::mutex> lock(display->displayMutex);
        display->ClearConsole();
    }
    display->PrintMarkup("[io9,0,0,other/io]xx</io>");
    act(WINACTION_ENTER, INT2());
    EXPECT_EQ(count(5), 0);
    EXPECT_EQ(objects.of(WINACTION_EDITDONE).size(), 1u);
}

TEST_F(Window, HoverHelpClosesOnlyOutsideItsBox)
{
    display->PrintMarkup("[io3,0,0,h/io]help</io>");
    act(WINACTION_LEFTDOWN, INT2(400, 50));
    act(WINACTION_SHIFTLEFTDOWN, INT2(15, 10));
    ASSERT_EQ(front()->id, INT2(6, 0));
    // two lines high, its corner one pixel above and left of the mouse
    EXPECT_EQ(front()->Rect(), FloatRect(14, 9, 74, 50));
    act(WINACTION_MOUSEMOVE, INT2(74, 50));
    EXPECT_EQ(count(6), 1);
    act(WINACTION_MOUSEMOVE, INT2(75, 50));
    EXPECT_EQ(count(6), 0);
}

TEST_F(Window, LinkedBordersStayTogether)
{
    WinSpace& console = display->Console();
    WinSpace& box = display->DataBox();
    WinSpace& mesh = display->MeshSpace();
    auto together = [&]() {
        EXPECT_EQ(console.right, box.left);
        EXPECT_EQ(console.bottom, mesh.top);
        EXPECT_EQ(box.bottom, mesh.top);
    };
    // the console's bottom border down, then its right border past the data box's right edge
    act(WINACTION_MOUSEMOVE, INT2(400, 95));
    act(WINACTION_LEFTDOWN, INT2(400, 95));
    for (int y : {120, 160}) {
        act(WINACTION_MOUSEMOVE, INT2(400, y));
        together();
    }
    EXPECT_EQ(mesh.top, 165.0f);
    act(WINACTION_LEFTUP, INT2(400, 160));
    act(WINACTION_MOUSEMOVE, INT2(845, 50));
    act(WINACTION_LEFTDOWN, INT2(845, 50));
    for (int x : {900, 1200}) {
        act(WINACTION_MOUSEMOVE, INT2(x, 50));
        together();
    }
    EXPECT_LT(console.right, box.right);
    act(WINACTION_LEFTUP, INT2(1200, 50));

    // with every display slot busy, the delayed redraw is dropped
    for (int i = 1; i < 100; i++) display->LaunchDelayedRedraw();
    EXPECT_EQ(display->LaunchDelayedRedraw(), 0);
}

TEST_F(Window, PrintingThreadsAndWindowActionsTogether)
{
    constexpr int THREADS = 8, LINES = 1000, ACTIONS = 20000;
    std::vector<std::thread> printers;
    for (int t = 0; t < THREADS; t++)
        printers.emplace_back([this, t]() {
            for (int i = 0; i < LINES; i++) display->PrintPlain("thread " + std::to_string(t) + " line " + std::to_string(i));
        });
    const int actions[] = {WINACTION_CHAR, WINACTION_MOUSEMOVE, WINACTION_WHEEL, WINACTION_BACKSPACE, WINACTION_LEFTDOWN, WINACTION_LEFTUP};
    for (int i = 0; i < ACTIONS; i++) {
        std::lock_guard<std::mutex> lock(display->displayMutex);
        display->ProcessWindowInput(actions[i % 6], INT2((i * 37) % 1000, (i * 13) % 500), i % 6 == 2 ? "1" : "a");
    }
    for (auto& p : printers) p.join();

    // every line whole, each thread's lines in order
    std::vector<int> next(THREADS, 0);
    const TextLineStore& store = display->Console().store;
    int printed = 0;
    for (int i = 0; i < store.last(); i++) {
        const std::string text = store.lines[i].get_text();
        int t = -1, n = -1;
        ASSERT_EQ(sscanf(text.c_str(), "thread %d line %d", &t, &n), 2) << text;
        ASSERT_EQ(text, "thread " + std::to_string(t) + " line " + std::to_string(n));
        EXPECT_EQ(n, next[t]++);
        printed++;
    }
    EXPECT_EQ(printed, THREADS * LINES);
}

TEST_F(Window, DataBoxScrollsAndMaximisesAndWordsGoToTheCaret)
{
    for (int i = 0; i < 8; i++) display->AddDataBoxField("[io7," + std::to_string(i) + ",0,x/io]f" + std::to_string(i) + " : </io>0");
    TavikTextBox& box = display->DataBox();
    act(WINACTION_LEFTDOWN, INT2(900, 50));
    box.firstLine = 4;
    act(WINACTION_WHEEL, INT2(900, 50), "1");
    EXPECT_EQ(box.firstLine, 3);

    // a double click on a field maximises the box, a second one restores it
    platform::fix_tick_ms(tick += 1000);
    {
        std::lock_guard<std::mutex> lock(display->displayMutex);
        display->ProcessWindowInput(WINACTION_LEFTDOWN, INT2(900, 10), "");
        platform::fix_tick_ms(tick + 100);
        display->ProcessWindowInput(WINACTION_LEFTDOWN, INT2(900, 10), "");
    }
    EXPECT_EQ(box.Rect(), FloatRect(0, 0, 1000, 500));
    EXPECT_EQ(front(), &box);
    platform::fix_tick_ms(tick += 1000);
    {
        std::lock_guard<std::mutex> lock(display->displayMutex);
        display->ProcessWindowInput(WINACTION_LEFTDOWN, INT2(900, 10), "");
        platform::fix_tick_ms(tick + 100);
        display->ProcessWindowInput(WINACTION_LEFTDOWN, INT2(900, 10), "");
    }
    EXPECT_EQ(box.Rect(), DATABOX);

    // a word inserted at the console's caret (the mesh window's shift + click) follows a blank
    act(WINACTION_CHAR, INT2(), "a");
    {
        std::lock_guard<std::mutex> lock(display->displayMutex);
        display->Console().InsertWord("1e-9, 2e-9");
    }
    EXPECT_EQ(display->GetInputLineText(), "a 1e-9, 2e-9");
}

#include "ui/TavikDisplay.h"

#include <chrono>
#include <thread>

TavikDisplay::TavikDisplay(std::unique_ptr<TavikMeshWindow> meshWindow_)
    : Threads<TavikDisplay>(),
      ProgramState(this, {SavedMember<TavikGraphics*>(&pTG, "pTG", true), SavedMember<TavikMeshWindow*>(&ptMeshWin, "ptMeshWin", true)}),
      ownGraphics(std::make_unique<TavikGraphics>()),
      meshWindow(meshWindow_ ? std::move(meshWindow_) : std::make_unique<TavikMeshWindow>())
{
    pTG = ownGraphics.get();
    ptMeshWin = meshWindow.get();
    ptMeshWin->SetGraphics(pTG);
}

TavikDisplay::TavikDisplay(TavikGraphics* sharedGraphics, std::unique_ptr<TavikMeshWindow> meshWindow_)
    : Threads<TavikDisplay>(),
      ProgramState(this, {SavedMember<TavikGraphics*>(&pTG, "pTG", true), SavedMember<TavikMeshWindow*>(&ptMeshWin, "ptMeshWin", true)}),
      meshWindow(meshWindow_ ? std::move(meshWindow_) : std::make_unique<TavikMeshWindow>())
{
    pTG = sharedGraphics;
    ptMeshWin = meshWindow.get();
    ptMeshWin->SetGraphics(pTG);
}

TavikDisplay::~TavikDisplay()
{
    // no display job may outlive the mesh window it hands quantities to
    stop_all_threads();
}

void TavikDisplay::AddDataBoxField(std::string text)
{
    std::lock_guard<std::mutex> lock(displayMutex);
    InsertDataBoxLine(text);
    Refresh(WINSPACE_DATABOX);
}

void TavikDisplay::UpdateDataBoxField(int index, std::string text)
{
    std::lock_guard<std::mutex> lock(displayMutex);
    TextLineStore& box = *dataBoxStore;
    if (index >= box.size()) return;
    if (index < 0) index = box.last();
    // the value follows the label; a line with a single object has no value to replace
    TextLine& line = box.lines[index];
    if (line.size() < 2) return;
    line.objects[1].set_text(text);
    line.relayout(2);
}

namespace display_update_wait {

// How long a one-off update (after a command, a load, the end of a run) tries the display mutex
// before it is dropped. The window holds the mutex for a few milliseconds at a time (presenting
// the frame a command's own printing left pending, a redraw): an update dropped then would leave
// the mesh window showing the state before the command until some later update.
constexpr auto LIMIT = std::chrono::milliseconds(50);
constexpr auto PAUSE = std::chrono::microseconds(250);

} // namespace display_update_wait

void TavikDisplay::UpdateMeshDisplayIfFree(std::vector<PhysQ> physQ)
{
    std::unique_lock<std::mutex> lock(displayMutex, std::defer_lock);
    const auto until = std::chrono::steady_clock::now() + display_update_wait::LIMIT;
    while (!lock.try_lock()) {
        if (std::chrono::steady_clock::now() >= until) return;
        std::this_thread::sleep_for(display_update_wait::PAUSE);
    }
    ptMeshWin->UpdatePhysQRep(std::move(physQ));
    Refresh(WINSPACE_ALL);
}

void TavikDisplay::RefreshMeshDisplayIfFree(std::vector<PhysQ> physQ)
{
    std::unique_lock<std::mutex> lock(displayMutex, std::try_to_lock);
    if (!lock.owns_lock()) return;
    ptMeshWin->UpdatePhysQRep(std::move(physQ));
    RefreshAll(WINSPACE_ALL);
}

void TavikDisplay::InsertDataBoxLine(const std::string& text)
{
    TextLineStore& box = *dataBoxStore;
    const int index = box.last();
    box.insert_line(index, box.parse_markup(text, box.group_start(index)));
}

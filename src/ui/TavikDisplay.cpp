#include "ui/TavikDisplay.h"

TavikDisplay::TavikDisplay(std::unique_ptr<TavikMeshWindow> meshWindow_)
    : Threads<TavikDisplay>(),
      ProgramState(this, {SavedMember<TavikGraphics*>(&pTG, "pTG", true), SavedMember<TavikMeshWindow*>(&ptMeshWin, "ptMeshWin", true)}),
      graphics(std::make_unique<TavikGraphics>()),
      meshWindow(meshWindow_ ? std::move(meshWindow_) : std::make_unique<TavikMeshWindow>())
{
    pTG = graphics.get();
    ptMeshWin = meshWindow.get();
}

TavikDisplay::~TavikDisplay()
{
    // no display job may outlive the mesh window it hands quantities to
    stop_all_threads();
}

void TavikDisplay::AddDataBoxField(std::string text)
{
    std::lock_guard<std::mutex> lock(displayMutex);
    dataBox.InsertMarkedUpTextLine(dataBox.GetNumLines() - 1, text);
    Refresh(WINSPACE_DATABOX);
}

void TavikDisplay::UpdateDataBoxField(int index, std::string text)
{
    std::lock_guard<std::mutex> lock(displayMutex);
    if (index >= dataBox.GetNumLines()) return;
    if (index < 0) index = dataBox.GetNumLines() - 1;
    // the value follows the label; a line with a single object has no value to replace
    dataBox.SetObjectText(index, 1, text);
}

void TavikDisplay::UpdateMeshDisplayIfFree(std::vector<PhysQ> physQ)
{
    std::unique_lock<std::mutex> lock(displayMutex, std::try_to_lock);
    if (!lock.owns_lock()) return;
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

#pragma once

// TavikDisplay: what the simulation shows its user through: the console (print operations and
// the input line), the data box and the mesh window, with the display mutex that guards them
// and the display's own thread slots. The terminal console (TerminalDisplay) and the windowed
// console (WindowDisplay) implement it.
//
// Locking: the print operations, AddDataBoxField and UpdateDataBoxField take displayMutex
// themselves; UpdateMeshDisplayIfFree tries it for a few milliseconds and RefreshMeshDisplayIfFree
// once, each dropping its update when it stays busy. Refresh, RefreshAll, ProcessWindowInput, ClearConsole, ClearDataBox and
// SetInputLineText expect the caller to hold it.
//
// Saved members: "pTG" (the camera settings) and "ptMeshWin" (the mesh window's settings),
// loaded in place.

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "core/Threads.h"
#include "graphics/PhysQ.h"
#include "state/ProgramState.h"
#include "ui/DisplayRecords.h"
#include "ui/InputOutcome.h"
#include "ui/TextLineStore.h"
#include "ui/WinAction.h"
#include "ui/WinSpace.h"

class TavikDisplay : public Threads<TavikDisplay>,
                     public ProgramState<TavikDisplay, std::tuple<TavikGraphics*, TavikMeshWindow*>, std::tuple<>> {
    std::unique_ptr<TavikGraphics> ownGraphics;
    std::unique_ptr<TavikMeshWindow> meshWindow;

public:
    // the saved records, owned by the display
    TavikGraphics* pTG = nullptr;
    TavikMeshWindow* ptMeshWin = nullptr;

    // guards the console text, the data box, the window spaces and all drawing; not recursive
    std::mutex displayMutex;

protected:
    // the data box's lines: one line per chosen quantity (a label object, then the value
    // object), and a last empty line; set by the implementation
    TextLineStore* dataBoxStore = nullptr;

public:
    // The mesh window is given by the implementation (a plain settings record when null).
    explicit TavikDisplay(std::unique_ptr<TavikMeshWindow> meshWindow_ = nullptr);
    // The same with a graphics object that another owns (the process-wide one of a window).
    TavikDisplay(TavikGraphics* sharedGraphics, std::unique_ptr<TavikMeshWindow> meshWindow_);
    ~TavikDisplay() override;

    TavikDisplay(const TavikDisplay&) = delete;
    TavikDisplay& operator=(const TavikDisplay&) = delete;

    void after_load() override {}

    //////////////////////////////////////////////////////////////////////////////////////////////
    // Console printing: each line of the text (split at every "\r" and "\n"; a separator at the
    // end adds no line, two in a row give an empty line) becomes a console line, under the mutex.

    // green, red, yellow, white
    virtual void PrintNotice(std::string text) = 0;
    virtual void PrintError(std::string text) = 0;
    virtual void PrintWarning(std::string text) = 0;
    virtual void PrintPlain(std::string text) = 0;
    // each line parsed as console markup
    virtual void PrintMarkup(std::string text) = 0;

    // The data box of a running simulation as one plain console line, for a display that has no
    // data-box panel of its own (the terminal); a display that shows the data box overrides it
    // with nothing.
    virtual void PrintDataBoxLine(std::string text) { PrintPlain(std::move(text)); }

    // Empties the console text (one empty line left). The caller holds the mutex.
    virtual void ClearConsole() = 0;

    // What the simulation hands its display once: the binding of interactive objects (the
    // display keeps its own copies), the text a command line may be shown as (a secret masked),
    // and the lock that must be held while objects read the simulation's state.
    using EchoMask = std::function<std::string(const std::string&)>;
    virtual void AttachSimulation(const SimTOFunct& handler, EchoMask echoMask, std::mutex* stateMutex)
    {
        (void)handler;
        (void)echoMask;
        (void)stateMutex;
    }

    // The redraw a display thread makes a while after the mouse entered a border band.
    virtual void DelayedRedraw() {}

    //////////////////////////////////////////////////////////////////////////////////////////////
    // Drawing: the window spaces of a type (WINSPACE_), or all of them with -1. Refresh draws
    // their content as it is; RefreshAll brings the content up to date first. The caller holds
    // the mutex.
    virtual void Refresh(int winSpaceType) = 0;
    virtual void RefreshAll(int winSpaceType) = 0;

    //////////////////////////////////////////////////////////////////////////////////////////////
    // Window input: an action (WINACTION_), its point and its text; the answer tells the
    // simulation what to do (outcome 3: run the text as a command; 2: complete the word being
    // typed; 5: load the dropped simulation file). The caller holds the mutex.
    virtual InputOutcome ProcessWindowInput(int action, INT2 point, std::string text) = 0;

    // The console's input line. The caller holds the mutex.
    virtual void SetInputLineText(std::string text) = 0;
    virtual std::string GetInputLineText() const = 0;

    //////////////////////////////////////////////////////////////////////////////////////////////
    // Data box

    // Parses the marked-up line and puts it before the data box's last (empty) line; redraws the box.
    void AddDataBoxField(std::string text);
    // Replaces the value text (the second object) of the data-box line at index; a negative index
    // means the last line, an index past the lines changes nothing. Does not redraw.
    void UpdateDataBoxField(int index, std::string text);
    // Puts the marked-up line before the data box's last line (the caller holds the mutex).
    virtual void InsertDataBoxLine(const std::string& text);
    // Empties the data box (one empty line left). The caller holds the mutex.
    virtual void ClearDataBox() { dataBoxStore->clear(); }

    // the data box's lines as they stand (the caller holds the mutex or nothing else runs)
    const TextLineStore& DataBoxLines() const { return *dataBoxStore; }
    int DataBoxLineCount() const { return dataBoxStore->size(); }
    // the visible text of a line (empty outside the box)
    std::string DataBoxLineText(int index) const
    {
        return index < 0 || index >= dataBoxStore->size() ? std::string() : dataBoxStore->lines[index].get_text();
    }

    //////////////////////////////////////////////////////////////////////////////////////////////
    // Mesh window

    TavikMeshWindow& MeshWindow() { return *ptMeshWin; }
    const TavikMeshWindow& MeshWindow() const { return *ptMeshWin; }

    // When the mutex is free, or frees within 50 ms: hands the quantities to the mesh window and
    // redraws every window space; when it stays busy the update is dropped.
    void UpdateMeshDisplayIfFree(std::vector<PhysQ> physQ);
    // The same with the content of every window space brought up to date, dropped at once when
    // the mutex is busy (the run loop's refresh, which comes again a few iterations later; may
    // run on display slot THREADSLOT_DISPLAYREFRESH).
    void RefreshMeshDisplayIfFree(std::vector<PhysQ> physQ);
};

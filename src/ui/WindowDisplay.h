#pragma once

// WindowDisplay: the display of the main window. It divides the window into window spaces (the
// console, the data box, the mesh window and the pop-up boxes), keeps their order on screen
// (index 0 in front, drawn last) and the borders that move together, prints into the console,
// and offers window actions to the spaces from the front backwards, acting on the outcome codes
// that concern the display. All drawing goes through the process-wide graphics object; the
// first windowed display creates it (or takes the one it is given) and later ones share it.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ui/GraphicalObject.h"
#include "ui/MeshViewSpace.h"
#include "ui/PopupBoxes.h"
#include "ui/TavikConsole.h"
#include "ui/TavikDisplay.h"
#include "ui/TavikTextBox.h"

class WindowDisplay : public GraphicalObject, public TavikDisplay {
public:
    struct Entry {
        INT2 id;
        std::unique_ptr<WinSpace> space;
    };

private:
    FloatRect clientRect;
    FLT4 backgroundColour = FLT4(128.0f / 255.0f, 128.0f / 255.0f, 128.0f / 255.0f, 1.0f);
    std::vector<Entry> winSpaces;
    TavikConsole* console = nullptr;
    TavikTextBox* dataBox = nullptr;
    MeshWindowSpace* meshSpace = nullptr;
    std::vector<std::pair<INT2, INT2>> horizontalLinks;
    std::vector<std::pair<INT2, INT2>> verticalLinks;

public:
    // graphics: the window's graphics object (taken when the process has none; a default one
    // that draws nothing when none is given)
    explicit WindowDisplay(std::unique_ptr<TavikGraphics> graphics_ = nullptr, std::unique_ptr<TavikMeshWindow> meshWindow_ = nullptr);
    ~WindowDisplay() override;

    void AttachSimulation(const SimTOFunct& handler, EchoMask echoMask, std::mutex* stateMutex) override;

    void PrintNotice(std::string text) override;
    void PrintError(std::string text) override;
    void PrintWarning(std::string text) override;
    void PrintPlain(std::string text) override;
    void PrintMarkup(std::string text) override;
    // the data box has its own space
    void PrintDataBoxLine(std::string) override {}

    void ClearConsole() override;
    void ClearDataBox() override;

    // draws the spaces of a type (all with -1): Refresh with their content brought up to date,
    // RefreshAll as it is
    void Refresh(int winSpaceType) override;
    void RefreshAll(int winSpaceType) override;

    InputOutcome ProcessWindowInput(int action, INT2 point, std::string text) override;

    void SetInputLineText(std::string text) override;
    std::string GetInputLineText() const override { return console->InputText(); }

    void DelayedRedraw() override;
    // launches the delayed redraw on the first free display slot: the slot, or 0 when none is free
    int LaunchDelayedRedraw();

    // window spaces
    WinSpace* NewWinSpace(int type, FLT4 fractions, std::unique_ptr<SimTOFunct> handler = nullptr);
    void DeleteWinSpace(INT2 id);
    void BringToFront(INT2 id);
    void BringToFrontAt(int index);
    WinSpace* SpaceById(INT2 id) const;
    int IndexOf(INT2 id) const;
    const std::vector<Entry>& Spaces() const { return winSpaces; }
    TavikConsole& Console() { return *console; }
    TavikTextBox& DataBox() { return *dataBox; }
    MeshWindowSpace& MeshSpace() { return *meshSpace; }
    FloatRect ClientRect() const { return clientRect; }

    // the display's outcome codes
    void ShowPopupTextBox(INT2 spaceId, INT2 mouse);
    void ShowPopupEditBox(INT2 spaceId, INT2 mouse);
    void DropPopupTextBox(INT2 boxId, INT2 mouse);
    void DropPopupTextBox2(INT2 boxId, INT2 mouse);
    void FinishPopupEditBox(INT2 boxId);
    void ShowHoverInfo(INT2 mouse, const std::string& text);
    void ResizeLinkedWinSpaces(INT2 id, int depth = 0);

private:
    void print_lines(const std::string& text, FLT4 colour);
    // clears, fills the client area and draws every space from the back, with Draw or Refresh
    void draw_all(bool update);
    void carry_out(const InputOutcome& outcome, INT2 mouse);
    // the text display under the mouse other than the box, or none; also whether any space was hit
    WinSpace* drop_target(INT2 boxId, INT2 mouse) const;
    // the pop-up's source object, when it still stands where the box was opened from
    TextObject* popup_source_object(const PopupSource& source) const;
    // the rectangle fractions of a line of objects placed in window pixels
    FLT4 fractions_of(const TextLine& line) const;
};

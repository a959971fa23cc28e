#pragma once

// What the actions on interactive console objects share: the argument texts of the lines they
// issue, the normalisations of edited texts, and the patterns of the rows by kind (edit, focus
// then edit, toggle, drag start, reorder and pin by drag). The rows live in
// Simulation_ObjectActions*.cpp, one file per range of kinds.

#include <string>
#include <vector>

#include "core/Rect.h"
#include "core/VAL.h"
#include "ui/InteractiveObjectState.h"
#include "ui/TextObject.h"
#include "ui/WinAction.h"

class Simulation;

namespace console_object_actions {

// Argument texts of an issued line. Numbers are written in their shortest exact form, so that a
// value taken from the program state reads back bit for bit; a text goes unchanged.
std::string argument(int value);
std::string argument(double value);
std::string argument(bool value);
std::string argument(const std::string& value);
std::string argument(const char* value);
std::string argument(const DBL3& value);
std::string argument(const Rect& value);
template <typename... A>
std::vector<std::string> arguments(const A&... a)
{
    return {argument(a)...};
}

// The normalisations of an edited text.
std::string no_blanks(const std::string& text);
// no blanks, split at "," and ";", joined with single blanks
std::string vector_text(const std::string& text);
// one leading and one trailing blank removed when present
std::string TrimEdgeBlanks(const std::string& text);
// edge-trimmed, then every ":", "," and ";" erased
std::string condition_text(const std::string& text);
// The part between the last opening delimiter and the last closing one after it, cut out of the
// text with both delimiters; empty (the text unchanged) when they are missing or out of order.
std::string CutLastEnclosed(std::string& text, const std::string& open, const std::string& close);

// One call of the handler.
struct Call {
    Simulation& sim;
    int action;
    InteractiveObjectProperties& p;
    // the source text: the object's, or the edited text for action 43
    const std::string& source;
    IOActionResult& result;

    void answer(int code) { result.code = code; }
    void issue(int code, const std::vector<std::string>& a) const;
    void prefill(int code, const std::vector<std::string>& a) const;
    // the name of the mesh with the id (empty when none has it)
    std::string mesh_name(int meshId) const;
};

// the call's action: a left or right press, a double click, an edit finished
inline bool press(const Call& c) { return c.action == WINACTION_LEFTDOWN; }
inline bool right(const Call& c) { return c.action == WINACTION_RIGHTDOWN; }
inline bool dbl(const Call& c) { return c.action == WINACTION_DOUBLECLICK; }
inline bool edited(const Call& c) { return c.action == WINACTION_EDITDONE; }

using Normalise = std::string (*)(const std::string&);

// edit: 10 opens the edit box (21); 43 issues the command with the normalised text after the
// leading arguments
void edit(Call& c, int command, Normalise normalise, std::vector<std::string> leading = {});
// focus then edit: 10 focuses the mesh of minorId first (when enabled)
void focus_then_edit(Call& c, int command, Normalise normalise, bool enabled = true);
// the command with the negation of the state as a bool
void toggle(Call& c, int command, bool on);
// action 35 from an object of the same kind and another id: the list move as a command-slot job
// (refreshing the data box after it when asked), then 14
void reorder_by_drag(Call& c, int listKind, bool refreshDataBox = false);
// action 36 over the data box: the command with the arguments, then 14
void pin_by_drag(Call& c, const std::vector<std::string>& a);
bool over_data_box(const Call& c);

// A kind's rows: what the kind does for the call's action (nothing for actions it does not name).
using Rows = void (*)(Call& c);
using RowTable = std::vector<std::pair<int, Rows>>;
const RowTable& rows_schedule_and_meshes();
const RowTable& rows_parameters_and_physics();
const RowTable& rows_program_settings();

} // namespace console_object_actions

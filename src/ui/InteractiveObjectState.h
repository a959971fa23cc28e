#pragma once

// What the state refresher of interactive console objects works on and answers. Each console
// hands it its own objects through InteractiveTextAccess: the windowed console its TextObjects,
// the terminal its parsed MarkupObjects.

#include <string>

#include "core/VAL.h"
#include "ui/ConsoleMarkup.h"
#include "ui/TextObject.h"

// what the display does with an object whose refresh answered a change (kept in the object's
// refreshAction between refreshes)
enum IOREFRESH_ {
    IOREFRESH_NONE = 0,
    // the object on the last line of a listing that may grow
    IOREFRESH_LISTTAIL = 2,
    // insert the answer's lines after the object's line, then back to IOREFRESH_NONE
    IOREFRESH_INSERTLINES = 3,
    IOREFRESH_REMOVEOBJECT = 4,
    IOREFRESH_DELETELINE = 5,
    // put the answer's one line in the place of the object's line
    IOREFRESH_REPLACELINE = 6,
    IOREFRESH_REALIGN = 7
};

struct InteractiveObjectStateChange {
    // the display must act on the object's refreshAction and lay the line out again
    bool changed = false;
    // marked-up lines to insert or to put in place of the object's line
    std::string lines;
};

// An interactive object's shown text and background, as the refresher sees them.
class InteractiveTextAccess {
public:
    virtual ~InteractiveTextAccess() = default;
    virtual void set_text(const std::string& text) = 0;
    virtual const std::string& text() const = 0;
    virtual void set_background(FLT4 colour) = 0;
    virtual FLT4 background() const = 0;
};

class TextObjectAccess : public InteractiveTextAccess {
    TextObject& object;

public:
    explicit TextObjectAccess(TextObject& object_) : object(object_) {}
    void set_text(const std::string& text) override { object.set_text(text); }
    const std::string& text() const override { return object.text; }
    void set_background(FLT4 colour) override { object.style.background = colour; }
    FLT4 background() const override { return object.style.background; }
};

class MarkupObjectAccess : public InteractiveTextAccess {
    MarkupObject& object;

public:
    explicit MarkupObjectAccess(MarkupObject& object_) : object(object_) {}
    void set_text(const std::string& text) override { object.text = text; }
    const std::string& text() const override { return object.text; }
    void set_background(FLT4 colour) override { object.style.background = colour; }
    FLT4 background() const override { return object.style.background; }
};

// the refresher's record of a parsed markup object
inline InteractiveObjectProperties properties_of(const MarkupObject& object)
{
    return InteractiveObjectProperties(object.ids.majorId, object.ids.minorId, object.ids.auxId, object.ids.textId);
}

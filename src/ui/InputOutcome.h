#pragma once

// InputOutcome: a window space's answer to a window action: outcome codes (acted on in list
// order, never empty), the text a code needs, the action's point and the answering space's id.

#include <string>
#include <vector>

#include "core/VAL.h"

// the codes the simulation and the display act on
enum OUTCOME_ {
    OUTCOME_NONE = 0,
    OUTCOME_NOTFORME = 1,
    OUTCOME_COMPLETEWORD = 2,
    OUTCOME_RUNCOMMAND = 3,
    OUTCOME_FOCUSMESH = 4,
    OUTCOME_LOADSIMFILE = 5,
    OUTCOME_LOADMASKFILE = 6,
    OUTCOME_BRINGTOFRONT = 7,
    OUTCOME_DRAWALL = 8,
    OUTCOME_DRAWTYPE = 9,
    OUTCOME_DRAWALL_DELAYED = 10,
    OUTCOME_REFRESHTYPE = 12,
    OUTCOME_POPUPTEXTBOX = 13,
    OUTCOME_CLOSEPOPUP = 14,
    OUTCOME_HOVERINFO = 16,
    OUTCOME_CLOSESPACE = 17,
    OUTCOME_POPUPDRAGGED = 18,
    OUTCOME_POPUPDROPPED = 19,
    OUTCOME_RESIZELINKED = 20,
    OUTCOME_POPUPEDITBOX = 21,
    OUTCOME_EDITFINISHED = 22,
    OUTCOME_UPDATEVALUES = 23,
    OUTCOME_INSERTATCARET = 24
};

struct InputOutcome {
    std::vector<int> codes{OUTCOME_NONE};
    std::string text;
    INT2 point;
    INT2 id;

    // codes = [code]
    void set(INT2 id_, INT2 point_, int code)
    {
        id = id_;
        point = point_;
        codes = {code};
    }
    // codes = [code1, code2]
    void set2(INT2 id_, INT2 point_, int code1, int code2)
    {
        id = id_;
        point = point_;
        codes = {code1, code2};
    }
    // appends the code; a lone 0 or 1 (nothing to do, not for this space) is replaced
    void add(INT2 id_, INT2 point_, int code)
    {
        id = id_;
        point = point_;
        if (codes.size() == 1 && (codes[0] == OUTCOME_NONE || codes[0] == OUTCOME_NOTFORME)) codes[0] = code;
        else codes.push_back(code);
    }
    bool has(int code) const
    {
        for (int c : codes)
            if (c == code) return true;
        return false;
    }
};

#pragma once

#include "modules/LocalModuleData.h"

// the output quantities whose saved form over a rectangle needs a module's display arrays
enum ATOM_MODULE_DATA_ {
    ATOM_DATA_E_DEMAG = 20,
    ATOM_DATA_E_EXCH = 21,
    ATOM_DATA_E_ZEE = 23,
    ATOM_DATA_E_ANIS = 24,
    ATOM_DATA_E_MO = 49,
    ATOM_DATA_T_EXCH = 55,
    ATOM_DATA_T_ZEE = 56,
    ATOM_DATA_T_ANIS = 57,
};

// The torque output of the module whose energy output is given; -1 for a module without one
// (the output ids are those of the micromagnetic modules)
constexpr int atom_torque_output_of(int energyOutputID) { return torque_output_of(energyOutputID); }

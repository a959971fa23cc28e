#pragma once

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

// The torque output of the module whose energy output is given; -1 for a module without one.
// The torque is that of the module's field, so its output in the list (over any rectangle, the
// whole mesh included) keeps the module's field array.
constexpr int atom_torque_output_of(int energyOutputID)
{
    return energyOutputID == ATOM_DATA_E_EXCH  ? ATOM_DATA_T_EXCH
           : energyOutputID == ATOM_DATA_E_ZEE ? ATOM_DATA_T_ZEE
           : energyOutputID == ATOM_DATA_E_ANIS ? ATOM_DATA_T_ANIS
                                                : -1;
}

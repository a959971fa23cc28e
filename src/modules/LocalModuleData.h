#pragma once

// The output quantities whose rectangle form needs a local module's display arrays (the CPU
// modules and their GPU twins test them in Initialize).

enum LOCALMODULE_DATA_ {
    DATA_E_EXCH = 21,
    DATA_E_ZEE = 23,
    DATA_E_ANIS = 24,
    DATA_T_EXCH = 55,
    DATA_T_ZEE = 56,
    DATA_T_ANIS = 57,
};

// The torque output of the module whose energy output is given; -1 for a module without one.
// The torque is that of the module's field, so its output in the list (over any rectangle, the
// whole mesh included) keeps the module's field array.
constexpr int torque_output_of(int energyOutputID)
{
    return energyOutputID == DATA_E_EXCH  ? DATA_T_EXCH
           : energyOutputID == DATA_E_ZEE ? DATA_T_ZEE
           : energyOutputID == DATA_E_ANIS ? DATA_T_ANIS
                                           : -1;
}

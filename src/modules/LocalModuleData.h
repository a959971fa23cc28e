#pragma once

// The output quantities whose rectangle form needs a local module's display arrays (the CPU
// modules and their GPU twins test them in Initialize).

enum LOCALMODULE_DATA_ {
    DATA_E_EXCH = 21,
    DATA_E_ZEE = 23,
    DATA_E_ANIS = 24,
};

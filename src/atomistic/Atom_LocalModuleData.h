#pragma once

// the output quantities whose saved form over a rectangle needs a module's display arrays
enum ATOM_MODULE_DATA_ {
    ATOM_DATA_E_DEMAG = 20,
    ATOM_DATA_E_EXCH = 21,
    ATOM_DATA_E_ZEE = 23,
    ATOM_DATA_E_ANIS = 24,
    ATOM_DATA_E_MO = 49,
};

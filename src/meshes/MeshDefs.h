#pragma once

// The ids shared by meshes, modules, the super-mesh and the display: mesh kinds, modules,
// display quantities and configuration messages. The values are part of saved files and of
// the command vocabulary: they never change.

#include "core/ConfigChange.h"

// mesh kinds
enum MESHTYPE_ {
    MESHTYPE_SUPERMESH = 0,
    MESHTYPE_FERROMAGNETIC = 1,
    MESHTYPE_DIPOLE = 2,
    MESHTYPE_METAL = 3,
    MESHTYPE_INSULATOR = 4,
    MESHTYPE_ANTIFERROMAGNETIC = 5,
    MESHTYPE_ATOMCUBIC = 7,
};

// modules (of meshes and of the super-mesh); MOD_NUM is one past the last id
enum MOD_ {
    MOD_ALL = -1,
    MOD_ERROR = 0,
    MOD_DEMAG_N = 1,
    MOD_DEMAG = 2,
    MOD_SDEMAG = 3,
    MOD_EXCHANGE = 4,
    MOD_DMEXCHANGE = 5,
    MOD_IDMEXCHANGE = 6,
    MOD_SURFEXCHANGE = 7,
    MOD_ZEEMAN = 8,
    MOD_ANIUNI = 9,
    MOD_ANICUBI = 10,
    MOD_TRANSPORT = 11,
    MOD_STRANSPORT = 12,
    MOD_OERSTED = 13,
    MOD_STRAYFIELD = 14,
    MOD_HEAT = 15,
    MOD_SHEAT = 16,
    MOD_SOTFIELD = 17,
    MOD_ROUGHNESS = 18,
    MOD_SDEMAG_DEMAG = 19,
    MOD_MELASTIC = 20,
    MOD_MOPTICAL = 21,
    MOD_DIPOLEDIPOLE = 22,
    MOD_STFIELD = 23,
    MOD_ANIBI = 24,
    MOD_ANITENS = 25,
    MOD_VIDMEXCHANGE = 26,
    MOD_NUM = 27,
};

// displayed quantities
enum MESHDISPLAY_ {
    MESHDISPLAY_NONE = 0,
    MESHDISPLAY_HDEMAG = 1,
    MESHDISPLAY_HOE = 2,
    MESHDISPLAY_HSTRAY = 3,
    MESHDISPLAY_MAGNETIZATION = 4,
    MESHDISPLAY_EFFECTIVEFIELD = 5,
    MESHDISPLAY_CURRDENSITY = 6,
    MESHDISPLAY_VOLTAGE = 7,
    MESHDISPLAY_ELCOND = 8,
    MESHDISPLAY_SACCUM = 9,
    MESHDISPLAY_JSX = 10,
    MESHDISPLAY_JSY = 11,
    MESHDISPLAY_JSZ = 12,
    MESHDISPLAY_TS = 13,
    MESHDISPLAY_TSI = 14,
    MESHDISPLAY_TEMPERATURE = 15,
    MESHDISPLAY_PARAMVAR = 16,
    MESHDISPLAY_ROUGHNESS = 17,
    MESHDISPLAY_MAGNETIZATION2 = 18,
    MESHDISPLAY_MAGNETIZATION12 = 19,
    MESHDISPLAY_EFFECTIVEFIELD2 = 20,
    MESHDISPLAY_EFFECTIVEFIELD12 = 21,
    MESHDISPLAY_CUSTOM_VEC = 22,
    MESHDISPLAY_CUSTOM_SCA = 23,
    MESHDISPLAY_UDISP = 24,
    MESHDISPLAY_STRAINDIAG = 25,
    MESHDISPLAY_STRAINODIAG = 26,
    MESHDISPLAY_MOMENT = 27,
    MESHDISPLAY_ENERGY = 28,
    MESHDISPLAY_ENERGY2 = 29,
    MESHDISPLAY_NUM = 30,
};

// The messages after which a mesh brings its grids and arrays into line (and regenerates its
// parameters' spatial variations): simulation or super-mesh loaded, GPU switched, rectangle
// changed, mesh added or deleted, module added or deleted.
inline bool cfg_resizes_mesh(int cfgMessage)
{
    switch (cfgMessage) {
    case CONFIGCHANGE_SIMULATIONLOADED:
    case CONFIGCHANGE_SUPERMESHLOADED:
    case CONFIGCHANGE_GPUSTATE:
    case CONFIGCHANGE_MESHRECT:
    case CONFIGCHANGE_MESHADDED:
    case CONFIGCHANGE_MESHDELETED:
    case CONFIGCHANGE_MODULEADDED:
    case CONFIGCHANGE_MODULEDELETED: return true;
    default: return false;
    }
}

#pragma once

// Parameter ids, parameter kinds and the descriptor of one entry of a mesh's parameter table.
//
// The PARAM_ values are part of the saved state of a mesh (a mesh saves the id of the parameter
// whose spatial variation it displays): they never change. 51 is not assigned. Micromagnetic ids
// are 0 to 50, 52 to 61, 69 to 72, 75, 76 and 79 to 81; atomistic ids are 0, 3, 14, 30, 31, 32,
// 34, 37, 38, 52, 53, 61 to 68, 73, 74, 77, 78 and 79. An id shared by both sets names the same
// quantity, except 61 ("Hmo" in A/m micromagnetically, the dimensionless "cHmo" atomistically).

#include <string>
#include <utility>

enum PARAM_ {
    PARAM_GREL = 0,
    PARAM_GDAMPING = 1,
    PARAM_MS = 2,
    PARAM_DEMAGXY = 3,
    PARAM_A = 4,
    PARAM_D = 5,
    PARAM_J1 = 6,
    PARAM_J2 = 7,
    PARAM_K1 = 8,
    PARAM_K2 = 9,
    PARAM_EA1 = 10,
    PARAM_EA2 = 11,
    PARAM_SUSREL = 12,
    PARAM_SUSPREL = 13,
    PARAM_ELC = 14,
    PARAM_AMR = 15,
    PARAM_P = 16,
    PARAM_BETA = 17,
    PARAM_DE = 18,
    PARAM_BETAD = 19,
    PARAM_SHA = 20,
    PARAM_ISHA = 21,
    PARAM_LSF = 22,
    PARAM_LEX = 23,
    PARAM_LPH = 24,
    PARAM_GI = 25,
    PARAM_GMIX = 26,
    PARAM_TSEFF = 27,
    PARAM_TSIEFF = 28,
    PARAM_PUMPEFF = 29,
    PARAM_THERMCOND = 30,
    PARAM_DENSITY = 31,
    PARAM_SHC = 32,
    PARAM_FLSOT = 33,
    PARAM_HA = 34,
    PARAM_TC = 35,
    PARAM_MUB = 36,
    PARAM_T = 37,
    PARAM_Q = 38,
    PARAM_GREL_AFM = 39,
    PARAM_GDAMPING_AFM = 40,
    PARAM_MS_AFM = 41,
    PARAM_A_AFM = 42,
    PARAM_A_AFNH = 43,
    PARAM_D_AFM = 44,
    PARAM_CPUMP_EFF = 45,
    PARAM_THE_EFF = 46,
    PARAM_NDENSITY = 47,
    PARAM_MECOEFF = 48,
    PARAM_YOUNGSMOD = 49,
    PARAM_POISSONRATIO = 50,
    PARAM_SHC_E = 52,
    PARAM_G_E = 53,
    PARAM_A_AFH = 54,
    PARAM_SUSREL_AFM = 55,
    PARAM_AFTAU = 56,
    PARAM_AFTAUCROSS = 57,
    PARAM_MUB_AFM = 58,
    PARAM_K1_AFM = 59,
    PARAM_K2_AFM = 60,
    PARAM_HMO = 61,
    PARAM_ATOM_SC_DAMPING = 62,
    PARAM_ATOM_SC_MUS = 63,
    PARAM_ATOM_SC_J = 64,
    PARAM_ATOM_SC_D = 65,
    PARAM_ATOM_SC_K1 = 66,
    PARAM_ATOM_EA1 = 67,
    PARAM_ATOM_EA2 = 68,
    PARAM_STQ = 69,
    PARAM_STA = 70,
    PARAM_STP = 71,
    PARAM_EA3 = 72,
    PARAM_ATOM_EA3 = 73,
    PARAM_ATOM_SC_K2 = 74,
    PARAM_K3 = 75,
    PARAM_K3_AFM = 76,
    PARAM_ATOM_SC_K3 = 77,
    PARAM_ATOM_JS = 78,
    PARAM_DMI_DIR = 79,
    PARAM_DMI_DH = 80,
    PARAM_DMI_DH_DIR = 81,
};

// one past the highest parameter id
inline constexpr int PARAM_COUNT = 82;

// The kind of a parameter: which cell grid of the mesh its spatial map is generated on, and how
// the listings group it. Any other value counts as magnetic.
enum PARAMTYPE_ {
    PARAMTYPE_MAGNETIC = 1,
    PARAMTYPE_ELECTRIC = 2,
    PARAMTYPE_THERMAL = 3,
    PARAMTYPE_MECHANICAL = 4,
};

// One entry of a mesh's parameter table (the key of the entry is the parameter handle).
struct MeshParamDescriptor {
    // unit text of the value ("A/m", "J/m3", "%"); empty for a dimensionless parameter
    std::string unit;
    // PARAMTYPE_
    int paramType = PARAMTYPE_MAGNETIC;
    // true: left out of the parameter listings
    bool hidden = false;

    MeshParamDescriptor() = default;
    MeshParamDescriptor(int paramType_, std::string unit_, bool hidden_ = false)
        : unit(std::move(unit_)), paramType(paramType_), hidden(hidden_)
    {
    }
};

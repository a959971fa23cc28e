#pragma once

// Ids of the simulation's vocabulary: stage types, stop conditions, data-save conditions and
// output quantities. The values are part of saved files and of the command vocabulary: they
// never change.

// stage types (7, 8, 11 and 12 are not used)
enum STAGE_ {
    STAGE_RELAX = 0,
    STAGE_HXYZ = 1,
    STAGE_HXYZ_SEQ = 2,
    STAGE_HPOLAR_SEQ = 3,
    STAGE_HFMR = 4,
    STAGE_V = 5,
    STAGE_V_SEQ = 6,
    STAGE_I = 9,
    STAGE_I_SEQ = 10,
    STAGE_T = 13,
    STAGE_T_SEQ = 14,
    STAGE_Q = 15,
    STAGE_Q_SEQ = 16,
    STAGE_HEQUATION = 17,
    STAGE_HEQUATION_SEQ = 18,
    STAGE_VEQUATION = 19,
    STAGE_VEQUATION_SEQ = 20,
    STAGE_IEQUATION = 21,
    STAGE_IEQUATION_SEQ = 22,
    STAGE_TEQUATION = 23,
    STAGE_TEQUATION_SEQ = 24,
    STAGE_QEQUATION = 25,
    STAGE_QEQUATION_SEQ = 26,
    STAGE_HFILE = 27,
    STAGE_VFILE = 28,
    STAGE_IFILE = 29,
    STAGE_TFILE = 30,
    STAGE_QFILE = 31,
    STAGE_SUNIF = 32,
    STAGE_MONTECARLO = 33,
};

// the file stage types: their values are sampled from a data file at the stop time
inline constexpr bool is_file_stage(int stageType) { return stageType >= STAGE_HFILE && stageType <= STAGE_QFILE; }

// the equation stage types: plain (odd id 17 to 25) and sequence (the even id after it)
inline constexpr bool is_equation_stage(int stageType)
{
    return stageType >= STAGE_HEQUATION && stageType <= STAGE_QEQUATION_SEQ;
}
inline constexpr bool is_equation_sequence_stage(int stageType) { return is_equation_stage(stageType) && stageType % 2 == 0; }

// stop conditions
enum STAGESTOP_ {
    STAGESTOP_NONE = 0,
    STAGESTOP_ITERATIONS = 1,
    STAGESTOP_MXH = 2,
    STAGESTOP_TIME = 3,
    STAGESTOP_DMDT = 4,
    STAGESTOP_MXH_ITER = 5,
    STAGESTOP_DMDT_ITER = 6,
};

// data-save conditions
enum DATASAVE_ {
    DATASAVE_NONE = 0,
    DATASAVE_STAGE = 1,
    DATASAVE_STEP = 2,
    DATASAVE_ITER = 3,
    DATASAVE_TIME = 4,
};

// output quantities (39 is not used)
enum DATUM_ {
    DATUM_STEP = 1,
    DATUM_TIME = 2,
    DATUM_STAGETIME = 3,
    DATUM_ITERATIONS = 4,
    DATUM_SITERATIONS = 5,
    DATUM_DT = 6,
    DATUM_MXH = 7,
    DATUM_AVM = 8,
    DATUM_HA = 9,
    DATUM_JC = 10,
    DATUM_JSX = 11,
    DATUM_JSY = 12,
    DATUM_JSZ = 13,
    DATUM_V = 14,
    DATUM_S = 15,
    DATUM_ELC = 16,
    DATUM_POTENTIAL = 17,
    DATUM_CURRENT = 18,
    DATUM_RESISTANCE = 19,
    DATUM_E_DEMAG = 20,
    DATUM_E_EXCH = 21,
    DATUM_E_SURFEXCH = 22,
    DATUM_E_ZEE = 23,
    DATUM_E_ANIS = 24,
    DATUM_E_ROUGH = 25,
    DATUM_DWSHIFT = 26,
    DATUM_SKYSHIFT = 27,
    DATUM_TRANSPORT_ITERSV = 28,
    DATUM_TRANSPORT_ITERSS = 29,
    DATUM_TRANSPORT_ERRORV = 30,
    DATUM_TEMP = 31,
    DATUM_HEATDT = 32,
    DATUM_E_TOTAL = 33,
    DATUM_DMDT = 34,
    DATUM_SKYPOS = 35,
    DATUM_AVM2 = 36,
    DATUM_E_MELASTIC = 37,
    DATUM_TEMP_L = 38,
    DATUM_Q_TOPO = 40,
    DATUM_MXMINMAX = 41,
    DATUM_MYMINMAX = 42,
    DATUM_MZMINMAX = 43,
    DATUM_MMINMAX = 44,
    DATUM_DWPOS_X = 45,
    DATUM_DWPOS_Y = 46,
    DATUM_DWPOS_Z = 47,
    DATUM_MONTECARLOPARAMS = 48,
    DATUM_E_MOPTICAL = 49,
    DATUM_AVMXDMDT = 50,
    DATUM_AVDMDT = 51,
    DATUM_AVMXDMDT2 = 52,
    DATUM_AVDMDT2 = 53,
    DATUM_T_SURFEXCH = 54,
    DATUM_T_EXCH = 55,
    DATUM_T_ZEE = 56,
    DATUM_T_ANIS = 57,
    DATUM_COMMBUFFER = 58,
    DATUM_AVMTH = 59,
};

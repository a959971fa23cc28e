#pragma once

// The shared name tables a material parameter reads: the temperature-dependence kinds and the
// spatial generators (name, default argument text, id), and the working directory that the
// file-based generators put in front of a bare file name.

#include <string>
#include <vector>

enum MATPTDEP_ { MATPTDEP_NONE = 0, MATPTDEP_ARRAY = 1, MATPTDEP_EQUATION = 2 };

enum MATPSDEP_ {
    MATPSDEP_NONE = 0,
    MATPSDEP_MASK = 1,
    MATPSDEP_RANDOM = 2,
    MATPSDEP_JAGGED = 3,
    MATPSDEP_ABL_POL = 4,
    MATPSDEP_ABL_TANH = 5,
    MATPSDEP_ABL_EXP = 6,
    MATPSDEP_DEFECTS = 7,
    MATPSDEP_FAULTS = 8,
    MATPSDEP_VOR2D = 9,
    MATPSDEP_VOR3D = 10,
    MATPSDEP_VORBND2D = 11,
    MATPSDEP_VORBND3D = 12,
    MATPSDEP_VORROT2D = 13,
    MATPSDEP_VORROT3D = 14,
    MATPSDEP_EQUATION = 15,
    MATPSDEP_OVF2 = 16,
    MATPSDEP_SHAPE = 17
};

struct SpatialGenerator {
    int id;
    const char* name;
    const char* default_arguments;
};

// the generators in table order (the order of the key list)
inline const std::vector<SpatialGenerator>& spatial_generators()
{
    static const std::vector<SpatialGenerator> table = {
        {MATPSDEP_NONE, "none", ""},
        {MATPSDEP_MASK, "mask", "0, 1; pngfile"},
        {MATPSDEP_SHAPE, "shape", "shape"},
        {MATPSDEP_OVF2, "ovf2", "ovf2file"},
        {MATPSDEP_EQUATION, "equation", "1"},
        {MATPSDEP_RANDOM, "random", "0.9, 1.1; 1"},
        {MATPSDEP_JAGGED, "jagged", "0.9, 1.1; 20nm; 1"},
        {MATPSDEP_DEFECTS, "defects", "0.9, 1.1; 20nm, 50nm; 100nm; 1"},
        {MATPSDEP_FAULTS, "faults", "0.9, 1.1; 50nm, 100nm; -20, 20; 100nm; 1"},
        {MATPSDEP_VOR2D, "vor2D", "0.9, 1.1; 40nm; 1"},
        {MATPSDEP_VOR3D, "vor3D", "0.9, 1.1; 40nm; 1"},
        {MATPSDEP_VORBND2D, "vorbnd2D", "0.9, 1.1; 40nm; 1"},
        {MATPSDEP_VORBND3D, "vorbnd3D", "0.9, 1.1; 40nm; 1"},
        {MATPSDEP_VORROT2D, "vorrot2D", "70, 110; -45, 45; 40nm; 1"},
        {MATPSDEP_VORROT3D, "vorrot3D", "70, 110; -45, 45; 40nm; 1"},
        {MATPSDEP_ABL_POL, "abl_pol", "0.25, 0.25; 0, 0; 0, 0; 0, 1, 1"},
        {MATPSDEP_ABL_TANH, "abl_tanh", "0.25, 0.25; 0, 0; 0, 0; 0, 1, 10.0"},
        {MATPSDEP_ABL_EXP, "abl_exp", "0.25, 0.25; 0, 0; 0, 0; 0, 1, 10.0"},
    };
    return table;
}

// name of a generator id; empty for an id the table does not hold
inline std::string spatial_generator_name(int id)
{
    for (const auto& g : spatial_generators())
        if (g.id == id) return g.name;
    return std::string();
}

// id of a generator name; -1 when none has it
inline int spatial_generator_id(const std::string& name)
{
    for (const auto& g : spatial_generators())
        if (name == g.name) return g.id;
    return -1;
}

inline std::string spatial_generator_defaults(int id)
{
    for (const auto& g : spatial_generators())
        if (g.id == id) return g.default_arguments;
    return std::string();
}

inline std::string temperature_dependence_name(int id)
{
    switch (id) {
    case MATPTDEP_NONE: return "none";
    case MATPTDEP_ARRAY: return "array";
    case MATPTDEP_EQUATION: return "equation";
    default: return std::string();
    }
}

// The working directory (ends with "/"), set by the commands that change it. The spatial
// generators read it only. Not for concurrent change: commands hold the command mutex.
inline std::string& matp_working_directory()
{
    static std::string directory;
    return directory;
}

#pragma once

// The fixed tables of the mesh parameter sets:
//  - every parameter a micromagnetic set offers (70) and every parameter of the atomistic set
//    (24): id, handle, form, default value, unit, kind, listing flags and the name the meshes
//    save the member under;
//  - the parameter list of each mesh type (its order is the order of the mesh's table and of
//    every operation on all parameters);
//  - the listing flags per id (shown in the temperature-dependence listing, shown in the
//    spatial-variation listing).
// The simulation's shared data hands out the last two; until it exists they live here.

#include <span>
#include <utility>
#include <vector>

#include "core/vector_lut.h"
#include "materials/MeshParamDescriptor.h"

// the form of a parameter's value
enum MESHPARAMFORM_ {
    MESHPARAMFORM_SCALAR = 0,  // double
    MESHPARAMFORM_PAIR = 1,    // VAL2<double>
    MESHPARAMFORM_VECTOR = 2,  // VAL3<double>
};

// keys of the mesh-type parameter lists (the mesh type ids; 0 is the materials database)
enum MESHPARAMLIST_ {
    MESHPARAMLIST_MATERIALSDB = 0,
    MESHPARAMLIST_FERROMAGNETIC = 1,
    MESHPARAMLIST_DIPOLE = 2,
    MESHPARAMLIST_METAL = 3,
    MESHPARAMLIST_INSULATOR = 4,
    MESHPARAMLIST_ANTIFERROMAGNETIC = 5,
    MESHPARAMLIST_ATOMCUBIC = 7,
};

struct MeshParamInfo {
    int id;
    const char* handle;
    int form;          // MESHPARAMFORM_
    double value[3];   // default: value[0] (scalar), (value[0], value[1]) or (value[0], value[1], value[2])
    const char* unit;  // empty: dimensionless
    int paramType;     // PARAMTYPE_
    bool hidden;       // left out of the listings
    bool tdep_listed;  // shown in the temperature-dependence listing
    bool sdep_listed;  // shown in the spatial-variation listing
    const char* saved_name;  // empty: the mesh does not save it
};

// the micromagnetic parameters, in id order
std::span<const MeshParamInfo> micromagnetic_param_infos();
// the atomistic parameters, in id order
std::span<const MeshParamInfo> atomistic_param_infos();

// the entry of an id in one of the two tables; null when the table has none
const MeshParamInfo* find_micromagnetic_param_info(int id);
const MeshParamInfo* find_atomistic_param_info(int id);

// the parameter-id lists keyed by mesh type (MESHPARAMLIST_)
const vector_lut<std::vector<int>>& params_for_meshtype();
// the list of one mesh type; empty for a key without a list
std::vector<int> params_for_meshtype(int meshtype);

// (temperature-dependence listing, spatial-variation listing) keyed by PARAM_ id
const vector_lut<std::pair<bool, bool>>& params_enabled_props();

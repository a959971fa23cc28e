#pragma once

// SimulationSharedData: the class-wide data that every top-level object of a simulation reads:
// the vocabulary tables (which modules, display quantities and parameters each mesh kind has,
// the generator and temperature-dependence names), the GPU flags and the shared values (user
// equation constants, stage position, folder, display, shape and transport options).
//
// There is one copy of each member per process. Only the construction of the simulation fills
// the tables (fill = true); every other derived object passes false and reads them. Before that
// the tables are empty, so no mesh kind allows any module or display quantity.
//
// The output-data list and the stage list join this class with the simulation's run control.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/VAL.h"
#include "core/vector_lut.h"

struct CUDADeviceInfo {
    // the device's major compute-capability number times 100
    int compute_capability = 0;
    // device name + "; Compute: " + major number
    std::string description;
};

class SimulationSharedData {
public:
    // ---- tables (filled once)
    static inline vector_lut<std::string> temperatureDependenceTypes;
    // key: generator name, id: generator id, value: default argument text
    static inline vector_key_lut<std::string> spatialGenerators;
    static inline vector_lut<std::string> displayUnits;
    static inline vector_lut<std::string> displayHandles;
    static inline std::vector<std::vector<int>> exclusiveModules;
    static inline std::vector<std::vector<int>> superMeshExclusiveModules;
    static inline std::vector<std::vector<int>> superMeshLinkedModules;
    // by mesh type (MESHTYPE_)
    static inline vector_lut<std::vector<int>> meshAllowedModules;
    static inline vector_lut<std::vector<int>> meshDisplayModules;
    static inline vector_lut<std::vector<int>> meshAllowedDisplay;
    static inline vector_lut<std::vector<int>> meshParameters;
    // by PARAM_ id: (may depend on temperature, may vary in space)
    static inline vector_lut<std::pair<bool, bool>> paramEnabledProperties;

    // ---- shared values
    static inline bool cudaEnabled = false;
    static inline int cudaDeviceSelect = 0;
    static inline std::vector<CUDADeviceInfo> cudaDeviceList;
    static inline std::uint64_t gpuMemFree_MB = 0, gpuMemTotal_MB = 0;
    static inline std::uint64_t cpuMemFree_MB = 0, cpuMemTotal_MB = 0;
    // (stage index, step index)
    static inline INT2 stage_step = INT2(0, 0);
    static inline std::string directory;
    static inline vector_key<double> userConstants;
    static inline DBL2 displayTransparency = DBL2(0.7, 1.0);
    static inline DBL2 displayThresholds = DBL2(0.0, 0.0);
    static inline int displayThresholdTrigger = 3;
    static inline bool shape_change_individual = false;
    static inline bool static_transport_solver = false;
    static inline bool disabled_transport_solver = false;

    explicit SimulationSharedData(bool fill = false);
    virtual ~SimulationSharedData() {}

    // the list of a mesh type in a table keyed by mesh type; empty when the table has none
    static const std::vector<int>& table_list(const vector_lut<std::vector<int>>& table, int meshType);
    static bool list_holds(const std::vector<int>& list, int id);

    // the user constants as (name, value) pairs, as the text equations take them
    static std::vector<std::pair<std::string, double>> userconstant_pairs();

private:
    static void fill_tables();
};

// The shared stage schedule and output-data list, defined where their record types are complete.

#include "meshes/SimulationSharedData.h"
#include "simulation/DatumConfig.h"
#include "simulation/StageConfig.h"

vector_lut<DatumConfig> SimulationSharedData::saveDataList;
vector_lut<StageConfig> SimulationSharedData::simStages;

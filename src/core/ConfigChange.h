#pragma once

// Configuration messages, sent by the super-mesh to every mesh, module and equation solver when
// something changes. Each receiver re-sizes or re-initialises only what the message concerns;
// the last two are value-only (UpdateConfigurationValues): they re-initialise nothing.
enum CONFIGCHANGE_ {
    CONFIGCHANGE_MOVINGMESH = 0,
    CONFIGCHANGE_SIMULATIONLOADED = 1,
    CONFIGCHANGE_SUPERMESHLOADED = 2,
    CONFIGCHANGE_GPUSTATE = 3,
    CONFIGCHANGE_SUPERMESHCELLSIZE = 4,
    CONFIGCHANGE_MESHSHAPE = 5,
    CONFIGCHANGE_MESHRECT = 6,
    CONFIGCHANGE_MESHADDED = 7,
    CONFIGCHANGE_MESHDELETED = 8,
    CONFIGCHANGE_PARAMVALUE = 9,
    CONFIGCHANGE_MAGNETISATION = 10,
    CONFIGCHANGE_PARAMDEPENDENCE = 11,
    CONFIGCHANGE_EQUATION = 12,
    CONFIGCHANGE_MOVINGMESHTRIGGER = 13,
    CONFIGCHANGE_MODULEADDED = 14,
    CONFIGCHANGE_MODULEDELETED = 15,
    CONFIGCHANGE_DEMAGOPTIONS = 17,
    CONFIGCHANGE_ROUGHNESSREFINE = 18,
    // the electrode list of the super-mesh transport changed (sent by that module to itself)
    CONFIGCHANGE_ELECTRODES = 19,
    CONFIGCHANGE_TRANSPORTSOLVERDISABLED = 20,
    CONFIGCHANGE_TEMPERATUREMODEL = 21,
    CONFIGCHANGE_EQUATIONCONSTANTS = 22,
    CONFIGCHANGE_NEWSTAGE = 23,
};

// The messages that change sizes, meshes or modules: a receiver that holds pointers into meshes'
// arrays (transfer lists) lets go of them on these.
inline bool structural_message(int cfgMessage)
{
    switch (cfgMessage) {
    case CONFIGCHANGE_SIMULATIONLOADED:
    case CONFIGCHANGE_SUPERMESHLOADED:
    case CONFIGCHANGE_GPUSTATE:
    case CONFIGCHANGE_SUPERMESHCELLSIZE:
    case CONFIGCHANGE_MESHRECT:
    case CONFIGCHANGE_MESHADDED:
    case CONFIGCHANGE_MESHDELETED:
    case CONFIGCHANGE_MODULEADDED:
    case CONFIGCHANGE_MODULEDELETED:
    case CONFIGCHANGE_DEMAGOPTIONS:
        return true;
    default:
        return false;
    }
}

/*
 * Decides which configuration messages uninitialise the GPU twin; UpdateConfiguration applies the
 * test and reports no error of its own.
 */
#include "modules/MOpticalCUDA.h"

bool MOpticalCUDA::uninitializes(int cfgMessage)
{
    // These cases equal those in MOptical::UpdateConfiguration; keep both lists in step.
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

ErrorRecord MOpticalCUDA::UpdateConfiguration(int cfgMessage)
{
    ErrorRecord error(class_name);
    if (uninitializes(cfgMessage)) Uninitialize();
    return error;
}

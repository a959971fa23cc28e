/*
 * Sets up a new non-magnetic mesh: cell sizes before the grids fitted from them, then the
 * configuration and GPU switch.
 */
#include "meshes/NonMagneticMesh.h"

void NonMagneticMesh::make_new(Rect meshRect_, DBL3 h_, bool electric)
{
    displayedPhysicalQuantity = MESHDISPLAY_NONE;
    if (electric) h_e = h_;
    h_t = h_;
    h_m = h_;
    fit_grids(meshRect_, false);

    error_on_create = UpdateConfiguration(CONFIGCHANGE_SIMULATIONLOADED);
    if (cudaEnabled && !error_on_create.error_code) error_on_create = SetGPUState(true);
}

/*
 * Hands the shared base its interfacial kernels by position: field FM, field AFM, coupling FM,
 * coupling AFM; reordering them launches the wrong kernel.
 */
#include "modules/iDMExchangeCUDA.h"

#include "meshes/MeshDefs.h"
#include "modules/iDMExchange.h"

iDMExchangeCUDA::iDMExchangeCUDA(MeshCUDA* pMeshCUDA, iDMExchange* holder)
    : DMIExchangeTwinCUDA(pMeshCUDA, holder, "iDMExchangeCUDA", MOD_IDMEXCHANGE,
                          {iDMExchangeCUDA_FM_UpdateField, iDMExchangeCUDA_AFM_UpdateField, CalculateiDMExchangeCoupling_FM,
                           CalculateiDMExchangeCoupling_AFM})
{}

#pragma once

// iDMExchangeCUDA: the GPU twin of iDMExchange, exchange and interfacial Dzyaloshinskii-Moriya
// fields together (interface normal z) on a ferromagnetic or two-sub-lattice mesh, with the
// interfacial surface condition at the x and y faces and the coupling of both across faces
// touching other meshes while the mesh's exchange coupling is on. It is the bulk twin's base
// (DMIExchangeTwinCUDA) with the interfacial kernels.

#include <cstddef>

#include "modules/DMExchangeCUDA.h"

class iDMExchange;

class iDMExchangeCUDA : public DMIExchangeTwinCUDA {
public:
    iDMExchangeCUDA(MeshCUDA* pMeshCUDA, iDMExchange* holder);
};

// the kernels' host launches (iDMExchangeCUDA.cu)
void iDMExchangeCUDA_FM_UpdateField(std::size_t cells, cu_ptr<ManagedMeshCUDA> mesh, cu_ptr<ManagedModulesCUDA> module,
                                    bool do_reduction, bool field_total, bool energy_total);
void iDMExchangeCUDA_AFM_UpdateField(std::size_t cells, cu_ptr<ManagedMeshCUDA> mesh, cu_ptr<ManagedModulesCUDA> module,
                                     bool do_reduction, bool field_total, bool energy_total);
void CalculateiDMExchangeCoupling_FM(std::size_t cells, cu_ptr<ManagedMeshCUDA> secondary, cu_ptr<ManagedMeshCUDA> primary,
                                     cu_ptr<CMBNDInfoCUDA> contact, cu_ptr<float> energy, bool do_reduction);
void CalculateiDMExchangeCoupling_AFM(std::size_t cells, cu_ptr<ManagedMeshCUDA> secondary, cu_ptr<ManagedMeshCUDA> primary,
                                      cu_ptr<CMBNDInfoCUDA> contact, cu_ptr<float> energy, bool do_reduction);

#pragma once

// The GPU twins of the current-driven torque fields (TorqueFields.h): the spin-orbit torque field
// (one or two sub-lattices) and the spin-transfer torque field (ferromagnets), added to the mesh
// twin's Heff from the current density elC E of the electric cell holding each magnetic cell's
// centre, by the CPU cell formulas in single precision. Nothing is added while E has no cells.

#include <cstddef>

#include "modules/LocalModuleCUDA.h"

class SOTField;
class STField;

// kernel launchers (TorqueFieldsCUDA.cu)
void SOTFieldCUDA_UpdateField_FM(std::size_t cells, cu_ptr<ManagedMeshCUDA> mesh, cu_ptr<ManagedModulesCUDA> module, bool do_reduction);
void SOTFieldCUDA_UpdateField_AFM(std::size_t cells, cu_ptr<ManagedMeshCUDA> mesh, cu_ptr<ManagedModulesCUDA> module, bool do_reduction);
void STFieldCUDA_UpdateField_FM(std::size_t cells, cu_ptr<ManagedMeshCUDA> mesh, cu_ptr<ManagedModulesCUDA> module, bool do_reduction);

class SOTFieldCUDA : public LocalModuleCUDA {
public:
    SOTFieldCUDA(MeshCUDA* pMeshCUDA, SOTField* pHolder);
    void UpdateField() override;
};

class STFieldCUDA : public LocalModuleCUDA {
public:
    // refused on an antiferromagnetic mesh (the CPU field has the ferromagnetic form only)
    STFieldCUDA(MeshCUDA* pMeshCUDA, STField* pHolder);
    void UpdateField() override;
};

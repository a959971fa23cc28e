#pragma once

// The GPU twins of the atomistic anisotropies whose cell formula is an Atom_Anisotropy_*Cell
// (uniaxial, biaxial, cubic): the CPU module's cosines, gradient and energy in single precision,
// H = −(1/(mu_s μ0 μB)) (∂e/∂a ea1 + ∂e/∂b ea2 + ∂e/∂c ea3).

#include <cstddef>

#include "atomistic/Atom_Anisotropy_BiaxialCell.h"
#include "atomistic/Atom_Anisotropy_CubicCell.h"
#include "atomistic/Atom_Anisotropy_UniaxialCell.h"
#include "atomistic/Atom_LocalModuleCUDA.h"
#include "atomistic/Atom_LocalModuleData.h"
#include "meshes/MeshDefs.h"

// the kernel's host launch for one cell formula (instantiated for the three in Atom_AnisotropyCUDA.cu)
template <typename Cell>
void Atom_AnisotropyCUDA_Cubic_UpdateField(std::size_t cells, cu_ptr<ManagedAtom_MeshCUDA> mesh, cu_ptr<ManagedModulesCUDA> module,
                                           bool compute_energy);

template <typename Cell>
class Atom_AnisotropyModuleCUDA : public Atom_LocalModuleCUDA {
protected:
    Atom_AnisotropyModuleCUDA(Atom_MeshCUDA* mesh_twin, const char* class_name_, int moduleID)
        : Atom_LocalModuleCUDA(mesh_twin, class_name_, moduleID, ATOM_DATA_E_ANIS)
    {}

public:
    void UpdateField() override { launch_field(Atom_AnisotropyCUDA_Cubic_UpdateField<Cell>); }
};

class Atom_Anisotropy_UniaxialCUDA : public Atom_AnisotropyModuleCUDA<Atom_Anisotropy_UniaxialCell> {
public:
    explicit Atom_Anisotropy_UniaxialCUDA(Atom_MeshCUDA* mesh_twin)
        : Atom_AnisotropyModuleCUDA(mesh_twin, "Atom_Anisotropy_UniaxialCUDA", MOD_ANIUNI)
    {}
};

class Atom_Anisotropy_BiaxialCUDA : public Atom_AnisotropyModuleCUDA<Atom_Anisotropy_BiaxialCell> {
public:
    explicit Atom_Anisotropy_BiaxialCUDA(Atom_MeshCUDA* mesh_twin)
        : Atom_AnisotropyModuleCUDA(mesh_twin, "Atom_Anisotropy_BiaxialCUDA", MOD_ANIBI)
    {}
};

class Atom_Anisotropy_CubiCUDA : public Atom_AnisotropyModuleCUDA<Atom_Anisotropy_CubicCell> {
public:
    explicit Atom_Anisotropy_CubiCUDA(Atom_MeshCUDA* mesh_twin)
        : Atom_AnisotropyModuleCUDA(mesh_twin, "Atom_Anisotropy_CubiCUDA", MOD_ANICUBI)
    {}
};

#pragma once

// The GPU twins of the atomistic exchange modules with a Dzyaloshinskii-Moriya interaction
// (Atom_DMExchange.h): H = (J S + D W) / (mu_s μ0 μB) with the exchange sum S and the DM sum W of
// the module's kind, the CPU module's formulas in single precision. The display arrays show the
// exchange and DM fields together while the mesh's field display is exchange itself, else the DM
// field alone.

#include <cstddef>

#include "atomistic/Atom_DMExchangeCell.h"
#include "atomistic/Atom_LocalModuleCUDA.h"
#include "atomistic/Atom_LocalModuleData.h"
#include "meshes/MeshDefs.h"

// the kernel's host launch for one kind (show_total: the display shows exchange and DMI together)
template <atom_dmi_cell::Kind K>
void Atom_DMIModuleCUDA_Cubic_UpdateField(std::size_t cells, cu_ptr<ManagedAtom_MeshCUDA> mesh, cu_ptr<ManagedModulesCUDA> module,
                                          bool compute_energy, bool show_total);

class Atom_DMIModuleCUDA : public Atom_LocalModuleCUDA {
    atom_dmi_cell::Kind kind;

protected:
    Atom_DMIModuleCUDA(Atom_MeshCUDA* mesh_twin, const char* class_name_, int moduleID, atom_dmi_cell::Kind kind_)
        : Atom_LocalModuleCUDA(mesh_twin, class_name_, moduleID, ATOM_DATA_E_EXCH, AtomDisplayRule::shown_together), kind(kind_)
    {}

public:
    void UpdateField() override;
};

class Atom_DMExchangeCUDA : public Atom_DMIModuleCUDA {
public:
    explicit Atom_DMExchangeCUDA(Atom_MeshCUDA* mesh_twin)
        : Atom_DMIModuleCUDA(mesh_twin, "Atom_DMExchangeCUDA", MOD_DMEXCHANGE, atom_dmi_cell::Kind::bulk)
    {}
};

class Atom_iDMExchangeCUDA : public Atom_DMIModuleCUDA {
public:
    explicit Atom_iDMExchangeCUDA(Atom_MeshCUDA* mesh_twin)
        : Atom_DMIModuleCUDA(mesh_twin, "Atom_iDMExchangeCUDA", MOD_IDMEXCHANGE, atom_dmi_cell::Kind::interfacial)
    {}
};

class Atom_viDMExchangeCUDA : public Atom_DMIModuleCUDA {
public:
    explicit Atom_viDMExchangeCUDA(Atom_MeshCUDA* mesh_twin)
        : Atom_DMIModuleCUDA(mesh_twin, "Atom_viDMExchangeCUDA", MOD_VIDMEXCHANGE, atom_dmi_cell::Kind::vector)
    {}
};

#pragma once

// Atom_SurfExchangeCUDA: the GPU twin of Atom_SurfExchange. The coupled meshes are found on the
// CPU: each Initialize runs the module's search, then copies the device records of the coupled
// meshes' twins into two device arrays (the meshes below and above) and the contact count to the
// device. UpdateField launches one kernel per non-empty array, one thread per moment of the top
// (bottom) layer, with the CPU module's pair formulas in single precision.
//
// While the twin holds its contacts it writes the two arrays and their counts into its mesh's
// device record, where the Monte Carlo energy change reads them; it withdraws them when it drops
// its contacts: on every configuration message (a coupled mesh may have gone or been remade) and
// when it goes.

#include <cstddef>

#include "atomistic/Atom_LocalModuleCUDA.h"
#include "atomistic/ManagedAtom_MeshCUDA.h"
#include "gpu/cu_obj.h"
#include "meshes/ModulesCUDA.h"

class Atom_SurfExchange;

// Host launch of a surface kernel over the n.x·n.y moments of a layer: the top layer with the
// meshes above (top) or the bottom layer with the meshes below; the mesh's record, the device
// word holding the array of coupled-mesh records, its element count, the module's record, the
// contact count and compute_energy.
void Atom_SurfExchangeCUDA_UpdateField(bool top, std::size_t columns, cu_ptr<ManagedAtom_MeshCUDA> mesh,
                                       cu_ptr<ManagedAtom_MeshCUDA*> coupled, std::size_t coupled_count,
                                       cu_ptr<ManagedModulesCUDA> module, cu_ptr<int> coupled_cells_count, bool compute_energy);

class Atom_SurfExchangeCUDA : public Atom_LocalModuleCUDA {
    Atom_SurfExchange* cpu_module;

public:
    // the module's output quantities: its energy density and its torque
    static constexpr int output_energy = 22, output_torque = 54;

    // the device records of the coupled meshes' twins, below and above, in the CPU lists' order
    cu_arr<ManagedAtom_MeshCUDA> meshes_below, meshes_above;
    // the CPU module's contact count (the divisor of the energy)
    cu_obj<int> coupled_cells_count;

    Atom_SurfExchangeCUDA(Atom_MeshCUDA* mesh_twin, Atom_SurfExchange* module);
    ~Atom_SurfExchangeCUDA() override;

    // The CPU module's Initialize (its record merged), then the coupled meshes' records and the
    // contact count copied to the device, and the display arrays sized. Any error leaves the twin
    // uninitialised with its arrays empty.
    ErrorRecord Initialize() override;
    // every message drops the contacts: the next Initialize searches again
    ErrorRecord UpdateConfiguration(int cfgMessage) override;
    void UpdateField() override;

private:
    // the two arrays emptied and withdrawn from the mesh's record
    void clear_contacts();
    // the two arrays and their counts into the mesh's record; with withdraw, null and 0 where the
    // record holds this twin's arrays
    void publish_contacts(bool withdraw);
    bool copy_contacts(ErrorRecord& error);
};

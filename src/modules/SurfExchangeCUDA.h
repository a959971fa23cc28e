#pragma once

// SurfExchangeCUDA and SurfExchangeCUDA_AFM: the GPU twins of SurfExchange (ferromagnetic mesh)
// and SurfExchange_AFM (two-sub-lattice mesh). The coupled meshes are found on the CPU: each
// Initialize runs the holder's search, then copies the device records of the coupled meshes'
// twins into four device arrays, one per contact kind (ferromagnetic or two-sub-lattice mesh,
// above or below). UpdateField launches one kernel per non-empty array, one thread per column of
// the mesh, with the CPU module's contact formulas in single precision.
//
// The ferromagnetic twin also writes the four arrays and their counts into its mesh's device
// record (the Monte Carlo energy change reads them there) and withdraws them when its contacts
// are dropped: on every configuration message and when it goes.

#include <cstddef>
#include <string>

#include "gpu/cu_obj.h"
#include "meshes/ManagedMeshCUDA.h"
#include "modules/LocalModuleCUDA.h"

class SurfExchangeBase;

// the output quantities whose display tests the twins share with the CPU modules
constexpr int SURFEXCH_DATA_E = 22, SURFEXCH_DATA_T = 54;

// The kinds of contact a kernel serves: the surface of the module's mesh (top or bottom) and the
// kind of the coupled meshes of its array (ferromagnetic or two-sub-lattice).
enum class SurfContact { top_fm, bottom_fm, top_afm, bottom_afm };

// Host launch of a surface-exchange kernel over the columns of the mesh: the mesh's record, the
// device word holding the array of coupled-mesh records, its element count, the module's record,
// the contact count and do_reduction; two_sublattices selects the kernels of SurfExchangeCUDA_AFM.
void SurfExchangeCUDA_UpdateField(SurfContact contact, bool two_sublattices, std::size_t columns, cu_ptr<ManagedMeshCUDA> mesh,
                                  cu_ptr<ManagedMeshCUDA*> coupled, std::size_t coupled_count,
                                  cu_ptr<ManagedModulesCUDA> module, cu_ptr<int> coupled_cells_count, bool do_reduction);

class SurfExchangeCUDA_Base : public LocalModuleCUDA {
    SurfExchangeBase* cpu_module;
    // which twin: the kernels of the two-sub-lattice module
    bool two_sublattice_twin;

public:
    // the device records of the coupled meshes' twins, by contact kind
    cu_arr<ManagedMeshCUDA> fm_meshes_below, fm_meshes_above, afm_meshes_below, afm_meshes_above;
    // the holder's contact count (the divisor of the energy)
    cu_obj<int> coupled_cells_count;

protected:
    SurfExchangeCUDA_Base(MeshCUDA* pMeshCUDA, SurfExchangeBase* pHolder, std::string class_name_, bool two_sublattice_twin_);

public:
    ~SurfExchangeCUDA_Base() override;

    // The holder's Initialize (its record merged), then the coupled meshes' records copied into
    // the four arrays and the contact count to the device, then the display arrays. Any error
    // leaves the twin uninitialised, its arrays empty.
    ErrorRecord Initialize() override;
    // every message drops the contacts: the next Initialize searches again
    ErrorRecord UpdateConfiguration(int cfgMessage) override;
    // launches nothing unless initialised
    void UpdateField() override;

private:
    // the four arrays emptied (and withdrawn from the mesh's record)
    void clear_contacts();
    // the four arrays and their counts into the mesh's record (ferromagnetic twin only); with
    // withdraw, null and 0 where the record holds this twin's arrays
    void publish_contacts(bool withdraw);
    bool copy_contacts(ErrorRecord& error);
};

class SurfExchangeCUDA : public SurfExchangeCUDA_Base {
public:
    SurfExchangeCUDA(MeshCUDA* pMeshCUDA, SurfExchangeBase* pHolder)
        : SurfExchangeCUDA_Base(pMeshCUDA, pHolder, "SurfExchangeCUDA", false)
    {}
};

class SurfExchangeCUDA_AFM : public SurfExchangeCUDA_Base {
public:
    SurfExchangeCUDA_AFM(MeshCUDA* pMeshCUDA, SurfExchangeBase* pHolder)
        : SurfExchangeCUDA_Base(pMeshCUDA, pHolder, "SurfExchangeCUDA_AFM", true)
    {}
};

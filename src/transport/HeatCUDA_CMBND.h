#pragma once

// HeatCUDA_CMBND: the device record through which the contacts between heat meshes reach the mesh
// of each side: the device view of a micromagnetic mesh (or, for the
// atomistic heat twin, of an atomistic mesh; exactly one is set) and the device form of the
// mesh's heat-source equation (null without one). Its device callbacks compute what the CPU heat
// module's composite-media callbacks compute (transport/HeatMeshSteps.h), in single precision:
// the Sec forms at a position of this mesh (the secondary of the contact), the Pri forms at a
// Temp cell of this mesh (the primary).

#include <cstddef>
#include <type_traits>

#include "core/ErrorRecord.h"
#include "equations/TEquationCUDA.h"
#include "gpu/cuVAL.h"
#include "gpu/cu_obj.h"
#include "meshes/ManagedMeshCUDA.h"

struct ManagedAtom_MeshCUDA;
class HeatCUDA;
class Atom_HeatCUDA;

struct HeatCUDA_CMBND {
    ManagedMeshCUDA* pcuMesh;
    ManagedAtom_MeshCUDA* pcuaMesh;
    // the heat-source equation of the mesh, null while it has none: a contact sees it as the
    // mesh's own cells do
    ManagedEquationCUDA* pQ_equation;

    // Writes the device address of the heat twin's mesh view and of its equation (when set) into
    // the device record (context "HeatCUDA_CMBND::set_pointers"); code 8 when the copy fails.
    static ErrorRecord set_pointers(cu_ptr<HeatCUDA_CMBND> self, HeatCUDA& twin);
    // the same for the atomistic heat twin: the atomistic slot set, the micromagnetic one null
    static ErrorRecord set_pointers(cu_ptr<HeatCUDA_CMBND> self, Atom_HeatCUDA& twin);

#if defined(TAVIK_DEVICE_CODE)
    // no flux source at a thermal interface
    __device__ float a_func_sec(const cuReal3&, const cuReal3&, const cuReal3&) const { return 0.0f; }
    __device__ float a_func_pri(int, int, const cuReal3&) const { return 0.0f; }
    // minus the thermal conductivity at a position of this mesh, at a cell of its Temp
    __device__ float b_func_sec(const cuReal3& relpos, const cuReal3& shift, const cuReal3& stencil) const;
    __device__ float b_func_pri(int cell1_idx, int cell2_idx) const;
    // the source term of the normal second derivative at a position, at a cell (stage time t)
    __device__ float diff2_sec(const cuReal3& relpos, const cuReal3& stencil, const cuReal3& shift, float t) const;
    __device__ float diff2_pri(int cell1_idx, const cuReal3& shift, float t) const;
    // at a cell of this mesh's Temp: the thermal conductivity and the heat capacity per volume of
    // the temperature that crosses contacts (rho c_e in the two-temperature model), as the CPU's
    // heat_mesh::contact_parameters
    __device__ void contact_parameters(int cell, bool two_temperature, float& K, float& rho_c) const;
#endif
};

static_assert(std::is_trivially_copyable_v<HeatCUDA_CMBND>);
static_assert(sizeof(HeatCUDA_CMBND) == 3 * sizeof(void*));

#pragma once

// The device records of the spin-transport solver of one mesh (the mesh twin's V, elC, E, S, M
// through its device view, the fixed sources of the twin) and the launchers of its kernels. The
// right-hand sides, boundary derivatives, contact callbacks and cell solves are the CPU module's
// formulas (TransportCell.h) in single precision; which terms apply is decided on the host from
// the same tests the CPU module makes, and written into the records before every solve.

#include <cstddef>
#include <type_traits>

#include "gpu/cuVAL.h"
#include "gpu/cuVEC.h"
#include "gpu/cuVEC_VC.h"
#include "gpu/cu_obj.h"
#include "meshes/ManagedMeshCUDA.h"
#include "transport/TransportCell.h"

struct TransportContactCUDA;
struct ManagedDiffEqFMCUDA;

// the spin solver kinds of the CPU module (Transport.h), for device code
namespace spin_kind {
inline constexpr int none = 0, normal_metal = 1, ferromagnet = 2, insulator = 4;
}

// what the host decided for one mesh's spin solve (the CPU module's tests)
struct SpinTerms {
    int spinSolverKind;
    // the potential pass takes the inverse spin Hall boundary values (iSHA non-zero now)
    int V_nneu;
    // iSHA, SHA and betaD non-zero at 0 K
    int iSHA0, SHA0, betaD0;
    // the spin-accumulation pass takes the spin Hall boundary derivative
    int S_nneu;
    // the spin-accumulation pass solves each cell's 3x3 equation (a ferromagnet with M)
    int S_local;
    // the fixed sources have the cells of V
    int fixed_V, fixed_S;
    // M has cells
    int magnetic;
    // charge pumping: dM/dt of the twin has the cells of M and "cpump_eff" is non-zero at 0 K
    int pumping;
    // "the_eff" non-zero at 0 K (the topological Hall terms), and the topological factors of the
    // potential equation have the cells of V
    int topological, topo_V;
    // "cpump_eff" and "the_eff" at 0 K (the CPU module takes them so)
    float cpump_eff, the_eff;
};

static_assert(std::is_trivially_copyable_v<SpinTerms>);

// The potential equation with the spin terms: del^2 V = -(grad V . grad sigma) / sigma plus the
// fixed source, with the inverse spin Hall boundary values in a metal.
struct TransportCUDA_Spin_V_Funcs {
    ManagedMeshCUDA* pmesh;
    cuVEC<float>* pfixedSource_V;
    // dM/dt over the cells of M (charge pumping), filled once per solve from the equation
    cuVEC_VC<cuReal3>* pdM_dt;
    // per electric cell the factors (dV/dx, -dV/dy) of the topological Hall term (x, y)
    cuVEC<cuReal3>* ptopoFactor_V;
    // the record of the mesh's equation twin (its saved M and last time step give dM/dt); null
    // while the mesh has none. Written with every refresh of the record: an equation chosen
    // since is never read through a stale address.
    ManagedDiffEqFMCUDA* pdiffeq;
    SpinTerms terms;

    __device__ float Poisson_RHS(int idx) const;
    __device__ cuReal3 bdiff(int idx) const;
    // the inverse spin Hall boundary value of grad V (zero where it does not apply)
    __device__ cuReal3 bdiff_V(int idx) const;

    // contact callbacks (positions relative to this mesh)
    __device__ float a_func_sec(const cuReal3& relpos, const cuReal3& shift, const cuReal3& stencil) const;
    __device__ float a_func_pri(int cell1, int cell2, const cuReal3& shift) const;
    __device__ float b_func_sec(const cuReal3& relpos, const cuReal3& shift, const cuReal3& stencil) const;
    __device__ float b_func_pri(int cell1, int cell2) const;
    __device__ float diff2_sec(const cuReal3& relpos, const cuReal3& stencil, const cuReal3& shift) const;
    __device__ float diff2_pri(int cell1, const cuReal3& shift) const;
};

static_assert(std::is_trivially_copyable_v<TransportCUDA_Spin_V_Funcs>);

// The spin-accumulation equation: del^2 S = S / l_sf^2 (+ the exchange and dephasing terms in a
// ferromagnet) plus the fixed source, with the spin Hall boundary derivative in a metal.
struct TransportCUDA_Spin_S_Funcs {
    ManagedMeshCUDA* pmesh;
    cuVEC<cuReal3>* pfixedSource_S;
    cuVEC_VC<cuReal3>* pdM_dt;
    ManagedDiffEqFMCUDA* pdiffeq;
    // the potential record of the same mesh (the polarised-current source reads its del^2 V)
    TransportCUDA_Spin_V_Funcs* pV_funcs;
    SpinTerms terms;

    __device__ cuReal3 Poisson_RHS(int idx) const;
    __device__ VAL3<VAL3<float>> bdiff(int idx) const;
    // the terms of the equation at an electric cell, del^2 S = L S + F (what Poisson_RHS evaluates)
    __device__ transport_cell::SpinCellEquation<float> equation(int idx) const;

    __device__ cuReal3 a_func_sec(const cuReal3& relpos, const cuReal3& shift, const cuReal3& stencil) const;
    __device__ cuReal3 a_func_pri(int cell1, int cell2, const cuReal3& shift) const;
    __device__ float b_func_sec(const cuReal3& relpos, const cuReal3& shift, const cuReal3& stencil) const;
    __device__ float b_func_pri(int cell1, int cell2) const;
    __device__ cuReal3 diff2_sec(const cuReal3& relpos, const cuReal3& stencil, const cuReal3& shift) const;
    __device__ cuReal3 diff2_pri(int cell1, const cuReal3& shift) const;
};

static_assert(std::is_trivially_copyable_v<TransportCUDA_Spin_S_Funcs>);

// The ferromagnet's pass: the terms in S itself in each cell's own 3x3 equation, the fixed source
// as the right-hand side.
struct TransportCUDA_Spin_S_LocalFuncs : TransportCUDA_Spin_S_Funcs {
    __device__ cuReal3 Poisson_RHS(int idx) const;
    __device__ VAL3<VAL3<float>> bdiff(int idx) const;
    __device__ cuReal3 cell_solve(int idx, const VAL3<float>& B, float W, float h2) const;
};

static_assert(std::is_trivially_copyable_v<TransportCUDA_Spin_S_LocalFuncs>);

// kernel launchers (TransportSpinCUDA.cu)
// one red/black pass of V or S (of the shape given) with the spin terms; (largest change, largest
// value) merged into pair parity of maxima
void TransportCUDA_IterateSpinCharge(cu_ptr<cuVEC_VC<float>> V, cu_ptr<TransportCUDA_Spin_V_Funcs> funcs, float damping,
                                     const gpu_detail::HostShape& shape, cu_ptr<SorMaxima> maxima, int parity);
void TransportCUDA_IterateSpin(cu_ptr<cuVEC_VC<cuReal3>> S, cu_ptr<TransportCUDA_Spin_S_Funcs> funcs, float damping,
                               const gpu_detail::HostShape& shape, cu_ptr<SorMaxima> maxima, int parity);
void TransportCUDA_IterateSpinLocal(cu_ptr<cuVEC_VC<cuReal3>> S, cu_ptr<TransportCUDA_Spin_S_LocalFuncs> funcs, float damping,
                                    const gpu_detail::HostShape& shape, cu_ptr<SorMaxima> maxima, int parity);
// E = -grad V with the inverse spin Hall boundary values of a metal, zero in empty cells
void TransportCUDA_SpinElectricField(std::size_t cells, cu_ptr<TransportCUDA_Spin_V_Funcs> funcs, cu_ptr<cuVEC_VC<cuReal3>> E);
// dM/dt of the equation twin into the record's dM/dt array, over the magnetic cells
void TransportCUDA_PrimeDMDT(std::size_t cells, cu_ptr<TransportCUDA_Spin_V_Funcs> funcs);
// the topological factors of the potential equation, over the electric cells
void TransportCUDA_PrimeTopologicalV(std::size_t cells, cu_ptr<TransportCUDA_Spin_V_Funcs> funcs);
// the fixed sources of the potential and of the spin accumulation, over the electric cells
void TransportCUDA_PrimeSpinCharge(std::size_t cells, cu_ptr<TransportCUDA_Spin_V_Funcs> funcs);
void TransportCUDA_PrimeSpin(std::size_t cells, cu_ptr<TransportCUDA_Spin_S_Funcs> funcs);
// the bulk spin-accumulation field added to Heff, over the magnetic cells
void TransportCUDA_SAField(std::size_t cells, cu_ptr<TransportCUDA_Spin_S_Funcs> funcs);
// the charge current density with the spin terms into J (electric cells; J has the cells of V)
void TransportCUDA_SpinChargeCurrent(std::size_t cells, cu_ptr<TransportCUDA_Spin_V_Funcs> funcs, cu_ptr<cuVEC_VC<cuReal3>> J);
// one row of the spin current density, flow along the axis component (0, 1, 2), into the display
// buffer (electric cells; the buffer has the cells of S and holds zeros)
void TransportCUDA_SpinCurrent(std::size_t cells, int component, cu_ptr<TransportCUDA_Spin_S_Funcs> funcs, cu_ptr<cuVEC<cuReal3>> display);
// the bulk spin torque into the display buffer (magnetic cells; the buffer has the cells of M)
void TransportCUDA_SATorqueDisplay(std::size_t cells, cu_ptr<TransportCUDA_Spin_S_Funcs> funcs, cu_ptr<cuVEC<cuReal3>> display);
// The continuity step of V (of S) with the spin callbacks at one contact, in two phases as the
// charge step: the new values into scratch (NaN where a cell keeps its value), then written.
void TransportCUDA_SpinChargeContact(cu_ptr<cuVEC_VC<float>> V_pri, cu_ptr<cuVEC_VC<float>> V_sec,
                                     cu_ptr<TransportCUDA_Spin_V_Funcs> pri, cu_ptr<TransportCUDA_Spin_V_Funcs> sec,
                                     const TransportContactCUDA& contact, cu_ptr<float> scratch);
void TransportCUDA_SpinContact(cu_ptr<cuVEC_VC<cuReal3>> S_pri, cu_ptr<cuVEC_VC<cuReal3>> S_sec, cu_ptr<TransportCUDA_Spin_S_Funcs> pri,
                               cu_ptr<TransportCUDA_Spin_S_Funcs> sec, const TransportContactCUDA& contact, cu_ptr<cuReal3> scratch);

// The steps of a normal-metal/ferromagnet contact joined through interface conductances: the
// potential by the continuity of its flux through the interface conductance, the spin
// accumulation by the interface conductance matrices acting on the jump of the spin chemical
// potential (primary_is_magnet: the primary mesh is the ferromagnet). Two phases as above.
void TransportCUDA_SpinChargeContactGInterf(cu_ptr<cuVEC_VC<float>> V_pri, cu_ptr<cuVEC_VC<float>> V_sec,
                                            cu_ptr<TransportCUDA_Spin_V_Funcs> pri, cu_ptr<TransportCUDA_Spin_V_Funcs> sec,
                                            const TransportContactCUDA& contact, cu_ptr<float> scratch);
void TransportCUDA_SpinContactGInterf(cu_ptr<cuVEC_VC<cuReal3>> S_pri, cu_ptr<cuVEC_VC<cuReal3>> S_sec,
                                      cu_ptr<TransportCUDA_Spin_S_Funcs> pri, cu_ptr<TransportCUDA_Spin_S_Funcs> sec,
                                      const TransportContactCUDA& contact, bool primary_is_magnet, cu_ptr<cuReal3> scratch);

// A contact seen from the ferromagnet facing a normal metal (the CPU's InterfaceSpinGeometry): the
// magnetic cells along the interface (first and last, both included), the cell size along the
// normal, the normal, the stencil, the offset of the ferromagnet's rectangle from the metal's, the
// two shifts of the contact, a point of the interface, and whether the metal is the top mesh.
struct SAInterfaceGeometryCUDA {
    int fx, fy, fz, lx, ly, lz;
    float hn;
    cuReal3 n, stencil, offset_nm, hshift_primary, hshift_secondary;
    // a point of the interface (relative to the ferromagnet's rectangle)
    cuReal3 interface_point;
    int nm_on_top;

    std::size_t cells() const
    {
        const long long bx = lx - fx + 1, by = ly - fy + 1, bz = lz - fz + 1;
        return bx > 0 && by > 0 && bz > 0 ? static_cast<std::size_t>(bx * by * bz) : 0;
    }
};

static_assert(std::is_trivially_copyable_v<SAInterfaceGeometryCUDA>);

// the interfacial spin-accumulation field of the ferromagnet added to its Heff, or (display not
// null) its torque added to the display buffer
void TransportCUDA_SAInterfaceField(cu_ptr<TransportCUDA_Spin_S_Funcs> fm, cu_ptr<TransportCUDA_Spin_S_Funcs> nm,
                                    const SAInterfaceGeometryCUDA& g, cuVEC<cuReal3>* display);

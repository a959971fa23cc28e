// The kernels of the heat twins, for micromagnetic and atomistic meshes alike: the right-hand side
// of the one- and two-temperature steps (with the lattice update of the second in the same
// thread), the FTCS update, the non-uniform base temperature, and the contact callbacks of
// HeatCUDA_CMBND. One thread per thermal cell; each writes only its own cell.

#include "transport/HeatCUDA.h"

#include <cmath>

#include "gpu/cuVEC_VC_oper.h"
#include "transport/HeatCUDAKernels.h"

namespace heat_cuda_kernels {

template <bool equation, typename MeshView>
__global__ void iterate_1tm(MeshView& mesh, float* rhs, const double* temp_remainder, HeatSourceTerms terms, ManagedEquationCUDA* Q_equation,
                            float stage_time)
{
    const int idx = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    const cuVEC_VC<float>& Temp = *mesh.pTemp;
    if (idx >= static_cast<int>(Temp.n.dim())) return;
    rhs[idx] = one_temperature_rhs<equation, MeshView>(mesh, CompensatedTemperature{Temp.quantity, temp_remainder}, idx, terms, Q_equation,
                                                       stage_time);
}

template <bool equation, typename MeshView>
__global__ void iterate_2tm(MeshView& mesh, float* rhs, const double* temp_remainder, double* lattice_remainder, HeatSourceTerms terms,
                            ManagedEquationCUDA* Q_equation, float stage_time, float dT)
{
    const int idx = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    const cuVEC_VC<float>& Temp = *mesh.pTemp;
    if (idx >= static_cast<int>(Temp.n.dim())) return;
    const CompensatedTemperature T{Temp.quantity, temp_remainder}, Tl{mesh.pTemp_l->quantity, lattice_remainder};
    rhs[idx] = two_temperature_rhs<equation, MeshView>(mesh, T, Tl, idx, terms, Q_equation, stage_time);
    // the lattice relaxes towards the electron temperature before this step's update of it
    if (Temp.ngbrFlags[idx] & NGBR_NOTEMPTY) lattice_update(mesh, T, Tl, idx, dT, lattice_remainder);
}

__global__ void temperature_ftcs(cuVEC_VC<float>& Temp, const float* rhs, double* remainder, float dT)
{
    const int idx = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    if (idx >= static_cast<int>(Temp.n.dim())) return;
    if (!(Temp.ngbrFlags[idx] & NGBR_NOTEMPTY)) return;
    add_compensated(Temp.quantity[idx], remainder[idx], static_cast<double>(rhs[idx]) * static_cast<double>(dT));
}

template <typename MeshView>
__global__ void base_temperature_nonuniform(MeshView& mesh, float Temperature)
{
    const int idx = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    cuVEC_VC<float>& Temp = *mesh.pTemp;
    if (idx >= static_cast<int>(Temp.n.dim()) || !(Temp.ngbrFlags[idx] & NGBR_NOTEMPTY)) return;
    float cT = mesh.pcT->current_value;
    params_tcoarse(mesh, idx, mesh.pcT, cT);
    const float T = cT * Temperature;
    Temp.quantity[idx] = T;
    cuVEC_VC<float>* Temp_l = mesh.pTemp_l;
    if (Temp_l && Temp_l->n.dim() == Temp.n.dim()) Temp_l->quantity[idx] = T;
}

// the launches of one step on a mesh view of either kind: the equation's form where it is given
template <typename View>
void iterate_1tm_on(std::size_t cells, cu_ptr<View> mesh, cu_ptr<float> rhs, cu_ptr<double> temp_remainder, HeatSourceTerms terms,
                    cu_ptr<ManagedEquationCUDA> equation, float stage_time)
{
    const double* r = temp_remainder.device_address();
    if (equation) cu_launch((iterate_1tm<true, View>), cells, mesh, rhs.device_address(), r, terms, equation.device_address(), stage_time);
    else cu_launch((iterate_1tm<false, View>), cells, mesh, rhs.device_address(), r, terms, static_cast<ManagedEquationCUDA*>(nullptr), 0.0f);
}

template <typename View>
void iterate_2tm_on(std::size_t cells, cu_ptr<View> mesh, cu_ptr<float> rhs, cu_ptr<double> temp_remainder, cu_ptr<double> lattice_remainder,
                    HeatSourceTerms terms, cu_ptr<ManagedEquationCUDA> equation, float stage_time, float dT)
{
    const double* r = temp_remainder.device_address();
    double* rl = lattice_remainder.device_address();
    if (equation)
        cu_launch((iterate_2tm<true, View>), cells, mesh, rhs.device_address(), r, rl, terms, equation.device_address(), stage_time, dT);
    else cu_launch((iterate_2tm<false, View>), cells, mesh, rhs.device_address(), r, rl, terms, static_cast<ManagedEquationCUDA*>(nullptr), 0.0f, dT);
}

} // namespace heat_cuda_kernels

void HeatCUDA_Iterate1TM(std::size_t cells, cu_ptr<ManagedMeshCUDA> mesh, cu_ptr<float> rhs, cu_ptr<double> temp_remainder, HeatSourceTerms terms,
                         cu_ptr<ManagedEquationCUDA> equation, float stage_time)
{
    heat_cuda_kernels::iterate_1tm_on(cells, mesh, rhs, temp_remainder, terms, equation, stage_time);
}

void HeatCUDA_Iterate2TM(std::size_t cells, cu_ptr<ManagedMeshCUDA> mesh, cu_ptr<float> rhs, cu_ptr<double> temp_remainder,
                         cu_ptr<double> lattice_remainder, HeatSourceTerms terms, cu_ptr<ManagedEquationCUDA> equation, float stage_time, float dT)
{
    heat_cuda_kernels::iterate_2tm_on(cells, mesh, rhs, temp_remainder, lattice_remainder, terms, equation, stage_time, dT);
}

void HeatCUDA_TemperatureFTCS(std::size_t cells, cu_ptr<cuVEC_VC<float>> Temp, cu_ptr<float> rhs, cu_ptr<double> remainder, float dT)
{
    cu_launch(heat_cuda_kernels::temperature_ftcs, cells, Temp, static_cast<const float*>(rhs.device_address()), remainder.device_address(), dT);
}

void HeatCUDA_SetBaseTemperature_Nonuniform(std::size_t cells, cu_ptr<ManagedMeshCUDA> mesh, float Temperature)
{
    cu_launch(heat_cuda_kernels::base_temperature_nonuniform<ManagedMeshCUDA>, cells, mesh, Temperature);
}

// the same steps on an atomistic mesh

void HeatCUDA_Iterate1TM(std::size_t cells, cu_ptr<ManagedAtom_MeshCUDA> mesh, cu_ptr<float> rhs, cu_ptr<double> temp_remainder,
                         HeatSourceTerms terms, cu_ptr<ManagedEquationCUDA> equation, float stage_time)
{
    heat_cuda_kernels::iterate_1tm_on(cells, mesh, rhs, temp_remainder, terms, equation, stage_time);
}

void HeatCUDA_Iterate2TM(std::size_t cells, cu_ptr<ManagedAtom_MeshCUDA> mesh, cu_ptr<float> rhs, cu_ptr<double> temp_remainder,
                         cu_ptr<double> lattice_remainder, HeatSourceTerms terms, cu_ptr<ManagedEquationCUDA> equation, float stage_time, float dT)
{
    heat_cuda_kernels::iterate_2tm_on(cells, mesh, rhs, temp_remainder, lattice_remainder, terms, equation, stage_time, dT);
}

void HeatCUDA_SetBaseTemperature_Nonuniform(std::size_t cells, cu_ptr<ManagedAtom_MeshCUDA> mesh, float Temperature)
{
    cu_launch(heat_cuda_kernels::base_temperature_nonuniform<ManagedAtom_MeshCUDA>, cells, mesh, Temperature);
}

// The contact kernels of the super-mesh heat twin: one thread per contact cell of one mesh, each
// writing only its own entries. The parameters at the contact cells of a mesh; the contact rate
// of each (HeatContactCell.h), from the temperatures of every heat mesh with the remainders of
// their compensated sums, in double; the rates added to the temperatures as compensated sums.

#include "transport/SHeatCUDA.h"

#include "transport/HeatCUDAKernels.h"
#include "transport/HeatContactCell.h"

namespace heat_cuda_kernels {

// the temperature of a cell of a heat mesh, with its remainder
struct ContactTemperature {
    const HeatContactMeshCUDA* meshes;
    TAVIK_HD double operator()(int mesh, int cell) const
    {
        const HeatContactMeshCUDA& m = meshes[mesh];
        const double t = static_cast<double>(m.T->quantity[cell]);
        return m.remainder ? t + m.remainder[cell] : t;
    }
};

// the conductivity at a contact cell of a heat mesh (slot: its place among them)
struct ContactConductivity {
    const HeatContactMeshCUDA* meshes;
    TAVIK_HD double operator()(int mesh, int slot) const
    {
        const HeatContactMeshCUDA& m = meshes[mesh];
        return slot >= 0 && m.K ? static_cast<double>(m.K[slot]) : 0.0;
    }
};

__global__ void contact_parameters_kernel(HeatCUDA_CMBND& record, const int* cells, float* K, float* rho_c, int two_temperature, int count)
{
    const int s = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    if (s >= count) return;
    record.contact_parameters(cells[s], two_temperature != 0, K[s], rho_c[s]);
}

__global__ void contact_rates_kernel(const HeatContactMeshCUDA* meshes, int mesh, const int* cells, const int* offsets, const heat_contact::Link* links,
                              const double* covered, const float* rho_c, double* rate, int count)
{
    const int s = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    if (s >= count) return;
    const HeatContactMeshCUDA& self = meshes[mesh];
    const cuVEC_VC<float>& Temp = *self.T;
    const CompensatedTemperature T{Temp.quantity, self.remainder};
    const int cell = cells[s];
    const double inv_volume = 1.0 / (static_cast<double>(Temp.h.x) * static_cast<double>(Temp.h.y) * static_cast<double>(Temp.h.z));
    const double robin = heat_contact::covered_robin_power<double>(Temp.view(), T, cell, covered + 6 * s);
    rate[s] = heat_contact::contact_rate<double>(T[cell], static_cast<double>(self.K[s]), static_cast<double>(rho_c[s]), inv_volume, links,
                                                 offsets[s], offsets[s + 1], ContactTemperature{meshes}, ContactConductivity{meshes}, robin);
}

__global__ void add_contact_rates_kernel(cuVEC_VC<float>& Temp, double* remainder, const int* cells, const double* rate, float dT, int count)
{
    const int s = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    if (s >= count) return;
    const int cell = cells[s];
    const double rise = rate[s] * static_cast<double>(dT);
    if (remainder) add_compensated(Temp.quantity[cell], remainder[cell], rise);
    else Temp.quantity[cell] = static_cast<float>(static_cast<double>(Temp.quantity[cell]) + rise);
}

} // namespace heat_cuda_kernels

void HeatCUDA_ContactParameters(std::size_t count, cu_ptr<HeatCUDA_CMBND> record, cu_ptr<int> cells, cu_ptr<float> K, cu_ptr<float> rho_c,
                                bool two_temperature)
{
    if (count == 0) return;
    cu_launch(heat_cuda_kernels::contact_parameters_kernel, count, record, static_cast<const int*>(cells.device_address()), K.device_address(),
              rho_c.device_address(), two_temperature ? 1 : 0, static_cast<int>(count));
}

void HeatCUDA_ContactRates(std::size_t count, cu_ptr<HeatContactMeshCUDA> meshes, int mesh, cu_ptr<int> cells, cu_ptr<int> offsets,
                           cu_ptr<heat_contact::Link> links, cu_ptr<double> covered, cu_ptr<float> rho_c, cu_ptr<double> rate)
{
    if (count == 0) return;
    cu_launch(heat_cuda_kernels::contact_rates_kernel, count, static_cast<const HeatContactMeshCUDA*>(meshes.device_address()), mesh,
              static_cast<const int*>(cells.device_address()), static_cast<const int*>(offsets.device_address()),
              static_cast<const heat_contact::Link*>(links.device_address()), static_cast<const double*>(covered.device_address()),
              static_cast<const float*>(rho_c.device_address()), rate.device_address(), static_cast<int>(count));
}

void HeatCUDA_AddContactRates(std::size_t count, cu_ptr<cuVEC_VC<float>> Temp, cu_ptr<double> remainder, cu_ptr<int> cells, cu_ptr<double> rate,
                              float dT)
{
    if (count == 0) return;
    cu_launch(heat_cuda_kernels::add_contact_rates_kernel, count, Temp, remainder.device_address(), static_cast<const int*>(cells.device_address()),
              static_cast<const double*>(rate.device_address()), dT, static_cast<int>(count));
}

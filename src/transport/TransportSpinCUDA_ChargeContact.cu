// The continuity steps of the potential with its spin terms at contacts, on the device (the
// interface conductances' flux form too).

#include "transport/TransportSpinCUDA_Device.cuh"

namespace transport_spin_kernels {

__global__ void flux_values(cuVEC_VC<float>& V, cuVEC_VC<float>& Vs, TransportCUDA_Spin_V_Funcs& pri, TransportCUDA_Spin_V_Funcs& sec,
                            TransportContactCUDA c, float* scratch, int count)
{
    const int t = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    if (t >= count) return;
    float value = 0.0f;
    scratch[t] = flux_value(V, Vs, pri, sec, c, t, value) ? value : keep_marker(value);
}

}  // namespace transport_spin_kernels

//////////////////////////////////////////////////////////////////////////////////////////////////
// Launchers

void TransportCUDA_SpinChargeContact(cu_ptr<cuVEC_VC<float>> V_pri, cu_ptr<cuVEC_VC<float>> V_sec,
                                     cu_ptr<TransportCUDA_Spin_V_Funcs> pri, cu_ptr<TransportCUDA_Spin_V_Funcs> sec,
                                     const TransportContactCUDA& contact, cu_ptr<float> scratch)
{
    const std::size_t cells = contact.cells();
    if (cells == 0) return;
    const int count = static_cast<int>(cells);
    cu_launch((contact_values<float, TransportCUDA_Spin_V_Funcs>), cells, V_pri, V_sec, pri, sec, contact, scratch.device_address(), count);
    cu_launch(contact_write<float>, cells, V_pri, contact, static_cast<const float*>(scratch.device_address()), count);
}

void TransportCUDA_SpinChargeContactGInterf(cu_ptr<cuVEC_VC<float>> V_pri, cu_ptr<cuVEC_VC<float>> V_sec,
                                            cu_ptr<TransportCUDA_Spin_V_Funcs> pri, cu_ptr<TransportCUDA_Spin_V_Funcs> sec,
                                            const TransportContactCUDA& contact, cu_ptr<float> scratch)
{
    const std::size_t cells = contact.cells();
    if (cells == 0) return;
    const int count = static_cast<int>(cells);
    cu_launch(flux_values, cells, V_pri, V_sec, pri, sec, contact, scratch.device_address(), count);
    cu_launch(contact_write<float>, cells, V_pri, contact, static_cast<const float*>(scratch.device_address()), count);
}

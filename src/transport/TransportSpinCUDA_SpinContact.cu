// The spin-accumulation kernels at contacts on the device: the continuity steps of the spin
// accumulation (with the interface conductances) and the interfacial spin-accumulation field and
// torque of a ferromagnet at a metal.

#include "transport/TransportSpinCUDA_Device.cuh"

namespace transport_spin_kernels {

// (bounded to the three blocks of a multiprocessor it takes unbounded: fewer registers spill)
__global__ void __launch_bounds__(CU_BLOCK, 3) discontinuous_values(cuVEC_VC<cuReal3>& S, cuVEC_VC<cuReal3>& Ss, TransportCUDA_Spin_S_Funcs& pri,
                                                                   TransportCUDA_Spin_S_Funcs& sec, TransportContactCUDA c,
                                                                   bool primary_is_magnet, cuReal3* scratch, int count)
{
    TAVIK_LAUNCH_BOUNDS_CHECK(CU_BLOCK);
    const int t = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    if (t >= count) return;
    cuReal3 value(0.0f, 0.0f, 0.0f);
    scratch[t] = discontinuous_value(S, Ss, pri, sec, c, t, primary_is_magnet, value) ? value : keep_marker(value);
}

// the interfacial spin-accumulation field (display null) or its torque (into display) of the
// ferromagnet fm at its contact with the metal nm (the CPU's CalculateSAInterfaceField and
// CalculateDisplaySAInterfaceTorque)
__global__ void sa_interface_kernel(TransportCUDA_Spin_S_Funcs& fm, TransportCUDA_Spin_S_Funcs& nm, SAInterfaceGeometryCUDA g,
                                    cuVEC<cuReal3>* display)
{
    const int t = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    const int bx = g.lx - g.fx + 1, by = g.ly - g.fy + 1, bz = g.lz - g.fz + 1;
    if (bx <= 0 || by <= 0 || bz <= 0 || t >= bx * by * bz) return;
    const ManagedMeshCUDA& mf = *fm.pmesh;
    const ManagedMeshCUDA& mn = *nm.pmesh;
    const cuVEC_VC<cuReal3>& M = *mf.pM;
    const int nx = static_cast<int>(M.n.x), ny = static_cast<int>(M.n.y);
    const int j = g.fx + t % bx + nx * (g.fy + (t / bx) % by + ny * (g.fz + t / (bx * by)));
    if (!(M.ngbrFlags[j] & NGBR_NOTEMPTY)) return;
    float grel = mf.pgrel->current_value, Ms = mf.pMs->current_value, tsi = mf.ptsi_eff->current_value;
    mf.update_parameters_mcoarse(j, mf.pgrel, grel, mf.pMs, Ms, mf.ptsi_eff, tsi);
    if (!display && !nonzero(grel)) return;

    const F3 c = F3(cell_centre(M, j));
    const F3 q = c + F3(g.n) * ((F3(g.interface_point) - c) * F3(g.n));
    const F3 F1 = q - F3(g.hshift_primary) * 0.5f, F2 = F1 - F3(g.hshift_primary);
    const F3 N1 = q + F3(g.hshift_secondary) * 0.5f + F3(g.offset_nm), N2 = N1 + F3(g.hshift_secondary);
    auto mu_f = [&](const F3& p) { return weighted_average(*mf.pS, cuReal3(p), g.stencil) * factor_sec(mf, cuReal3(p), g.stencil); };
    auto mu_n = [&](const F3& p) { return weighted_average(*mn.pS, cuReal3(p), g.stencil) * factor_sec(mn, cuReal3(p), g.stencil); };
    const F3 dmu = (mu_f(F1) * 1.5f - mu_f(F2) * 0.5f) - (mu_n(N1) * 1.5f - mu_n(N2) * 0.5f);
    cuVAL2<float> gmix;
    if (g.nm_on_top) {
        gmix = mn.pGmix->current_value;
        update_parameters_at_position(mn, cuReal3(N1), mn.pGmix, gmix);
    }
    else {
        gmix = mf.pGmix->current_value;
        mf.update_parameters_mcoarse(j, mf.pGmix, gmix);
    }
    const F3 m = F3(M.quantity[j]) * div_or_zero(1.0f, Ms);
    if (display) {
        const F3 mxd = m ^ dmu;
        display->quantity[j] = cuReal3(F3(display->quantity[j]) + ((m ^ mxd) * gmix.x + mxd * gmix.y) * (tsi * SPIN_MIXING_FACTOR / g.hn));
        return;
    }
    const float cf = div_or_zero(SPIN_MIXING_FACTOR / g.hn, -float(GAMMA) * grel * Ms);
    mf.pHeff->quantity[j] = cuReal3(F3(mf.pHeff->quantity[j]) + ((m ^ dmu) * (cf * gmix.x) + dmu * (cf * gmix.y)) * tsi);
}

}  // namespace transport_spin_kernels

//////////////////////////////////////////////////////////////////////////////////////////////////
// Launchers

void TransportCUDA_SpinContact(cu_ptr<cuVEC_VC<cuReal3>> S_pri, cu_ptr<cuVEC_VC<cuReal3>> S_sec, cu_ptr<TransportCUDA_Spin_S_Funcs> pri,
                               cu_ptr<TransportCUDA_Spin_S_Funcs> sec, const TransportContactCUDA& contact, cu_ptr<cuReal3> scratch)
{
    const std::size_t cells = contact.cells();
    if (cells == 0) return;
    const int count = static_cast<int>(cells);
    cu_launch((contact_values<cuReal3, TransportCUDA_Spin_S_Funcs>), cells, S_pri, S_sec, pri, sec, contact, scratch.device_address(), count);
    cu_launch(contact_write<cuReal3>, cells, S_pri, contact, static_cast<const cuReal3*>(scratch.device_address()), count);
}

void TransportCUDA_SpinContactGInterf(cu_ptr<cuVEC_VC<cuReal3>> S_pri, cu_ptr<cuVEC_VC<cuReal3>> S_sec,
                                      cu_ptr<TransportCUDA_Spin_S_Funcs> pri, cu_ptr<TransportCUDA_Spin_S_Funcs> sec,
                                      const TransportContactCUDA& contact, bool primary_is_magnet, cu_ptr<cuReal3> scratch)
{
    const std::size_t cells = contact.cells();
    if (cells == 0) return;
    const int count = static_cast<int>(cells);
    cu_launch(discontinuous_values, cells, S_pri, S_sec, pri, sec, contact, primary_is_magnet, scratch.device_address(), count);
    cu_launch(contact_write<cuReal3>, cells, S_pri, contact, static_cast<const cuReal3*>(scratch.device_address()), count);
}

void TransportCUDA_SAInterfaceField(cu_ptr<TransportCUDA_Spin_S_Funcs> fm, cu_ptr<TransportCUDA_Spin_S_Funcs> nm,
                                    const SAInterfaceGeometryCUDA& g, cuVEC<cuReal3>* display)
{
    const std::size_t cells = g.cells();
    if (cells == 0) return;
    cu_launch(sa_interface_kernel, cells, fm, nm, g, display);
}

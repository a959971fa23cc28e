#include "transport/STransportCUDA.h"

#include <algorithm>

#include "core/ExtremeRule.h"
#include "meshes/MeshCUDA.h"
#include "transport/STransport.h"
#include "transport/Transport.h"
#include "transport/TransportCUDA.h"

STransportCUDA::STransportCUDA(STransport* pSTransport_) : pSTransport(pSTransport_)
{
    error_on_create = ErrorRecord(std::string("STransportCUDA"));
    if (!base_allocated()) {
        error_on_create.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);
        return;
    }
    error_on_create = UpdateConfiguration(0);
}

ErrorRecord STransportCUDA::Initialize()
{
    ErrorRecord error = pSTransport->Initialize();
    initialized = !error.error_code;
    return error;
}

ErrorRecord STransportCUDA::UpdateConfiguration(int /*cfgMessage*/)
{
    ErrorRecord error(std::string("STransportCUDA"));
    Uninitialize();
    std::size_t largest = 0;
    for (const auto& list : pSTransport->contactLists)
        for (const CMBNDInfo& contact : list) largest = std::max(largest, CMBNDInfoCUDA(contact).cells());
    // sized here, never in a step; kept when large enough
    if (largest > contact_scratch_size || (largest == 0 && contact_scratch_size == 0)) {
        if (!contact_scratch.resize(std::max<std::size_t>(largest, 1))) {
            contact_scratch_size = 0;
            return error.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);
        }
        contact_scratch_size = std::max<std::size_t>(largest, 1);
    }
    return error;
}

void STransportCUDA::UpdateField() { (void)pSTransport->UpdateField(); }

void STransportCUDA::SetCMBND_Charge()
{
    STransport& st = *pSTransport;
    for (const auto& contacts : st.contactLists)
        for (const CMBNDInfo& contact : contacts) {
            const int sec = static_cast<int>(contact.mesh_idx.x), pri = static_cast<int>(contact.mesh_idx.y);
            TransportCUDA* tp = st.meshTransports[pri]->twin();
            TransportCUDA* ts = st.meshTransports[sec]->twin();
            if (!tp || !ts) continue;
            const CMBNDInfoCUDA c(contact);
            if (c.cells() > contact_scratch_size) continue;
            TransportCUDA_ChargeContact(tp->poisson_V.dev(), ts->poisson_V.dev(), c, contact_scratch.data());
        }
}

void STransportCUDA::SolvePoisson_Charge()
{
    STransport& st = *pSTransport;
    st.charge_iterations = 0;
    std::vector<TransportCUDA*> twins;
    for (Transport* t : st.meshTransports) {
        t->UpdateConductivityUniformity();
        if (TransportCUDA* g = t->twin()) {
            (void)g->refresh_record();
            twins.push_back(g);
        }
    }
    // as on the CPU: with contacts a pass must follow one contact step before the loop may stop
    bool contacts = false;
    for (const auto& list : st.contactLists) contacts |= !list.empty();
    const int min_passes = contacts ? 2 : 1;
    const float damping = static_cast<float>(st.SOR_damping.x);
    double err = 0.0;
    do {
        double maxChange = 0.0, maxValue = 0.0;
        for (TransportCUDA* g : twins) {
            const cuVAL2<float> cv = g->IterateChargeSolver_SOR(damping);
            if (takes_over_max(static_cast<double>(cv.x), maxChange)) maxChange = cv.x;
            if (takes_over_max(static_cast<double>(cv.y), maxValue)) maxValue = cv.y;
        }
        err = maxValue > 0.0 ? maxChange / maxValue : maxChange;
        SetCMBND_Charge();
        st.charge_iterations++;
    } while ((err > st.errorMaxLaplace || st.charge_iterations < min_passes) && st.charge_iterations < st.maxLaplaceIterations);

    if (st.charge_iterations == st.maxLaplaceIterations) st.recalculate_solution = true;
    for (TransportCUDA* g : twins) g->CalculateElectricField();
    st.energy = err;
}

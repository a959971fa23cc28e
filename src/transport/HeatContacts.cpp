/*
 * Moves heat between touching meshes as an extra temperature rate for their contact cells. build
 * turns the touching faces into per-mesh lists of cells and links, and update_parameters fills the
 * conductivities and capacities that update_rates and stable_step read. update_rates stores a rate
 * per contact cell and add_rates applies it. Computing the rates of all meshes before applying
 * them keeps both sides of a contact on the same temperatures, so that their fluxes cancel.
 */
#include "transport/HeatContacts.h"

#include <algorithm>
#include <cmath>

#include "core/CellThreads.h"
#include "core/VEC_VC_contact.h"

namespace heat_contact {

namespace {

constexpr int32_t pbc_bit[3] = {NGBR_PBCX, NGBR_PBCY, NGBR_PBCZ};

// the place of cell among the contact cells of a mesh (-1: not one)
int slot_of(const MeshContacts& m, int cell)
{
    // The search needs the cells in ascending order: with cells 4, 9, 12, cell 9 gives slot 1,
    // while cell 10 lands on 12 and gives -1.
    const auto it = std::lower_bound(m.cells.begin(), m.cells.end(), cell);
    return it != m.cells.end() && *it == cell ? static_cast<int>(it - m.cells.begin()) : -1;
}

// the area of face f (0 -x, 1 +x, ...) of a cell of size h
double face_area(const DBL3& h, int f)
{
    const int axis = f / 2;
    return axis == 0 ? h.y * h.z : (axis == 1 ? h.x * h.z : h.x * h.y);
}

} // namespace

std::vector<MeshContacts> build(const std::vector<const VEC_VC<double>*>& grids)
{
    std::vector<ContactPiece> pieces = build_contact_pieces(grids);
    // a face along an axis where either cell has a periodic image joins nothing: the mesh's own
    // step already takes that face to the other end of the mesh
    std::erase_if(pieces, [&](const ContactPiece& p) {
        // One periodic cell drops the piece for both meshes, so neither side keeps a flux the
        // other lacks.
        const int32_t bit = pbc_bit[p.axis];
        return (grids[p.grid_a]->ngbrFlags[p.cell_a] & bit) || (grids[p.grid_b]->ngbrFlags[p.cell_b] & bit);
    });
    const std::vector<ContactFaces> faces = contact_faces_of_all(pieces, grids);

    std::vector<MeshContacts> out(grids.size());
    // All cell lists are copied before any link is made, because slot_of searches the other mesh's
    // list, which may belong to a later g.
    for (size_t g = 0; g < grids.size(); g++) out[g].cells = faces[g].cells;
    for (size_t g = 0; g < grids.size(); g++) {
        MeshContacts& m = out[g];
        if (m.cells.empty()) continue;
        const ContactFaces& cf = faces[g];
        const DBL3 h = grids[g]->h;
        m.offsets.assign(m.cells.size() + 1, 0);
        m.covered.assign(6 * m.cells.size(), 0.0);
        for (size_t s = 0; s < m.cells.size(); s++) {
            const int cell = m.cells[s];
            // Slot s owns the links from offsets[s] up to offsets[s + 1]: cells with 2 and 3 links
            // give offsets 0, 2, 5.
            m.offsets[s] = static_cast<int>(m.links.size());
            cf.for_each_link(cell, [&](const ContactLink& l) {
                const int f = contact_face_of(l.axis, l.side);
                m.links.push_back(Link{l.other_grid, l.other_cell, slot_of(out[l.other_grid], l.other_cell), f, l.area, l.d_self, l.d_other});
                m.covered[6 * s + f] += l.area;
            });
            // Areas become fractions: two links of a quarter face each give 0.5. The cap keeps
            // rounding from making the uncovered part in stable_step negative.
            for (int f = 0; f < 6; f++) m.covered[6 * s + f] = std::min(1.0, m.covered[6 * s + f] / face_area(h, f));
        }
        m.offsets.back() = static_cast<int>(m.links.size());
        m.K.assign(m.cells.size(), 0.0);
        m.rho_c.assign(m.cells.size(), 0.0);
        m.G.assign(m.cells.size(), 0.0);
        m.rate.assign(m.cells.size(), 0.0);
    }
    return out;
}

void update_parameters(std::vector<MeshContacts>& contacts, const std::vector<const ContactSide*>& sides)
{
    for (size_t i = 0; i < contacts.size() && i < sides.size(); i++) {
        MeshContacts& m = contacts[i];
        if (m.empty()) continue;
        if (sides[i]) sides[i]->contact_parameters(m.cells, m.K.data(), m.rho_c.data(), m.G.data());
        else {
            // Zero heat capacity makes contact_rate return 0 for these cells, and the meshes
            // across the contact read the zero K.
            std::fill(m.K.begin(), m.K.end(), 0.0);
            std::fill(m.rho_c.begin(), m.rho_c.end(), 0.0);
            std::fill(m.G.begin(), m.G.end(), 0.0);
        }
    }
}

void update_rates(std::vector<MeshContacts>& contacts, const std::vector<const VEC_VC<double>*>& T)
{
    auto T_other = [&T](int mesh, int cell) { return (*T[mesh])[cell]; };
    auto K_other = [&contacts](int mesh, int slot) { return slot >= 0 ? contacts[mesh].K[slot] : 0.0; };
    for (size_t i = 0; i < contacts.size() && i < T.size(); i++) {
        MeshContacts& m = contacts[i];
        if (m.empty()) continue;
        const VEC_VC<double>& Ti = *T[i];
        VCView<double, double> view = vc_view(Ti);
        // Flags of another size can't be indexed by cell; without them covered_robin_power returns
        // 0.
        if (Ti.ngbrFlags2.size() != Ti.n.dim()) view.flags2 = nullptr;
        const double* values = Ti.data();
        const double inv_volume = 1.0 / (Ti.h.x * Ti.h.y * Ti.h.z);
        const int n = static_cast<int>(m.cells.size());
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(n))
        for (int s = 0; s < n; s++) {
            const int cell = m.cells[s];
            const double robin = covered_robin_power(view, values, cell, m.covered.data() + 6 * s);
            m.rate[s] = contact_rate(values[cell], m.K[s], m.rho_c[s], inv_volume, m.links.data(), m.offsets[s], m.offsets[s + 1], T_other,
                                     K_other, robin);
        }
    }
}

void add_rates(const std::vector<MeshContacts>& contacts, const std::vector<VEC_VC<double>*>& T, double dT)
{
    for (size_t i = 0; i < contacts.size() && i < T.size(); i++) {
        const MeshContacts& m = contacts[i];
        if (m.empty()) continue;
        double* values = T[i]->data();
        const int n = static_cast<int>(m.cells.size());
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(n))
        for (int s = 0; s < n; s++) values[m.cells[s]] += dT * m.rate[s];
    }
}

// The smallest rho_c / rate over the contact cells of mesh i, infinite if it has none. The
// neighbours' K is read too, so update_parameters must have run for them as well.
double stable_step(const std::vector<MeshContacts>& contacts, size_t i, const VEC_VC<double>& T, double alpha)
{
    if (i >= contacts.size()) return INFINITY;
    const MeshContacts& m = contacts[i];
    const DBL3 h = T.h;
    const double hh[3] = {h.x, h.y, h.z};
    const double inv_volume = 1.0 / (h.x * h.y * h.z);
    const int32_t neighbour[6] = {NGBR_NX, NGBR_PX, NGBR_NY, NGBR_PY, NGBR_NZ, NGBR_PZ};
    double bound = INFINITY;
    for (size_t s = 0; s < m.cells.size(); s++) {
        const int cell = m.cells[s];
        const int32_t f = T.ngbrFlags[cell];
        const double K = m.K[s];
        // the heat each face of the cell passes per kelvin of difference, per volume
        double face_rate[6];
        for (int fc = 0; fc < 6; fc++) {
            const double ha = hh[fc / 2];
            const double robin = 1.5 * alpha / ha;
            if (f & neighbour[fc]) face_rate[fc] = K / (ha * ha);
            else face_rate[fc] = (1.0 - m.covered[6 * s + fc]) * robin;
        }
        for (int l = m.offsets[s]; l < m.offsets[s + 1]; l++) {
            const Link& link = m.links[l];
            const double K_other = link.other_slot >= 0 ? contacts[link.other_mesh].K[link.other_slot] : 0.0;
            face_rate[link.face] += contact_face_conductance(link.area, link.d_self, K, link.d_other, K_other) * inv_volume;
        }
        double rate = m.G[s];
        // Each axis takes the larger of the interior weight and its two faces. With h = 2 on each
        // axis, K = 1 and a fully covered face against K_other = 3 (half-widths 1), G = 4 / (1 +
        // 1/3) = 3 and the face rate is 3 / 8 = 0.375; with 0.25 from the inner face that makes
        // 0.625, above the interior 0.5, so the contact shortens the step.
        for (int a = 0; a < 3; a++) rate += std::fmax(2.0 * K / (hh[a] * hh[a]), face_rate[2 * a] + face_rate[2 * a + 1]);
        if (rate > 0.0) bound = std::fmin(bound, m.rho_c[s] / rate);
    }
    return bound;
}

} // namespace heat_contact

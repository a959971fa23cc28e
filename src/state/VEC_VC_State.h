#pragma once

// The saved state of a VEC_VC. A VEC_VC (core layer) is saved as a nested object through its
// 24 members, which this adapter registers on the fly; the names of the first four, which the
// VEC base holds, are cut from their qualified texts. Included by state/ProgramState.h.

#include <cstdint>
#include <limits>
#include <tuple>
#include <vector>

template <typename V>
using VEC_VC_SavedTypes = std::tuple<SZ3, DBL3, Rect, std::vector<V>, std::vector<int>, std::vector<int>, int, std::vector<V>,
                                     std::vector<V>, std::vector<V>, std::vector<V>, std::vector<V>, std::vector<V>, DBL2, DBL2,
                                     DBL2, DBL2, DBL2, DBL2, DBL2, DBL3, int, int, int>;

template <typename V>
class VEC_VC_State : public ProgramState<VEC_VC_State<V>, VEC_VC_SavedTypes<V>, std::tuple<>> {
    using Base = ProgramState<VEC_VC_State<V>, VEC_VC_SavedTypes<V>, std::tuple<>>;
    VEC_VC<V>& vc;

public:
    explicit VEC_VC_State(VEC_VC<V>& v)
        : Base(this,
               {SavedMember<SZ3>(&v.n, "VEC<VType>::n"), SavedMember<DBL3>(&v.h, "VEC<VType>::h"),
                SavedMember<Rect>(&v.rect, "VEC<VType>::rect"), SavedMember<std::vector<V>>(&v.quantity, "VEC<VType>::quantity"),
                SavedMember<std::vector<int>>(&v.ngbrFlags, "ngbrFlags"), SavedMember<std::vector<int>>(&v.ngbrFlags2, "ngbrFlags2"),
                SavedMember<int>(&v.nonempty_cells, "nonempty_cells"),
                SavedMember<std::vector<V>>(&v.dirichlet_nx, "dirichlet_nx"), SavedMember<std::vector<V>>(&v.dirichlet_px, "dirichlet_px"),
                SavedMember<std::vector<V>>(&v.dirichlet_ny, "dirichlet_ny"), SavedMember<std::vector<V>>(&v.dirichlet_py, "dirichlet_py"),
                SavedMember<std::vector<V>>(&v.dirichlet_nz, "dirichlet_nz"), SavedMember<std::vector<V>>(&v.dirichlet_pz, "dirichlet_pz"),
                SavedMember<DBL2>(&v.robin_px, "robin_px"), SavedMember<DBL2>(&v.robin_nx, "robin_nx"),
                SavedMember<DBL2>(&v.robin_py, "robin_py"), SavedMember<DBL2>(&v.robin_ny, "robin_ny"),
                SavedMember<DBL2>(&v.robin_pz, "robin_pz"), SavedMember<DBL2>(&v.robin_nz, "robin_nz"),
                SavedMember<DBL2>(&v.robin_v, "robin_v"), SavedMember<DBL3>(&v.shift_debt, "shift_debt"),
                SavedMember<int>(&v.pbc_x, "pbc_x"), SavedMember<int>(&v.pbc_y, "pbc_y"), SavedMember<int>(&v.pbc_z, "pbc_z")}),
          vc(v)
    {}

    // The transfer lists are never saved; they are rebuilt by the owner.
    void after_load() override { vc.transfer.clear(); }

    // Loads the array and checks that what the file gave fits together: the cells, the flags and
    // the Dirichlet faces must match the cell counts, or every later cell loop would run past
    // its storage. A file that breaks this is a bad file: false, with the stream failed.
    bool load_checked(std::istream& is)
    {
        bool ok = this->load_state(is);
        if (ok && !consistent()) {
            is.setstate(std::ios::failbit);
            ok = false;
        }
        return ok;
    }

    bool consistent() const
    {
        const SZ3& n = vc.n;
        std::uint64_t nx = n.x, ny = n.y, nz = n.z;
        auto product_fits = [](std::uint64_t a, std::uint64_t b) { return a == 0 || b <= std::numeric_limits<std::uint64_t>::max() / a; };
        if (!product_fits(nx, ny) || !product_fits(nx * ny, nz)) return false;
        std::uint64_t cells = nx * ny * nz;
        auto size_ok = [](size_t size, std::uint64_t want) { return size == 0 || size == want; };
        // a sized array has one flag word per cell
        return vc.quantity.size() == cells && vc.ngbrFlags.size() == cells && size_ok(vc.ngbrFlags2.size(), cells) &&
               size_ok(vc.dirichlet_nx.size(), ny * nz) && size_ok(vc.dirichlet_px.size(), ny * nz) &&
               size_ok(vc.dirichlet_ny.size(), nx * nz) && size_ok(vc.dirichlet_py.size(), nx * nz) &&
               size_ok(vc.dirichlet_nz.size(), nx * ny) && size_ok(vc.dirichlet_pz.size(), nx * ny) && flags_fit_cells();
    }

private:
    // Every bit of the flag words names only cells inside the array (neighbours, diagonals, the
    // periodic image at the ends of a row) and boundary data the array holds (Dirichlet face
    // values); a Dirichlet or Robin bit of a face has the inward cell it reads.
    bool flags_fit_cells() const
    {
        const int nx = static_cast<int>(vc.n.x), ny = static_cast<int>(vc.n.y), nz = static_cast<int>(vc.n.z);
        const bool have2 = !vc.ngbrFlags2.empty();
        int32_t absent2 = 0;
        if (vc.dirichlet_nx.empty()) absent2 |= NGBR2_DIRICHLET_NX;
        if (vc.dirichlet_px.empty()) absent2 |= NGBR2_DIRICHLET_PX;
        if (vc.dirichlet_ny.empty()) absent2 |= NGBR2_DIRICHLET_NY;
        if (vc.dirichlet_py.empty()) absent2 |= NGBR2_DIRICHLET_PY;
        if (vc.dirichlet_nz.empty()) absent2 |= NGBR2_DIRICHLET_NZ;
        if (vc.dirichlet_pz.empty()) absent2 |= NGBR2_DIRICHLET_PZ;

        for (int k = 0; k < nz; k++) {
            for (int j = 0; j < ny; j++) {
                for (int i = 0; i < nx; i++) {
                    int32_t bad = 0, bad2 = absent2;
                    if (i == nx - 1) {
                        bad |= NGBR_PX | NGBR_PXPY | NGBR_PXNY | NGBR_PXPZ | NGBR_PXNZ;
                        bad2 |= NGBR2_DIRICHLET_NX | NGBR2_ROBIN_NX;
                    }
                    if (i == 0) {
                        bad |= NGBR_NX | NGBR_NXPY | NGBR_NXNY | NGBR_NXPZ | NGBR_NXNZ;
                        bad2 |= NGBR2_DIRICHLET_PX | NGBR2_ROBIN_PX;
                    }
                    if (j == ny - 1) {
                        bad |= NGBR_PY | NGBR_PXPY | NGBR_NXPY | NGBR_PYPZ | NGBR_PYNZ;
                        bad2 |= NGBR2_DIRICHLET_NY | NGBR2_ROBIN_NY;
                    }
                    if (j == 0) {
                        bad |= NGBR_NY | NGBR_PXNY | NGBR_NXNY | NGBR_NYPZ | NGBR_NYNZ;
                        bad2 |= NGBR2_DIRICHLET_PY | NGBR2_ROBIN_PY;
                    }
                    if (k == nz - 1) {
                        bad |= NGBR_PZ | NGBR_PXPZ | NGBR_NXPZ | NGBR_PYPZ | NGBR_NYPZ;
                        bad2 |= NGBR2_DIRICHLET_NZ | NGBR2_ROBIN_NZ;
                    }
                    if (k == 0) {
                        bad |= NGBR_NZ | NGBR_PXNZ | NGBR_NXNZ | NGBR_PYNZ | NGBR_NYNZ;
                        bad2 |= NGBR2_DIRICHLET_PZ | NGBR2_ROBIN_PZ;
                    }
                    if (i != 0 && i != nx - 1) bad |= NGBR_PBCX;
                    if (j != 0 && j != ny - 1) bad |= NGBR_PBCY;
                    if (k != 0 && k != nz - 1) bad |= NGBR_PBCZ;

                    const size_t idx = static_cast<size_t>(i) + static_cast<size_t>(nx) * (j + static_cast<size_t>(ny) * k);
                    if (vc.ngbrFlags[idx] & bad) return false;
                    if (have2 && (vc.ngbrFlags2[idx] & bad2)) return false;
                }
            }
        }
        return true;
    }
};

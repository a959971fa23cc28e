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
        return vc.quantity.size() == cells && size_ok(vc.ngbrFlags.size(), cells) && size_ok(vc.ngbrFlags2.size(), cells) &&
               size_ok(vc.dirichlet_nx.size(), ny * nz) && size_ok(vc.dirichlet_px.size(), ny * nz) &&
               size_ok(vc.dirichlet_ny.size(), nx * nz) && size_ok(vc.dirichlet_py.size(), nx * nz) &&
               size_ok(vc.dirichlet_nz.size(), nx * ny) && size_ok(vc.dirichlet_pz.size(), nx * ny);
    }
};

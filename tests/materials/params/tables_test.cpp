// The parameter tables of the micromagnetic and atomistic sets: row by row against the members
// they describe, and the mesh-type lists.

#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

#include "materials/Atom_MeshParams.h"
#include "materials/MeshParams.h"
#include "materials/MeshParamsTables.h"

namespace {

// Ids come out in table row order, hidden rows included, so a set built from the result registers
// the whole table and not just one mesh type's selection.
std::vector<int> all_ids(std::span<const MeshParamInfo> infos)
{
    std::vector<int> ids;
    for (const MeshParamInfo& info : infos) ids.push_back(info.id);
    return ids;
}

// Goes index to id to handle, so the result shows registration order. The list-order tests below
// compare against exactly this sequence, and an id the set dropped leaves no gap in it.
std::vector<std::string> handles_of(const MeshParamsBase& set)
{
    std::vector<std::string> handles;
    for (int i = 0; i < set.get_num_meshparams(); i++)
        handles.push_back(set.get_meshparam_handle(set.get_meshparam_id_from_index(i)));
    return handles;
}

// address, form and default of the member that the dispatch hands out for an id
template <typename Set>
void expect_member_matches_row(Set& set, const MeshParamInfo& info, const void* expected_member)
{
    // The callers run this helper in a loop over rows, so the handle in the trace tells which row
    // a failure belongs to. An ASSERT here returns only from the helper; the calling loop goes on
    // to the next row.
    SCOPED_TRACE(info.handle);
    // Held as an untyped pointer because the members have different types, and only the identity
    // of the object matters in the comparison after the dispatch.
    const void* address = nullptr;
    // The generic lambda is instantiated for each member type the dispatch can pass. A false
    // return means the id reached no member, and the remaining checks are then skipped.
    ASSERT_TRUE(set.apply_to_param(info.id, [&](auto& p) {
        address = &p;
        using PType = std::remove_cvref_t<decltype(p.value_at_0K)>;
        // The form is deduced from the C++ type of the stored value: double means scalar, DBL2
        // pair, anything else vector. The branches must be constexpr, since comparing a double
        // with a DBL3, for instance, need not compile.
        if constexpr (std::is_same_v<PType, double>) {
            EXPECT_EQ(info.form, MESHPARAMFORM_SCALAR);
            EXPECT_EQ(p.value_at_0K, info.value[0]);
        }
        else if constexpr (std::is_same_v<PType, DBL2>) {
            EXPECT_EQ(info.form, MESHPARAMFORM_PAIR);
            EXPECT_EQ(p.value_at_0K, DBL2(info.value[0], info.value[1]));
        }
        else {
            EXPECT_EQ(info.form, MESHPARAMFORM_VECTOR);
            EXPECT_EQ(p.value_at_0K, DBL3(info.value[0], info.value[1], info.value[2]));
        }
        // A freshly built set must start with its working value equal to the 0 K value, before any
        // temperature update.
        EXPECT_EQ(p.current_value, p.value_at_0K);
    }));
    // Type and default alone cannot tell two members apart when both are equal, so a dispatch case
    // that handed out the wrong one would pass the checks above. The address settles it.
    EXPECT_EQ(address, expected_member);
    // Pairs also scale by a single number: for a DBL2 parameter this expects true, and only the
    // vector form expects false.
    EXPECT_EQ(set.is_s_scaling_scalar(info.id), info.form != MESHPARAMFORM_VECTOR);

    // The lookup yields a pointer, so null has to stop the helper before the fields are read.
    const MeshParamDescriptor* d = set.get_meshparam_descriptor(info.id);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->unit, info.unit);
    EXPECT_EQ(d->paramType, info.paramType);
    EXPECT_EQ(d->hidden, info.hidden);
    // Closes the loop from handle back to id within this set; two rows sharing a handle in one set
    // would fail here for at least one of them.
    EXPECT_EQ(set.get_meshparam_id(info.handle), info.id);
}

// Owns nothing. The member pointer refers into a set local to the test and is used only as an
// address to compare, never read through.
struct SavedName {
    const char* saved;
    const void* member;
};

}  // namespace

TEST(MeshParamsTables, MicromagneticRowsMatchTheMembers)
{
    MeshParams p(all_ids(micromagnetic_param_infos()));
    ASSERT_EQ(p.get_num_meshparams(), 70);

    // saved name -> member, in id order: the dispatch must hand out exactly this member
    const std::vector<SavedName> members = {
        {"grel", &p.grel}, {"alpha", &p.alpha}, {"Ms", &p.Ms}, {"Nxy", &p.Nxy}, {"A", &p.A}, {"D", &p.D},
        {"J1", &p.J1}, {"J2", &p.J2}, {"K1", &p.K1}, {"K2", &p.K2}, {"mcanis_ea1", &p.mcanis_ea1},
        {"mcanis_ea2", &p.mcanis_ea2}, {"susrel", &p.susrel}, {"susprel", &p.susprel}, {"elecCond", &p.elecCond},
        {"amrPercentage", &p.amrPercentage}, {"P", &p.P}, {"beta", &p.beta}, {"De", &p.De}, {"betaD", &p.betaD},
        {"SHA", &p.SHA}, {"iSHA", &p.iSHA}, {"l_sf", &p.l_sf}, {"l_ex", &p.l_ex}, {"l_ph", &p.l_ph}, {"Gi", &p.Gi},
        {"Gmix", &p.Gmix}, {"ts_eff", &p.ts_eff}, {"tsi_eff", &p.tsi_eff}, {"pump_eff", &p.pump_eff},
        {"thermCond", &p.thermCond}, {"density", &p.density}, {"shc", &p.shc}, {"flSOT", &p.flSOT}, {"cHA", &p.cHA},
        {"T_Curie_material", &p.T_Curie_material}, {"atomic_moment", &p.atomic_moment}, {"cT", &p.cT}, {"Q", &p.Q},
        {"grel_AFM", &p.grel_AFM}, {"alpha_AFM", &p.alpha_AFM}, {"Ms_AFM", &p.Ms_AFM}, {"A_AFM", &p.A_AFM},
        {"Anh", &p.Anh}, {"D_AFM", &p.D_AFM}, {"cpump_eff", &p.cpump_eff}, {"the_eff", &p.the_eff},
        {"n_density", &p.n_density}, {"MEc", &p.MEc}, {"Ym", &p.Ym}, {"Pr", &p.Pr}, {"shc_e", &p.shc_e},
        {"G_e", &p.G_e}, {"Ah", &p.Ah}, {"susrel_AFM", &p.susrel_AFM}, {"tau_ii", &p.tau_ii}, {"tau_ij", &p.tau_ij},
        {"atomic_moment_AFM", &p.atomic_moment_AFM}, {"K1_AFM", &p.K1_AFM}, {"K2_AFM", &p.K2_AFM},
        {"cHmo", &p.cHmo}, {"STq", &p.STq}, {"STa", &p.STa}, {"STp", &p.STp}, {"mcanis_ea3", &p.mcanis_ea3},
        {"K3", &p.K3}, {"K3_AFM", &p.K3_AFM}, {"D_dir", &p.D_dir}, {"Dh", &p.Dh}, {"dh_dir", &p.dh_dir},
    };
    const auto infos = micromagnetic_param_infos();
    // Both sequences are walked with one index, so a length mismatch must end the test before
    // members[i] could run past its end.
    ASSERT_EQ(members.size(), infos.size());
    // Counts by form guard the table as a whole: 20 pairs and 6 vectors leave 44 scalars among the
    // 70 rows.
    int pairs = 0, vectors = 0;
    for (std::size_t i = 0; i < infos.size(); i++) {
        EXPECT_EQ(std::string(infos[i].saved_name), members[i].saved);
        expect_member_matches_row(p, infos[i], members[i].member);
        pairs += infos[i].form == MESHPARAMFORM_PAIR;
        vectors += infos[i].form == MESHPARAMFORM_VECTOR;
    }
    EXPECT_EQ(pairs, 20);
    EXPECT_EQ(vectors, 6);
    // the members without a table entry
    EXPECT_EQ(p.lambda.value_at_0K, 1e-5);
    // These members have no row, so the loop above cannot reach them and their defaults are
    // checked directly.
    EXPECT_EQ(p.cTsig.value_at_0K, 1.0);
    EXPECT_EQ(p.dTsig.value_at_0K, DBL3(1, 0, 0));
    EXPECT_EQ(p.T_Curie, 0.0);
    EXPECT_TRUE(p.Kt.empty() && p.Kt2.empty());
}

TEST(MeshParamsTables, AtomisticRowsMatchTheMembers)
{
    // Built from the mesh-type list instead of all_ids, so the 24 registered parameters matching
    // the 24 rows also shows that this list covers the atomistic table.
    Atom_MeshParams p(params_for_meshtype(MESHPARAMLIST_ATOMCUBIC));
    ASSERT_EQ(p.get_num_meshparams(), 24);
    const std::vector<SavedName> members = {
        {"", &p.grel}, {"Nxy", &p.Nxy}, {"elecCond", &p.elecCond}, {"thermCond", &p.thermCond},
        {"density", &p.density}, {"shc", &p.shc}, {"cHA", &p.cHA}, {"cT", &p.cT}, {"Q", &p.Q}, {"shc_e", &p.shc_e},
        {"G_e", &p.G_e}, {"cHmo", &p.cHmo}, {"alpha", &p.alpha}, {"mu_s", &p.mu_s}, {"J", &p.J}, {"D", &p.D},
        {"K1", &p.K1}, {"mcanis_ea1", &p.mcanis_ea1}, {"mcanis_ea2", &p.mcanis_ea2}, {"mcanis_ea3", &p.mcanis_ea3},
        {"K2", &p.K2}, {"K3", &p.K3}, {"", &p.Js}, {"D_dir", &p.D_dir},
    };
    const auto infos = atomistic_param_infos();
    ASSERT_EQ(members.size(), infos.size());
    for (std::size_t i = 0; i < infos.size(); i++) {
        EXPECT_EQ(std::string(infos[i].saved_name), members[i].saved);
        EXPECT_FALSE(infos[i].hidden);
        expect_member_matches_row(p, infos[i], members[i].member);
    }
    // Registration follows the list, not the rows: the second row is Nxy, while the second handle
    // listed is "damping".
    EXPECT_EQ(handles_of(p), (std::vector<std::string>{"grel", "damping", "mu_s", "Nxy", "J", "D", "Ddir", "Js", "K1",
                                                        "K2", "K3", "ea1", "ea2", "ea3", "cHa", "cHmo", "elC", "thermK",
                                                        "density", "shc", "shc_e", "G_e", "cT", "Q"}));
}

TEST(MeshParamsTables, MeshTypeListsInTheirOrder)
{
    struct Case {
        int key;
        std::size_t size;
        const char* first;
        const char* last;
    };
    for (const Case& c : {Case{MESHPARAMLIST_FERROMAGNETIC, 52, "grel", "Q"},
                          Case{MESHPARAMLIST_ANTIFERROMAGNETIC, 39, "grel_AFM", "Q"},
                          Case{MESHPARAMLIST_DIPOLE, 20, "Ms", "Q"}, Case{MESHPARAMLIST_METAL, 15, "elC", "Q"},
                          Case{MESHPARAMLIST_INSULATOR, 3, "thermK", "shc"},
                          Case{MESHPARAMLIST_MATERIALSDB, 30, "grel", "shc"}}) {
        SCOPED_TRACE(c.key);
        const std::vector<int> list = params_for_meshtype(c.key);
        // Also protects front() and back() below, since every expected size is above zero.
        ASSERT_EQ(list.size(), c.size);
        std::vector<const char*> handles;
        for (int id : list) {
            // Searches the micromagnetic table only, which is why the atomistic list is not among
            // these cases.
            const MeshParamInfo* info = find_micromagnetic_param_info(id);
            ASSERT_NE(info, nullptr) << id;
            handles.push_back(info->handle);
        }
        // Compares the characters; the two pointers need not be equal for equal text.
        EXPECT_STREQ(handles.front(), c.first);
        EXPECT_STREQ(handles.back(), c.last);
        // each id once
        for (std::size_t i = 0; i < list.size(); i++)
            for (std::size_t j = i + 1; j < list.size(); j++) EXPECT_NE(list[i], list[j]);
    }
    // a set registers its list in list order
    EXPECT_EQ(handles_of(MeshParams(params_for_meshtype(MESHPARAMLIST_INSULATOR))),
              (std::vector<std::string>{"thermK", "density", "shc"}));
    // the ferromagnetic list, in full (its order is the order of every listing)
    EXPECT_EQ(handles_of(MeshParams(params_for_meshtype(MESHPARAMLIST_FERROMAGNETIC))),
              (std::vector<std::string>{"grel", "damping", "Ms", "Nxy", "A", "D", "Ddir", "J1", "J2", "K1", "K2", "K3",
                                        "ea1", "ea2", "ea3", "Tc", "muB", "susrel", "cHa", "Hmo", "elC", "amr", "P",
                                        "beta", "De", "n", "SHA", "flST", "STq", "STa", "STp", "betaD", "l_sf", "l_J",
                                        "l_phi", "Gi", "Gmix", "pump_eff", "cpump_eff", "the_eff", "ts_eff", "tsi_eff",
                                        "thermK", "density", "MEc", "Ym", "Pr", "shc", "shc_e", "G_e", "cT", "Q"}));
    // A key without a list gives an empty vector, not an error.
    EXPECT_TRUE(params_for_meshtype(6).empty());
}

TEST(MeshParamsTables, EachSetKeepsOnlyItsOwnIds)
{
    // the atomistic list in a micromagnetic set: the shared ids, with the micromagnetic handles
    MeshParams mm(params_for_meshtype(MESHPARAMLIST_ATOMCUBIC));
    // Of the 24 ids in the atomistic list 13 remain, still in list order. The 11 dropped are
    // damping, mu_s, J, D, Js, K1 to K3 and ea1 to ea3, whose ids belong to the atomistic set
    // alone.
    EXPECT_EQ(handles_of(mm), (std::vector<std::string>{"grel", "Nxy", "Ddir", "cHa", "Hmo", "elC", "thermK", "density",
                                                         "shc", "shc_e", "G_e", "cT", "Q"}));
    // One shared id can carry different text in each set: PARAM_HMO is "Hmo" in A/m here, but
    // "cHmo" with no unit in the atomistic set below.
    EXPECT_EQ(mm.get_meshparam_descriptor(PARAM_HMO)->unit, "A/m");

    // micromagnetic-only ids (80 and 81 among them), 51 and ids beyond the table are skipped
    Atom_MeshParams atom({PARAM_DMI_DH, PARAM_DMI_DH_DIR, PARAM_MS, 51, 82, -1, PARAM_ATOM_SC_DAMPING, PARAM_HMO});
    // Two of the eight ids passed in survive, in the order given; unknown ids, even -1, are
    // dropped without disturbing the rest.
    EXPECT_EQ(handles_of(atom), (std::vector<std::string>{"damping", "cHmo"}));
    EXPECT_EQ(atom.get_meshparam_descriptor(PARAM_HMO)->unit, "");

    // the same handle names other ids in the two sets
    MeshParams fm(params_for_meshtype(MESHPARAMLIST_FERROMAGNETIC));
    Atom_MeshParams sc(params_for_meshtype(MESHPARAMLIST_ATOMCUBIC));
    // A handle therefore means something only together with its set, and an id looked up in one
    // set must not be used in the other.
    for (const char* handle : {"damping", "D", "K1", "K2", "K3", "ea1", "ea2", "ea3"})
        EXPECT_NE(fm.get_meshparam_id(handle), sc.get_meshparam_id(handle)) << handle;
    EXPECT_EQ(sc.get_meshparam_id("damping"), PARAM_ATOM_SC_DAMPING);
    EXPECT_EQ(fm.get_meshparam_id("damping"), PARAM_GDAMPING);
}

TEST(MeshParamsTables, ListingFlagsPerId)
{
    const auto& props = params_enabled_props();
    auto flags = [&](int id) { return props.get_by_major_id(id); };
    // Shared ids are counted once: 70 micromagnetic rows plus the 24 - 13 = 11 ids found only in
    // the atomistic table.
    EXPECT_EQ(props.size(), 70 + 11);
    EXPECT_EQ(flags(PARAM_MS), std::make_pair(true, true));
    EXPECT_EQ(flags(PARAM_DEMAGXY), std::make_pair(false, false));
    EXPECT_EQ(flags(PARAM_SUSREL), std::make_pair(true, false));
    EXPECT_EQ(flags(PARAM_EA1), std::make_pair(false, true));
    EXPECT_EQ(flags(PARAM_STQ), std::make_pair(true, false));
    EXPECT_EQ(flags(PARAM_T), std::make_pair(false, true));
    EXPECT_EQ(flags(PARAM_ATOM_SC_MUS), std::make_pair(false, true));
    EXPECT_FALSE(props.is_id_set(LUTId(51, 0)));
    // ids both sets have carry the same flags in both tables
    for (const MeshParamInfo& a : atomistic_param_infos())
        if (const MeshParamInfo* m = find_micromagnetic_param_info(a.id)) {
            // The combined listing has a single entry per id, so differing flags in the two tables
            // could not both be honoured. Ids found only in the atomistic table give a null lookup
            // and are passed over.
            EXPECT_EQ(a.tdep_listed, m->tdep_listed) << a.id;
            EXPECT_EQ(a.sdep_listed, m->sdep_listed) << a.id;
        }
}

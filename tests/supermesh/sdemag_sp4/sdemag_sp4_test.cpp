// Standard problem 4 with the super-mesh demag (sdemag, in its default multilayered mode) in
// place of the mesh's own demag module: the film's one layer lies on the mesh's own cells, so the
// trajectory is that of the published results as with the mesh demag (the problem and its
// published results: supermesh/sp4_test_support.h).

#include "supermesh/sp4_test_support.h"

TEST(StandardProblem4SuperMeshDemag, RelaxesToTheSStateAndSwitchesInField1AsPublished)
{
    sp4::register_kinds();
    SuperMesh sm;
    sp4::set_up_and_relax(sm, sp4::Demag::supermesh);
    if (HasFatalFailure()) return;
    sp4::expect_published_s_state_and_switching(sm);
}

// Standard problem 4 with the mesh's own demag module (the problem and its published results:
// supermesh/sp4_test_support.h).

#include "supermesh/sp4_test_support.h"

TEST(StandardProblem4, RelaxesToTheSStateAndSwitchesInField1AsPublished)
{
    sp4::register_kinds();
    SuperMesh sm;
    sp4::set_up_and_relax(sm, sp4::Demag::mesh);
    if (HasFatalFailure()) return;
    sp4::expect_published_s_state_and_switching(sm);
}

// The run's team of threads (core/ThreadTeam.h): begun at the run's start, fitted once an
// interval is over.

#include <omp.h>

#include "simulation/Simulation.h"

void Simulation::begin_thread_team()
{
    // the thread count applies to the run-loop thread only; a bound above the processors is not
    // taken (the bound is then the thread's own count, OMP_NUM_THREADS when set)
    threadTeamBound = OmpThreads > 0 && OmpThreads <= omp_get_num_procs() ? OmpThreads : omp_get_max_threads();
    threadTeamLowered = false;
    omp_set_num_threads(threadTeam.begin(threadTeamBound));
}

void Simulation::fit_thread_team()
{
    if (!threadTeam.update(threadTeamBound)) return;
    const int team = threadTeam.team();
    if (team != omp_get_max_threads()) omp_set_num_threads(team);
    // said once when the team falls below the bound, and again when it is back at the bound
    const bool lowered = team < threadTeamBound;
    if (threadTeam.probing() || lowered == threadTeamLowered) return;
    threadTeamLowered = lowered;
    const std::string notice = team_notice(threadTeam.other(), threadTeam.processors(), team);
    TD->PrintNotice(notice);
    append_to_log(notice);
}

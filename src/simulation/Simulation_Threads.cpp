// The run's team of threads (core/ThreadTeam.h): begun at the run's start, fitted once an
// interval is over; and the thread setting of the threads command.

#include <omp.h>

#include <algorithm>

#include "core/CellThreads.h"
#include "simulation/Simulation.h"

void Simulation::SetThreads(int count)
{
    // the command's bound is the same one; a count beyond it (the bound fell since) is the bound
    const int bound = default_thread_count();
    OmpThreadsFixed = count > 0;
    OmpThreads = OmpThreadsFixed ? std::min(count, bound) : bound;
    OmpThreadsSavedBeyond = 0;
    fixedTeamCrowdedTold = 0;
}

std::string Simulation::ThreadsText() const
{
    if (OmpThreadsFixed) return "a fixed team of " + std::to_string(OmpThreads) + (OmpThreads == 1 ? " thread" : " threads");
    return "up to " + std::to_string(OmpThreads) + " threads, following the free processors";
}

void Simulation::begin_thread_team()
{
    // the thread count applies to the run-loop thread only; it is never above the one bound of a
    // team (the processors, or OMP_NUM_THREADS when fewer), which also stands for an unset count
    const int bound = default_thread_count();
    threadTeamBound = OmpThreads > 0 && OmpThreads <= bound ? OmpThreads : bound;
    const int team = threadTeam.begin(threadTeamBound, OmpThreadsFixed);
    omp_set_num_threads(team);
    // what this thread's parallel regions now take
    runThreadTeam.store(omp_get_max_threads());
}

bool Simulation::steps_on_one_thread() const
{
    // a loop over fewer than 2 CELLS_PER_THREAD cells runs on the calling thread (CellThreads.h)
    const long long most = 2 * CELLS_PER_THREAD;
    if (static_cast<long long>(SMesh.GetSuperMeshSize_FM().dim()) >= most ||
        static_cast<long long>(SMesh.GetSuperMeshSize_ES().dim()) >= most)
        return false;
    for (int i = 0; i < SMesh.size(); i++) {
        const MeshBase* mesh = SMesh.pMesh[i];
        for (const SZ3& n : {mesh->GetMeshSize(), mesh->GetMeshESize(), mesh->GetMeshTSize(), mesh->GetMeshMSize()})
            if (static_cast<long long>(n.dim()) >= most) return false;
    }
    return true;
}

void Simulation::fit_thread_team()
{
    if (!threadTeam.update(threadTeamBound)) return;
    const int team = threadTeam.team();
    if (team != omp_get_max_threads()) omp_set_num_threads(team);
    runThreadTeam.store(omp_get_max_threads());

    // nothing to tell of a team that does not compute the steps: all meshes below the size of a
    // second thread, or the computation on the GPU
    if (!threadTeam.told_change() || cudaEnabled || steps_on_one_thread()) return;
    std::string notice;
    if (!threadTeam.fixed()) notice = team_notice(threadTeam.other(), threadTeam.processors(), team);
    else {
        // a crowded fixed team is said once for its setting; its room back is not news
        if (threadTeam.told() >= team || fixedTeamCrowdedTold == team) return;
        fixedTeamCrowdedTold = team;
        notice = fixed_team_notice(threadTeam.other(), threadTeam.processors(), team);
    }
    TD->PrintNotice(notice);
    append_to_log(notice);
}

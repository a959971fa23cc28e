/*
 * Returns a writable reference to one static pointer, constructed on first call.
 */
#include "solvers/ManagedDiffEqCUDA.h"

cu_ptr<ManagedDiffEq_CommonCUDA>& diffeq_common_record()
{
    static cu_ptr<ManagedDiffEq_CommonCUDA> record;
    return record;
}

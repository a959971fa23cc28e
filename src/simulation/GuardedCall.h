#pragma once

// The plain guarded call of the commands, as a free function: ErrorReporter::call_plain (no hook
// before the operation, no critical-error recovery after it; the command handles a failure).
//
//   if (!call_plain(call.error, &SuperMesh::DelMesh, sim.SMesh, meshName)) update the display;

#include <utility>

#include "core/ErrorReporter.h"

template <typename Operation, typename Object, typename... Args>
bool call_plain(ErrorRecord& error, Operation operation, Object&& object, Args&&... args)
{
    return ErrorReporter::call_plain(error, operation, std::forward<Object>(object), std::forward<Args>(args)...);
}

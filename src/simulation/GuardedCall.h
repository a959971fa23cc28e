#pragma once

// The plain guarded call of the commands: runs an operation that returns an ErrorRecord and keeps
// that record in the command's record. Unlike ErrorReporter::call it runs no hook before the
// operation and no critical-error recovery after it: the command handles a failure itself.
//
//   if (!call_plain(call.error, &SuperMesh::DelMesh, sim.SMesh, meshName)) update the display;

#include <functional>
#include <utility>

#include "core/ErrorRecord.h"

// Stores the operation's record in error (a record without codes changes nothing) and gives true
// when the operation failed; a record that carries only a warning is success, and the warning
// stays in error for the interpreter to show after the command.
template <typename Operation, typename Object, typename... Args>
bool call_plain(ErrorRecord& error, Operation operation, Object& object, Args&&... args)
{
    ErrorRecord result = std::invoke(operation, object, std::forward<Args>(args)...);
    const bool failed = result.error_code != 0;
    error = std::move(result);
    return failed;
}

#pragma once

// ErrorReporter: the tables of error and warning messages, the kind of each error code, and
// the text shown for an error record.

#include <functional>
#include <string>
#include <type_traits>
#include <utility>

#include "core/ErrorRecord.h"

// How an error code is treated when a record carrying it is shown.
enum ERRKIND_ {
    ERRKIND_SILENT = 0,    // not shown unless the record also carries a warning
    ERRKIND_ERROR = 1,     // shown
    ERRKIND_CRITICAL = 2   // shown; a guarded call that returns it starts the recovery
};

// What the reporter needs of the object it reports for (the simulation): printing and logging
// the text of a record.
class ErrorReporterOwner {
public:
    // prints the text (when print is set) in the colour of the record's kind and logs it
    virtual void PrintAndLogError(ErrorRecord error, std::string text, bool print) = 0;
    // run before every guarded call
    virtual void BeforeGuardedCall() {}
    // run after a guarded call returned an error of the critical kind
    virtual void RecoverFromCriticalError() {}

protected:
    ~ErrorReporterOwner() = default;
};

class ErrorReporter {
    ErrorReporterOwner* owner = nullptr;

public:
    // error codes 0 to 39, warning codes 0 to 2
    static constexpr int num_error_codes = ERRCODE_LAST + 1;
    static constexpr int num_warning_codes = WARNCODE_LAST + 1;

    ErrorReporter() = default;
    // reports through the owner (not owned)
    explicit ErrorReporter(ErrorReporterOwner* owner_) : owner(owner_) {}

    // The message of an error code; a code outside the table gets a text naming it.
    static std::string error_message(int code);
    // The kind of an error code (ERRKIND_); a code outside the table counts as a plain error,
    // so that it is shown rather than dropped.
    static int error_kind(int code);
    // The message of a warning code; a code outside the table gets a text naming it.
    static std::string warning_message(int code);

    // "WARNING : " + warning message + " Info : " + context when the record carries a warning,
    // else "ERROR : " + error message + " Info : " + context.
    std::string get_error_text(ErrorRecord error) const;

    // A record whose error code is silent and that carries no warning (success included) shows
    // nothing; any other is handed, with its text, to the owner's PrintAndLogError. Without an
    // owner nothing is shown.
    void show_error(ErrorRecord error, bool print) const;

    // The plain guarded call: runs the operation (a member function returning an ErrorRecord) on
    // the object (a pointer or a reference) with the arguments (forwarded, so an output argument
    // is passed by reference) and assigns its record to error (a record without codes changes
    // nothing). No hook, no recovery: the caller handles a failure itself. Returns true when the
    // operation failed; a record with only a warning is success, and the warning stays in error.
    template <typename Operation, typename Object, typename... Args>
        requires std::is_member_function_pointer_v<Operation>
    static bool call_plain(ErrorRecord& error, Operation operation, Object&& object, Args&&... args)
    {
        ErrorRecord result = std::invoke(operation, std::forward<Object>(object), std::forward<Args>(args)...);
        // the operation's own code decides, whatever the caller's record held before
        const bool failed = result.error_code != 0;
        error = std::move(result);
        return failed;
    }

    // The guarded call: runs the owner's BeforeGuardedCall, then the plain call; a critical error
    // starts the owner's recovery. Returns true when the operation failed.
    template <typename Operation, typename Object, typename... Args>
        requires std::is_member_function_pointer_v<Operation>
    bool call(ErrorRecord& error, Operation operation, Object&& object, Args&&... args) const
    {
        if (owner) owner->BeforeGuardedCall();
        if (!call_plain(error, operation, std::forward<Object>(object), std::forward<Args>(args)...)) return false;
        if (error_kind(error.error_code) == ERRKIND_CRITICAL && owner) owner->RecoverFromCriticalError();
        return true;
    }
};

// The plain guarded call: the operation's record reaches the command, without any recovery.

#include "command_test_support.h"

#include "simulation/GuardedCall.h"

using namespace commandtest;

namespace {

// An operation owner whose result is chosen by the test.
struct Operations {
    int calls = 0;
    ErrorRecord result(int error, int warning, const std::string& text)
    {
        calls++;
        ErrorRecord record("Operations::result");
        record.error_code = error;
        record.warning_code = warning;
        record.context_texts.push_back(text);
        return record;
    }
};

} // namespace

TEST_F(CommandTest, PlainGuardedCallKeepsTheRecord)
{
    Operations ops;
    ErrorRecord error;

    EXPECT_FALSE(call_plain(error, &Operations::result, ops, 0, 0, std::string("fine")));
    EXPECT_EQ(error.error_code, 0);
    EXPECT_TRUE(error.context_texts.empty());

    // a warning alone is success; the warning stays for the frame to show
    EXPECT_FALSE(call_plain(error, &Operations::result, ops, 0, WARNCODE_CELLSIZE, std::string("cells")));
    EXPECT_EQ(error.warning_code, WARNCODE_CELLSIZE);
    EXPECT_EQ(sim->errorReporter.get_error_text(error), "WARNING : Working with incorrect cellsize. Info : Operations::result > cells");

    // a critical code fails, and nothing else happens: no recovery, nothing printed
    out.str("");
    ErrorRecord critical;
    EXPECT_TRUE(call_plain(critical, &Operations::result, ops, ERRCODE_OUTOFMEMORY_CRIT, 0, std::string("grow")));
    EXPECT_EQ(critical.error_code, ERRCODE_OUTOFMEMORY_CRIT);
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(ops.calls, 3);

    // a later success does not hide an earlier failure of the same command, but reports success
    EXPECT_FALSE(call_plain(critical, &Operations::result, ops, 0, 0, std::string("again")));
    EXPECT_EQ(critical.error_code, ERRCODE_OUTOFMEMORY_CRIT);
}

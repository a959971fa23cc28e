#include "core/ThreadWaiting.h"

#include <atomic>
#include <cstring>

#include "core/ThreadTeam.h"

// The program's getenv: the C library's answer, but GOMP_SPINCOUNT as spin_count_answer says
// (ThreadWaiting.h), for the processors as the first question found them. Every executable
// linking the layers keeps this object: the build asks the linker for tavik_thread_waiting, which
// makes it take the object from the core layer's archive, and the definition of getenv in the
// executable is the one the shared libraries' calls bind to.

extern "C" {

extern char** environ;

// referenced by the link of every program so that this object is linked in
extern const int tavik_thread_waiting;
const int tavik_thread_waiting = 1;

// the value of NAME in the environment, as the C library's getenv finds it; null when not set
static char* environment_value(const char* name)
{
    char** entries = environ;
    if (!entries) return nullptr;
    const size_t length = std::strlen(name);
    for (; *entries; entries++)
        if (std::strncmp(*entries, name, length) == 0 && (*entries)[length] == '=') return *entries + length + 1;
    return nullptr;
}

char* getenv(const char* name) noexcept
{
    const char* wanted = name;
    if (std::strcmp(wanted, "GOMP_SPINCOUNT") != 0) return environment_value(wanted);
    const char* policy = environment_value("OMP_WAIT_POLICY");
    const char* count = environment_value("GOMP_SPINCOUNT");
    if (policy || count) return const_cast<char*>(spin_count_answer(policy, count, false));
    // the processors as the first question found them (-1: not read yet)
    static std::atomic<int> shared{-1};
    if (shared.load() < 0) shared.store(processors_shared_now() ? 1 : 0);
    return const_cast<char*>(spin_count_answer(nullptr, nullptr, shared.load() == 1));
}
}

#pragma once
// Wine's debug trace of the programs a test starts, and the relay calls read back from it. Wine
// writes a process's WINEDEBUG trace to the Unix standard error that it inherited, whatever
// Windows standard handles it was given; a test program run under with-trace-file.sh has that in a
// file of its own, which every program it starts inherits.
#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kavri::test {

// The trace file of this run by its Windows path; empty when the test program does not run under
// with-trace-file.sh.
std::wstring trace_file();

// The trace written since construction.
class TraceWatch {
public:
    TraceWatch();
    std::string new_text() const;

private:
    size_t start_ = 0;
};

// Whether HKCU\Software\Wine\Debug "RelayInclude" is set: Wine then traces only the calls it names.
// Each program reads it once when it starts; with none set, a "+relay" trace shows every call.
bool relay_filter_set();

// "RelayInclude" set to `calls` for the lifetime of the guard, then put back as found. The value
// holds for the whole prefix: tests that set it, and tests that need an unfiltered relay trace,
// hold the CTest lock "wine_relay".
class RelayInclude {
public:
    explicit RelayInclude(const std::wstring& calls);
    ~RelayInclude();
    RelayInclude(const RelayInclude&) = delete;
    RelayInclude& operator=(const RelayInclude&) = delete;

private:
    std::optional<std::wstring> before_;
};

// One argument of a traced call: a number (for a string, its address) and a string's text.
struct RelayArgument {
    uint64_t value = 0;
    std::optional<std::string> text;  // unescaped, as far as the trace shows it
    bool shortened = false;           // the trace cut the string
};

// One "Call DLL.Function(arguments) ret=..." line of a relay trace.
struct RelayCall {
    DWORD thread = 0;      // the calling thread's id
    std::string dll;       // as the trace names it ("KERNEL32")
    std::string function;  // without its DLL
    // Empty too when the line's arguments cannot be read.
    std::vector<RelayArgument> args;
};

// The calls that one process made, in order (the trace of a program run with
// WINEDEBUG=+pid,+relay, whose lines begin with the process id).
std::vector<RelayCall> relay_calls_of_process(const std::string& trace, DWORD pid);

// Every call of `function` ("KERNEL32.CreateProcessW"), in order, whichever process made it.
std::vector<RelayCall> relay_calls_of_function(const std::string& trace, const std::string& function);

}  // namespace kavri::test

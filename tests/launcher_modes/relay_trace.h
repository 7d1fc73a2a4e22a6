#pragma once
// Wine's relay trace of the programs a test starts: which calls it shows, and the calls read back
// from it. Wine writes the trace to the Unix standard error of the traced program; the test program
// runs under with-failing-native.sh, which gives that a file of the run's own (KAVRI_TRACE_FILE).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kavri::test {

// HKCU\Software\Wine\Debug "RelayInclude", the calls that a "+relay" trace shows, set for the
// lifetime of the guard and then put back as found. Each program reads it when it starts. The
// value holds for the whole prefix: tests that set it hold the lock "wine_relay".
class RelayInclude {
public:
    explicit RelayInclude(const std::wstring& calls);
    ~RelayInclude();
    RelayInclude(const RelayInclude&) = delete;
    RelayInclude& operator=(const RelayInclude&) = delete;

private:
    std::optional<std::wstring> before_;
};

// The trace written since construction.
class TraceWatch {
public:
    TraceWatch();
    static std::wstring path();  // empty when the program does not run under the trace script
    std::string new_text() const;

private:
    size_t start_ = 0;
};

// One argument of a traced call: a number (for a string, its address) and a string's text.
struct RelayArgument {
    uint64_t value = 0;
    std::optional<std::string> text;  // unescaped, as far as the trace shows it
    bool shortened = false;           // the trace cut the string
};

// The arguments of every call of `function` ("KERNEL32.CreateProcessW") in a trace, in order.
std::vector<std::vector<RelayArgument>> relay_calls(const std::string& trace, const std::string& function);

}  // namespace kavri::test

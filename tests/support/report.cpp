#include "tests/support/report.h"

#include <sstream>

namespace kavri::test {

std::map<std::string, std::string> report_facts(const std::string& text) {
    std::map<std::string, std::string> facts;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        const auto eq = line.find('=');
        if (eq != std::string::npos) facts[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return facts;
}

}  // namespace kavri::test

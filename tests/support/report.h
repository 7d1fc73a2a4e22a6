#pragma once
// What a stand-in program reports of how it was started: one "name=value" line a fact.
#include <map>
#include <string>

namespace kavri::test {

// The facts of a report's text; a later line of a name wins, lines without "=" are passed over.
std::map<std::string, std::string> report_facts(const std::string& text);

}  // namespace kavri::test

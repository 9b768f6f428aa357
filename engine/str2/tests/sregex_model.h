// TRE on whole values, the oracle of the regular-expression search. Apart
// from the tests because TRE's header and the C library's regex.h (which
// GoogleTest includes) cannot meet in one file.
#pragma once

#include <string>
#include <vector>

namespace smodel {

// A failure answer of the matcher other than "no match".
extern const int REGEX_ESPACE;
// Whether each value matches the expression (extended syntax, values up to
// their first zero byte, the empty value only the empty expression); false
// when the expression does not compile.
bool regex_match_all(const std::string& ex, const std::vector<std::string>& vals, std::vector<bool>* hit);

}  // namespace smodel

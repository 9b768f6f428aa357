// TRE on whole values, without narrowing.
#include "engine/str2/tests/sregex_model.h"

#include <tre/tre.h>

namespace smodel {

const int REGEX_ESPACE = REG_ESPACE;

bool regex_match_all(const std::string& ex, const std::vector<std::string>& vals, std::vector<bool>* hit) {
  hit->assign(vals.size(), false);
  if (ex.empty()) {
    for (size_t i = 0; i < vals.size(); i++) (*hit)[i] = vals[i].empty();
    return true;
  }
  regex_t re;
  // On failure hit already holds false for each value, and re is not freed because nothing was
  // compiled.
  if (tre_regcomp(&re, ex.c_str(), REG_EXTENDED | REG_NOSUB) != REG_OK) return false;
  // The empty value never reaches TRE, so even "a*" does not match it.
  for (size_t i = 0; i < vals.size(); i++)
    (*hit)[i] = !vals[i].empty() && tre_regexec(&re, vals[i].c_str(), 0, nullptr, 0) == REG_OK;
  tre_regfree(&re);
  return true;
}

}  // namespace smodel

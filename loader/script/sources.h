// The grammar's helpers for input names.
#pragma once

#include <string>
#include <vector>

namespace loader {

// A name, or a pattern with "*" or "?" in its file part, into out: the
// existing files, a pattern's matches sorted bytewise ("." and ".." left
// out); returns how many were added.
int ExpandInputPattern(const char* pattern, std::vector<std::string>* out);

}  // namespace loader

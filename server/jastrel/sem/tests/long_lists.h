// Statements with one long list in an expression: a simple CASE of n WHEN
// items and a COALESCE of n arguments over one column of the catalog
// fixture's orders. Analysis takes time linear in n.
#pragma once

#include <string>

inline std::string longCase(int n) {
  std::string s = "select case id";
  for (int i = 0; i < n; i++) s += " when " + std::to_string(i) + " then " + std::to_string(i);
  return s + " else -1 end from orders";
}

inline std::string longCoalesce(int n) {
  std::string s = "select coalesce(id";
  for (int i = 1; i < n; i++) s += ", id";
  return s + ") from orders";
}

// The parse-and-analyse fuzz: the analysis goldens' statements mutated and
// every text that parses analysed against the catalog. Each ends in a tree
// or an SQL error with its SQLSTATE, with nothing left pinned and sysman as
// before. CORVANE_SEED reproduces a run.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "server/jastrel/sem/tests/catalog_fixture.h"

class AnalysisFuzz : public QueryCatalog {
 protected:
  // What a test does with each compacted statement (the plan generator's
  // fuzz generates its plan).
  virtual void compacted(char* /*query*/, const std::string& /*text*/) {}
  // A golden line holding a statement: "== " and the text, or "-- " and a
  // statement (the plan goldens' form).
  static bool statementLine(const std::string& line) {
    if (line.rfind("== ", 0) == 0) return true;
    if (line.rfind("-- ", 0) != 0) return false;
    for (const char* k : {"select ", "insert ", "update ", "delete ", "with "})
      if (line.compare(3, std::strlen(k), k) == 0) return true;
    return false;
  }
  // The statements of every golden file of the directories, split into words.
  static std::vector<std::vector<std::string>> corpus(const std::vector<std::string>& dirs) {
    std::vector<std::vector<std::string>> out;
    for (const std::string& dir : dirs) {
      for (const auto& f : std::filesystem::directory_iterator(dir)) {
        std::ifstream in(f.path());
        for (std::string line; std::getline(in, line);) {
          if (!statementLine(line)) continue;
          std::vector<std::string> words;
          std::string w;
          for (char c : line.substr(3) + " ") {
            if (c == ' ') {
              if (!w.empty()) words.push_back(w);
              w.clear();
            } else {
              w += c;
            }
          }
          out.push_back(words);
        }
      }
    }
    return out;
  }

  // The golden statements of the directories (the analysis goldens by
  // default), mutated, for the given time.
  void fuzz(int seconds, const std::vector<std::string>& dirs = {SEM_GOLDEN_DIR}) {
    const char* seedText = std::getenv("CORVANE_SEED");
    const uint64_t seed = seedText ? std::strtoull(seedText, nullptr, 10)
                                   : static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    std::printf("CORVANE_SEED=%llu\n", static_cast<unsigned long long>(seed));
    std::mt19937_64 rng(seed);
    auto pick = [&](size_t n) { return n ? static_cast<size_t>(rng() % n) : 0; };
    const char* keywords[] = {"select", "from", "where", "not", "and", "or", "in", "exists", "(", ")", "any", "all",
                              "having", "group", "by", "union", "case", "when", "then", "end", "null", "?", ",",
                              "=", "<>", "*", "distinct", "as", "'", "1", "orders", "id"};
    storeCatalogViews();
    const std::vector<std::vector<std::string>> statements = corpus(dirs);
    ASSERT_FALSE(statements.empty());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int analysed = 0;
    while (std::chrono::steady_clock::now() < deadline) {
      std::vector<std::string> w = statements[pick(statements.size())];
      auto where = [&] { return w.begin() + static_cast<long>(pick(w.size())); };
      for (size_t k = 1 + pick(3); k > 0 && !w.empty(); --k) {
        switch (pick(9)) {
          case 0: w.erase(where()); break;
          case 1: w.insert(where(), w[pick(w.size())]); break;
          case 2: std::swap(w[pick(w.size())], w[pick(w.size())]); break;
          case 3: w.insert(where(), keywords[pick(std::size(keywords))]); break;
          case 4: w.resize(pick(w.size())); break;
          case 5: {
            // Nesting around one word, up to and past the parser's stack.
            const size_t n = 100 + pick(500);
            auto at = where();
            *at = std::string(n, '(') + *at + std::string(n, ')');
            break;
          }
          case 6: w.insert(where(), std::string(100 + pick(300), 'n')); break;
          case 7: w.insert(where(), "'" + std::string(100 + pick(5000), 'v') + "'"); break;
          default: break;
        }
      }
      std::string text;
      for (const std::string& s : w) text += s + " ";
      if (pick(3) == 0 && !text.empty()) text[pick(text.size())] = static_cast<char>(0x80 + pick(0x80));
      diag_.sNumber = 0;
      Analysis a = analyse(text);  // parsed from an exactly sized copy
      EXPECT_EQ(a.pinsLeft, 0) << text;
      EXPECT_TRUE(a.sysmanKept) << text;
      if (a.message.rfind("parse: ", 0) == 0) continue;
      ++analysed;
      if (a.query) {
        semCompactTree(&env_, reinterpret_cast<char*>(a.query), sem_.Mob);
        compacted(reinterpret_cast<char*>(a.query), text);
      } else if (a.raised != -1) {
        EXPECT_FALSE(a.sqlstate.empty()) << text << ": " << a.message;
      }
      if (HasFailure()) {
        std::printf("failed on: %s\n", text.c_str());
        return;
      }
    }
    std::printf("%d statements analysed\n", analysed);
    EXPECT_GT(analysed, 0);
  }
};

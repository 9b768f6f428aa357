// Rounds of random query and bag texts through the parser, the search and
// bags: random bytes, token soup, deep parentheses and mutations of valid
// queries. Every text must give 0 or a documented error code, and a 0 a
// well-formed tree.
#pragma once

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine/bit/bit.h"
#include "engine/tpu/ebag.h"
#include "engine/tpu/eops.h"
#include "engine/tpu/equery.h"
#include "engine/tpu/erank.h"

inline std::string query_soup(std::mt19937_64& rng) {
  static const char* const parts[] = {"search", "phonic", "fuzzy", "concept", "stem", "near", "notnear", "before",
                                      "after", "and", "or", "not", "between", "\"", "\\", "/", "(", ")", " ",
                                      "%", "_", "-", "+", ".", "1", "9", "0", "\"cat\"", "\"black cat\"", "x",
                                      "NEAR", "AnD", "\t", "e", "\"do%\""};
  std::string s;
  const size_t n = rng() % 40;
  for (size_t k = 0; k < n; k++) {
    std::string p = parts[rng() % std::size(parts)];
    if (rng() % 4 == 0)
      for (char& c : p) c = static_cast<char>(rng() % 2 ? toupper(c) : c);
    s += p;
  }
  return s;
}

inline std::string query_valid(std::mt19937_64& rng, int depth = 0) {
  static const char* const words[] = {"\"cat\"", "\"black cat\"", "search \"do_\"", "phonic \"smith\"",
                                      "fuzzy/2 \"dog\"", "concept \"car\"", "stem \"running\"",
                                      "between 1 and 9"};
  const int r = depth > 6 ? 0 : static_cast<int>(rng() % 6);
  switch (r) {
    case 0:
      return words[rng() % std::size(words)];
    case 1:
      return query_valid(rng, depth + 1) + " and " + query_valid(rng, depth + 1);
    case 2:
      return query_valid(rng, depth + 1) + " or " + query_valid(rng, depth + 1);
    case 3:
      return "not " + query_valid(rng, depth + 1);
    case 4:
      return "(" + query_valid(rng, depth + 1) + ")";
    default:
      return std::string(words[rng() % 5]) + " near/" + std::to_string(rng() % 10) + " " + words[rng() % 5];
  }
}

inline std::string query_random(std::mt19937_64& rng) {
  switch (rng() % 4) {
    case 0: {
      std::string s(rng() % 64, '\0');
      for (char& c : s) c = static_cast<char>(rng());
      return s;
    }
    case 1:
      return query_soup(rng);
    case 2: {
      const size_t d = rng() % 300;
      return std::string(d, '(') + "\"a\"" + std::string(rng() % 2 ? d : rng() % (d + 1), ')');
    }
    default: {
      std::string s = query_valid(rng);
      for (int m = static_cast<int>(rng() % 4); m > 0 && !s.empty(); m--) {
        const size_t at = rng() % s.size();
        switch (rng() % 3) {
          case 0: s.erase(at, 1 + rng() % 3); break;
          case 1: s.insert(at, 1, "()\"/\\ %_-"[rng() % 9]); break;
          default: s[at] = static_cast<char>(rng()); break;
        }
      }
      return s;
    }
  }
}

// Checks the parser over rounds texts; answers how many parsed.
inline int run_query_fuzz(uint64_t seed, int rounds) {
  std::mt19937_64 rng(seed);
  int ok = 0;
  for (int k = 0; k < rounds; k++) {
    const std::string q = query_random(rng);
    QTREE t;
    const int32_t r = qry_parse(&t, reinterpret_cast<const uint8_t*>(q.data()), q.size(), cpw_tab[1],
                                static_cast<uint32_t>(rng() % 2));
    EXPECT_TRUE(r >= QERR_NOSTEM && r <= 0) << r << " for " << q;
    if (r == 0) {
      ok++;
      EXPECT_TRUE(t.root >= 0 && t.root < static_cast<int32_t>(t.nodes.size())) << q;
    } else {
      EXPECT_TRUE(t.nodes.empty()) << q;
    }
    // The same text as a bag, and bracketed inside one.
    std::vector<BAG_TERM> terms;
    const std::string bag = rng() % 2 ? q : "cat [" + q + "]/3";
    const int32_t b = bag_scan(&terms, reinterpret_cast<const uint8_t*>(bag.data()), bag.size(), cpw_tab[1], 1);
    EXPECT_TRUE(b >= QERR_NOSTEM && b <= static_cast<int32_t>(BAG_MAXTERMS)) << b << " for " << bag;
    if (b >= 0) {
      EXPECT_EQ(terms.size(), static_cast<size_t>(b)) << bag;
    }
  }
  return ok;
}

// A bag text: words, quoted phrases, weights and bracketed queries, valid
// or mutated, or any query text.
inline std::string bag_random(std::mt19937_64& rng) {
  static const char* const parts[] = {"cat", "dog", "black", "\"black cat\"", "/", "/2", " / 9", "/0", "[", "]",
                                      "\"", "\\", "%", "_", "-.5", "1999", "McDonald's", "don't", "de la",
                                      "new york", " ", ",", "/2147483648", "l'amour"};
  switch (rng() % 3) {
    case 0: {
      std::string s;
      for (size_t n = rng() % 24; n > 0; n--) s += parts[rng() % std::size(parts)];
      return s;
    }
    case 1: {
      std::string s;
      for (size_t n = 1 + rng() % 4; n > 0; n--) {
        s += rng() % 2 ? "[" + query_valid(rng) + "]" : std::string(parts[rng() % 4]);
        if (rng() % 2) s += "/" + std::to_string(rng() % 7);
        s += ' ';
      }
      if (rng() % 2 && !s.empty()) s[rng() % s.size()] = "[]\"/\\ "[rng() % 6];
      return s;
    }
    default:
      return query_random(rng);
  }
}

// Rounds of random texts over an index through txt_search (with and
// without offsets and names) and through bags over candidates cands: every
// call answers 0 or a documented code and gives back every temporary it
// took. The caller checks that the index is unchanged. Answers how many
// bags were set up.
inline int run_index_fuzz(uint32_t conn, CVID VXV, const DSTATS* dict, const NSTATS* names,
                          const std::vector<uint64_t>& cands, uint64_t seed, int rounds) {
  std::mt19937_64 rng(seed);
  int bags = 0;
  for (int k = 0; k < rounds && !::testing::Test::HasFailure(); k++) {
    const bool bag = rng() % 2, offsets = rng() % 2, named = names && rng() % 2;
    const std::string q = bag ? bag_random(rng) : query_random(rng);
    const VAL crit{q.size(), reinterpret_cast<const uint8_t*>(q.data())};
    // vec_freetemp(guard) is fatal unless every later temporary is back.
    VID guard = vec_gettemp(conn);
    VID D = vec_gettemp(conn);
    std::vector<uint64_t> some;
    for (uint64_t c : cands)
      if (rng() % 4) some.push_back(c);
    if (some.empty()) vec_atomic(D, 0);
    else cast_int2bit(D, some.data(), static_cast<UINT>(some.size()), 0);
    if (bag) {
      CTXBAG b{};
      const int32_t r = txt_bag_init(&b, D, VXV, dict, named ? names : nullptr, &crit);
      EXPECT_TRUE(r >= QERR_NOSTEM && r <= 0) << r << " for " << q;
      std::vector<uint64_t> scores;
      if (r == 0) {
        bags++;
        for (uint64_t c : cands) scores.push_back(txt_bag_relv(&b, c));
      }
      txt_bag_fini(&b);
      // Counting a few candidates at a time gives the same bag.
      if (r == 0 && rng() % 4 == 0) {
        bag_set_chunk(1 + rng() % 3);
        EXPECT_EQ(txt_bag_init(&b, D, VXV, dict, named ? names : nullptr, &crit), 0) << q;
        bag_set_chunk(0);
        std::vector<uint64_t> again;
        for (uint64_t c : cands) again.push_back(txt_bag_relv(&b, c));
        EXPECT_EQ(again, scores) << q;
        txt_bag_fini(&b);
      }
      vec_freetemp(D);
    } else {
      VID O = vec_gettemp(conn);
      const int32_t r = txt_search(D, offsets ? O : nullptr, dict, named ? names : nullptr, VXV, &crit);
      EXPECT_TRUE(r >= QERR_NOSTEM && r <= 0) << r << " for " << q;
      vec_freetemp(O);
      vec_freetemp(D);
    }
    vec_freetemp(guard);
  }
  return bags;
}

// The index read back before and after (the fixture's Obj) holds the same.
template <typename Obj>
void expect_same_index(const Obj& before, const Obj& after) {
  EXPECT_EQ(after.WSV, before.WSV);
  EXPECT_EQ(after.WUS, before.WUS);
  EXPECT_EQ(after.PIV, before.PIV);
  EXPECT_EQ(after.DPV, before.DPV);
  EXPECT_EQ(after.DSV, before.DSV);
  EXPECT_EQ(after.DNV, before.DNV);
}

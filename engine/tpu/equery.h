// The full-text query language: the token reader, the checking pass with
// its error codes, and the tree that evaluation walks.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/tpu/eops.h"

// Token codes.
enum : uint32_t {
  QT_END = 0,
  QT_DOCRES = 26,
  QT_POSRES = 27,
  QT_OPEN = 28,
  QT_CLOSE = 29,
  QT_NUMBER = 30,
  QT_QUOTED = 31,
  QT_SEARCH = 32,
  QT_PHONIC = 33,
  QT_FUZZY = 34,
  QT_CONCEPT = 43,
  QT_STEM = 44,
  QT_NOTNEAR = 45,
  QT_NEAR = 46,
  QT_BEFORE = 47,
  QT_AFTER = 48,
  QT_AND = 49,
  QT_OR = 50,
  QT_NOT = 51,
  QT_BETWEEN = 52,
};

// Error codes of a query.
enum : int32_t {
  QERR_SYNTAX = -1,     // unknown character or keyword, bad distance, forbidden succession
  QERR_STRUCTURE = -2,  // parentheses, quotes, numbers, operands
  QERR_STACK = -3,      // more than 49 stack entries, or more than 49 proximity operators
  QERR_NOSTEM = -4,     // stem on an index without stemming
};

// The stack of the evaluation has this many entries.
constexpr uint32_t QRY_STACK = 50;
// A query holds at most this many proximity operators. They take no stack
// entry, but each one nests its chain one level deeper in the tree, whose
// building and evaluation recurse: with the stack this bounds the depth.
constexpr uint32_t QRY_MAXPROX = 49;

// One node of a parsed query. Search nodes (QT_SEARCH .. QT_STEM) hold the
// quoted text at pos/len (escapes still in place) and, for fuzzy, the
// distance in arg; QT_BETWEEN holds its two numbers at pos/len and
// pos2/len2 (signs already reduced); infix nodes have l and r, QT_NOT has
// l (arg 1 when parenthesized: "not (not a)" is no double not); the
// proximity operators hold their distance in arg. docf: the node's
// result is a document result (not, and, or, or a group of those).
struct QNODE {
  uint32_t tok;
  uint32_t arg;
  uint64_t pos, len, pos2, len2;
  int32_t l, r;
  uint32_t docf;
};

struct QTREE {
  std::vector<QNODE> nodes;
  int32_t root = -1;
};

// Checks the query text and builds its tree; answers 0 or an error code.
// parse_word is the document type's word routine (numbers must be one
// numeric word of it); stemf whether the index stems.
int32_t qry_parse(QTREE* tree, const uint8_t* crit, uint64_t len, PCPW parse_word, uint32_t stemf);

// Catalog query texts the DDL adds must be statements the real parser takes
// (the catalog creation compiles every one). Tests only.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>

#include "server/jastrel/api/api.h"
#include "server/jastrel/cat/cat.h"
#include "server/jastrel/prs/parsecb.h"
#include "server/jastrel/util/chunk.h"

// run: the fixture's run (a bridge_test::Raised of a callable).
template <class Run>
void expectQueryTextsParse(envblock* env, Run&& run, std::initializer_list<int64_t> ids) {
  for (int64_t id : ids) {
    const CatQuery* q = nullptr;
    for (int64_t i = 0; i < CatQueriesCount; i++)
      if (CatQueries[i].QueryId == id) q = &CatQueries[i];
    ASSERT_NE(q, nullptr) << id;
    CHUNK chunks = nullptr;
    parsecb pcb{};
    const auto r = run([&] { EXPECT_GT(ParseSQL(env, q->pcQuery, &chunks, &pcb), 0) << q->pcQuery; });
    EXPECT_FALSE(r.raised) << q->pcQuery << ": " << r.text;
    if (chunks) memDestroyChunkSource(env, chunks);
  }
}

// SET DATABASE through the request entry's statement row (2504; no grammar
// rule builds the statement, so its record is made by hand) over the real
// open and close: the current database in any case, a name too long, a
// database that does not exist; the session stays on its database.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "server/jastrel/api/apiint.h"
#include "server/jastrel/cat/testing/realcat.h"
#include "server/jastrel/ddl/routine/prschunk.h"
#include "server/jastrel/prs/parser.h"
#include "server/jastrel/util/chunk.h"
#include "server/jastrel/util/except.h"

namespace {

class SetDatabaseReal : public RealCatalogTest {
 protected:
  // The row's handler on a statement record naming db: "" when it returns,
  // else the raised code and text.
  static std::string setDatabase(envblock* env, const std::string& db) {
    std::vector<int64_t> words(3 + 16, 0);
    words[0] = 2504;
    words[1] = 3 * sizeof(int64_t);
    memcpy(reinterpret_cast<char*>(words.data()) + words[1], db.c_str(), db.size() + 1);
    std::vector<char> chunk(words.size() * sizeof(int64_t) + sizeof(prsChunkHdr));
    memcpy(chunk.data(), words.data(), words.size() * sizeof(int64_t));
    const prsChunkHdr hdr{0, 0};  // base and root at the chunk's first byte
    memcpy(chunk.data() + words.size() * sizeof(int64_t), &hdr, sizeof hdr);
    CHUNK src = memCreateChunkSource(env, nullptr, nullptr, 1);
    memWriteChunk(env, src, chunk.data(), static_cast<int64_t>(chunk.size()));
    memEndWritingChunks(env, src);
    memBeginReadingChunks(env, src);
    const apiStmtRow* row = apiStmtRowOf(2504);
    EXPECT_NE(row, nullptr);
    EXPECT_EQ(row->code, 10024);
    const apiStmt s{2504, src, nullptr, nullptr, nullptr};
    std::string out;
    excStatus_t st;
    excTry(
        env->exceptions, st, [&] { row->handler(env, s); },
        [&](excStatus_t& f) {
          auto* e = reinterpret_cast<struct excERROR*>(f.peType);
          out = std::to_string(e->error) + " " + e->head.acMessage;
          f.peType = nullptr;
        },
        excNoFinally);
    memEndReadingChunks(env, src);
    memDestroyChunkSource(env, src);
    return out;
  }
};

TEST_F(SetDatabaseReal, TheSessionStaysOnItsDatabaseUnlessAnotherOpens) {
  ASSERT_EQ(loginAs("DBA", ""), "");
  struct Case {
    std::string name;
    const char* raised;
    int64_t allNewEngine;
  };
  const Case cases[] = {
      {"corvane", "", 1},
      {"CorVane", "", 1},
      {std::string(37, 'd'), "-279 Database name too long", 0},
      {"nosuch", "-1 Failed to Open database", 0},  // the open's own failure
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run([&](envblock* env) {
                x_bAllNewEngine = 0;
                const int64_t db = env->curdb, user = env->xactive->userID, opens = env->xactive->timesopen;
                EXPECT_EQ(setDatabase(env, c.name), c.raised);
                EXPECT_EQ(x_bAllNewEngine, c.allNewEngine);
                EXPECT_EQ(env->curdb, db);
                EXPECT_EQ(env->xactive->userID, user);
                EXPECT_EQ(env->xactive->timesopen, opens);
              }),
              "");
    // The session goes on with its statements.
    EXPECT_EQ(textRows("SELECT COUNT(*) FROM system.schemas"), (std::vector<std::string>{"3"}));
  }
  x_bAllNewEngine = 0;
}

}  // namespace

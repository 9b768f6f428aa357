// Binary values end to end through the request entry: client values of the
// large-object type (23) and X'..' literals into BLOB columns and into a
// column over a fixed-length BLOB domain, by INSERT and UPDATE, read back
// byte for byte.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "server/jastrel/api/testing/realdb.h"

namespace {

using namespace api_test;

// A large object as a client in the same process sends it: its length and
// the address of its bytes.
std::string lob(const std::string& bytes) { return raw(static_cast<int64_t>(bytes.size())) + raw(bytes.data()); }

std::string hex(const std::string& s) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

class BinaryValues : public DbaDb {
 protected:
  // The rows of a query, each column's bytes in hex (or NULL), joined by
  // "|": large objects are read as varying text, so that their exact
  // length comes back (a network client's length is 16 bits); fixed-length
  // values as text of their length.
  static Rows hexRows(Session& s, const std::string& sql, bool network = false) {
    const int64_t qd = s.command(sql);
    if (qd < 0) return {"error " + std::to_string(qd) + " " + s.diag()};
    Area cols(8);
    EXPECT_GE(s.onQuery(27, qd, cols.d()), 0) << sql;
    const int n = cols.d()->sqld;
    Area row(n);
    std::vector<std::string> bufs(static_cast<size_t>(n), std::string(600, '\0'));
    for (int i = 0; i < n; i++) {
      const int16_t t = cols.var(i)->sqltype;
      sqlvar* v = row.var(i);
      v->sqltype = t == 23 ? 9 : t;
      v->sqllen = t == 6 ? cols.var(i)->sqllen : t == 2 ? 8 : 500;
      v->sqldata = bufs[static_cast<size_t>(i)].data();
      v->sqlind = &row.ind[static_cast<size_t>(i)];
    }
    Rows out;
    for (;;) {
      const int64_t rc = s.onQuery(4, qd, row.d());
      if (rc == 100) break;
      if (rc < 0) {
        out.push_back("fetch error " + std::to_string(rc) + " " + s.diag());
        break;
      }
      std::string line;
      for (int i = 0; i < n; i++) {
        const sqlvar* v = row.var(i);
        const char* p = v->sqldata;
        std::string cell;
        if (row.ind[static_cast<size_t>(i)] < 0) {
          cell = "NULL";
        } else if (v->sqltype == 2) {
          int64_t k;
          memcpy(&k, p, 8);
          cell = std::to_string(k);
        } else if (v->sqltype == 9) {
          int32_t len = 0;
          int16_t narrow = 0;
          if (network) memcpy(&narrow, p, 2), len = narrow;
          else memcpy(&len, p, 4);
          cell = "x" + hex(std::string(p + (network ? 2 : 4), static_cast<size_t>(len)));
        } else {
          cell = "x" + hex(std::string(p, static_cast<size_t>(v->sqllen)));
        }
        line += (i ? "|" : "") + cell;
      }
      out.push_back(line);
    }
    EXPECT_GE(s.onQuery(1, qd), 0) << sql;
    return out;
  }
};

// Parameters of type 23 into the catalog's own blob table and into a user
// table's BLOB column: every length, NULL, bytes with zeros, from an
// in-process and a network session; then UPDATE SET col = ?.
TEST_F(BinaryValues, ParametersRoundTrip) {
  const std::string zeros("ab\0\0cd\0", 7);
  const std::string big(400, '\x5a');
  const struct {
    int64_t k;
    std::string bytes;
    bool null;
  } cases[] = {{1, "", false}, {2, "\x01", false}, {3, zeros, false}, {4, big, false}, {5, "", true}};
  for (bool network : {false, true}) {
    SCOPED_TRACE(network ? "network" : "in process");
    Session s(dba_, network);
    const int64_t id0 = network ? 7100 : 7000;
    const int64_t cat = s.prepare("INSERT INTO system.blobs VALUES (?, ?, ?)");
    ASSERT_GE(cat, 0) << s.diag();
    ASSERT_GE(s.command(network ? "CREATE TABLE bn (k INTEGER, b BLOB)" : "CREATE TABLE bp (k INTEGER, b BLOB)"), 0)
        << s.diag();
    const std::string table = network ? "bn" : "bp";
    const int64_t ins = s.prepare("INSERT INTO " + table + " VALUES (?, ?)");
    ASSERT_GE(ins, 0) << s.diag();
    Rows want, wantCat;
    for (const auto& c : cases) {
      // A network client's bytes reach the entry in this form too: the
      // connection manager makes it.
      const std::string v = lob(c.bytes);
      const Param p{23, v, c.null, 16};
      EXPECT_EQ(s.execute(cat, {{2, raw<int32_t>(static_cast<int32_t>(id0 + c.k))},
                                {2, raw<int32_t>(static_cast<int32_t>(c.bytes.size()))}, p}),
                10007)
          << c.k << ": " << s.diag();
      EXPECT_EQ(s.execute(ins, {{2, raw<int32_t>(static_cast<int32_t>(c.k))}, p}), 10007) << c.k << ": " << s.diag();
      const std::string cell = c.null ? "NULL" : "x" + hex(c.bytes);
      wantCat.push_back(std::to_string(id0 + c.k) + "|" + cell);
      want.push_back(std::to_string(c.k) + "|" + cell);
    }
    EXPECT_EQ(hexRows(s, "SELECT BlobId, BlobData FROM system.blobs WHERE BlobId > " + std::to_string(id0) +
                             " AND BlobId < " + std::to_string(id0 + 100) + " ORDER BY BlobId", network),
              wantCat);
    EXPECT_EQ(hexRows(s, "SELECT k, b FROM " + table + " ORDER BY k", network), want);

    // Each row gets the next case's value.
    const int64_t upd = s.prepare("UPDATE " + table + " SET b = ? WHERE k = ?");
    ASSERT_GE(upd, 0) << s.diag();
    want.clear();
    const size_t n = std::size(cases);
    for (size_t i = 0; i < n; i++) {
      const auto& next = cases[(i + 1) % n];
      const std::string v = lob(next.bytes);
      const Param p{23, v, next.null, 16};
      EXPECT_EQ(s.execute(upd, {p, {2, raw<int32_t>(static_cast<int32_t>(cases[i].k))}}), 10002)
          << cases[i].k << ": " << s.diag();
      want.push_back(std::to_string(cases[i].k) + "|" + (next.null ? "NULL" : "x" + hex(next.bytes)));
    }
    EXPECT_EQ(hexRows(s, "SELECT k, b FROM " + table + " ORDER BY k", network), want);
  }
  // A marker the client types as a large object at the prepare is a typed
  // BLOB value, which analysis refuses with its message.
  Session s(dba_);
  Area d(2);
  d.d()->sqld = 2;
  d.var(0)->sqltype = 2;
  d.var(0)->sqllen = 4;
  d.var(1)->sqltype = 23;
  d.var(1)->sqllen = 16;
  EXPECT_EQ(s.prepare("INSERT INTO bp VALUES (?, ?)", 52, d.d()), -11);
  EXPECT_NE(s.diag().find("A BLOB column cannot be assigned"), std::string::npos) << s.diag();
}

// Literals into BLOB columns, by INSERT and by UPDATE: hex and character
// literals, empty, with zero bytes, NULL.
TEST_F(BinaryValues, LiteralsRoundTrip) {
  Session s(dba_);
  ASSERT_GE(s.command("CREATE TABLE bl (k INTEGER, b BLOB, c BLOB)"), 0) << s.diag();
  const struct {
    const char* values;
    const char* row;
  } cases[] = {
      {"1, X'414243', X'01'", "1|x414243|x01"},
      {"2, X'00FF0041', X'00'", "2|x00FF0041|x00"},
      {"3, 'xyz', 'a b '", "3|x78797A|x61206220"},
      {"4, '', NULL", "4|x|NULL"},
      {"5, NULL, ''", "5|NULL|x"},
  };
  Rows want;
  for (const auto& c : cases) {
    EXPECT_GE(s.command(std::string("INSERT INTO bl VALUES (") + c.values + ")"), 0) << c.values << ": " << s.diag();
    want.push_back(c.row);
  }
  EXPECT_EQ(hexRows(s, "SELECT k, b, c FROM bl ORDER BY k"), want);
  EXPECT_GE(s.command("UPDATE bl SET b = X'CAFE00', c = 'q' WHERE k = 1"), 0) << s.diag();
  EXPECT_GE(s.command("UPDATE bl SET b = NULL, c = '' WHERE k = 2"), 0) << s.diag();
  EXPECT_EQ(hexRows(s, "SELECT k, b, c FROM bl WHERE k < 3 ORDER BY k"), (Rows{"1|xCAFE00|x71", "2|NULL|x"}));
  // A BLOB is compared with nothing: a clear refusal, not a wrong row.
  for (const char* q : {"SELECT k FROM bl WHERE b = X'78797A'", "SELECT k FROM bl WHERE b = 'xyz'"}) {
    EXPECT_EQ(s.command(q), -11) << q;
    EXPECT_NE(s.diag().find("blob datatype cannot be compared"), std::string::npos) << q;
  }
}

}  // namespace

// The catalog every analysis test runs against: schemas, tables of every
// dictionary type letter, typed columns and a second database, registered in
// the dictionary fake; and the semantic phase's set-up of one statement (the
// parse tree read from its chunk, a semantic memory object sized from the
// largest chunk) around the phase's fixed steps. Kept in one place so that the same
// tests can later run against the real dictionary.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "server/jastrel/dd/testing/ddfake.h"
#include "server/jastrel/dd/testing/ddfakecat.h"
#include "server/jastrel/ddl/coldefault.h"
#include "server/jastrel/prs/tests/parse_fixture.h"
#include "server/jastrel/sem/tree/semcompact.h"
#include "server/jastrel/sem/tree/semdump.h"
#include "server/jastrel/sem/analysis/semexprint.h"
#include "server/jastrel/sem/tree/semfrom.h"
#include "server/jastrel/sem/tree/semswizzle.h"
#include "server/jastrel/sem/analysis/semview.h"
#include "server/jastrel/sem/analysis/seman.h"
#include "server/jastrel/sem/tests/trace_on.h"
#include "server/jastrel/util/testing/standin.h"
#include "server/jastrel/util/xtrace.h"
#include "common/protocol/engrequest.h"

// Table numbers of the catalog.
namespace cat {
constexpr int64_t ORDERS = 10, CUSTOMERS = 11, HR_ORDERS = 12, SYSTAB = 13, REMOTE = 14, SNAP = 15, VIEW_RO = 16,
                  VIEW_UP = 17, GAPPY = 18, WIDE = 19, HISTORY = 20, ONECOL = 21, EMPTY = 22, EVENTS = 23;
constexpr int64_t WIDE_COLUMNS = 32;
constexpr int64_t AMOUNTS = 301;  // a domain
}  // namespace cat

// What one statement's analysis left.
struct Analysis {
  XLONG* query = nullptr;  // the analysed block, null when refused
  int64_t raised = 0;
  std::string message;
  std::string sqlstate;  // of the condition added, "" when none
  int64_t objtype = 0;
  std::string objname;
  std::string text;
  int64_t pinsLeft = 0;
  bool sysmanKept = true;  // the request's sysman as before the analysis
};

class QueryCatalog : public Grammar {
 protected:
  void SetUp() override {
    standinTables();
    Grammar::SetUp();
    traceDumpsToStandardOutput();
    ddFakeInit(&env_);
    x_dbdesc[0] = dbdesc{};
    x_dbdesc[0].LocId = 0;
    std::snprintf(x_dbdesc[0].acLocationName, sizeof x_dbdesc[0].acLocationName, "MAINDB");
    env_.curdb = 0;
    std::snprintf(user_.achCurrentSqlid, sizeof user_.achCurrentSqlid, "SALES");
    user_.supper = 0;
    env_.sysman = 0;
    env_.secuoff = 1;
    ddFakeCatReset();
    registerCatalog();
  }
  void TearDown() override {
    ddFakeReset(&env_);
    ddFakeCatReset();
    standinBlobReset();
    x_dbdesc[0] = dbdesc{};
    XTraceReset();
    Grammar::TearDown();
  }

  // Location ids are 0 for every database today; the second database has a
  // name of its own and tables numbered apart from the first one's.
  void registerCatalog() {
    ddFakeAddDatabase("MAINDB", 0, true);
    ddFakeAddDatabase("ARCHIVE", 0, false);
    ddFakeAddSchema(&env_, "SALES", 1, 1);
    ddFakeAddSchema(&env_, "HR", 2, 1);
    int64_t aid = 1000;
    auto col = [&](int64_t table, const char* name, WdbDataType type, int64_t flags = 0x3) {
      ddFakeAddTypedColumn(&env_, table, 0, name, type, 200 + (type >> 24), ++aid, flags);
    };
    ddFakeAddTable(&env_, "SALES", "ORDERS", 'B', cat::ORDERS, 0);
    col(cat::ORDERS, "ID", integerT, 0x2);
    col(cat::ORDERS, "CUSTOMER", characterT | 20);
    col(cat::ORDERS, "AMOUNT", semMakeDecimal(10, 2));
    col(cat::ORDERS, "NOTE", varcharT | 100);
    col(cat::ORDERS, "PHOTO", binaryT);
    col(cat::ORDERS, "TAG", binaryT | 10);
    ddFakeAddTable(&env_, "SALES", "CUSTOMERS", 'B', cat::CUSTOMERS, 0);
    col(cat::CUSTOMERS, "ID", integerT, 0x2);
    col(cat::CUSTOMERS, "NAME", varcharT | 40);
    col(cat::CUSTOMERS, "REGION", characterT | 2);
    ddFakeAddTable(&env_, "HR", "ORDERS", 'B', cat::HR_ORDERS, 0);
    col(cat::HR_ORDERS, "ID", smallintT, 0x2);
    col(cat::HR_ORDERS, "CLERK", characterT | 10);
    const struct {
      const char* name;
      char type;
      int64_t no;
    } kinds[] = {{"SYSTAB", 'S', cat::SYSTAB}, {"REMOTE", 'L', cat::REMOTE},   {"SNAP", 'N', cat::SNAP},
                 {"VIEWRO", 'R', cat::VIEW_RO}, {"VIEWUP", 'U', cat::VIEW_UP}};
    for (const auto& k : kinds) {
      ddFakeAddTable(&env_, "SALES", k.name, k.type, k.no, 0);
      col(k.no, "X", integerT);
    }
    ddFakeAddTable(&env_, "SALES", "GAPPY", 'B', cat::GAPPY, 0);
    col(cat::GAPPY, "A", integerT);
    col(cat::GAPPY, "B", integerT);
    col(cat::GAPPY, "C", integerT);
    ddFakeDropColumn(&env_, cat::GAPPY, 0, 1);
    ddFakeAddTable(&env_, "SALES", "WIDE", 'B', cat::WIDE, 0);
    for (int i = 1; i <= cat::WIDE_COLUMNS; ++i) col(cat::WIDE, ("C" + std::to_string(i)).c_str(), integerT);
    ddFakeAddTable(&env_, "SALES", "ONECOL", 'B', cat::ONECOL, 0);
    col(cat::ONECOL, "Z", integerT);
    ddFakeAddTable(&env_, "SALES", "EMPTY", 'B', cat::EMPTY, 0);  // a catalog without its columns
    ddFakeAddTableIn(&env_, "ARCHIVE", "SALES", "HISTORY", 'B', cat::HISTORY, 0);
    col(cat::HISTORY, "FYEAR", smallintT);
    col(cat::HISTORY, "TOTAL", semMakeDecimal(12, 2));
    // Temporal columns, and a NOT NULL column with a stored default.
    ddFakeAddTable(&env_, "SALES", "EVENTS", 'B', cat::EVENTS, 0);
    col(cat::EVENTS, "ON_DAY", dateT);
    col(cat::EVENTS, "AT_TIME", timeT);
    col(cat::EVENTS, "STAMP", timestampT);
    col(cat::EVENTS, "QTY", integerT, 0x2 | 0x4);
    // Domains of schema SALES (id 1), created by user 1; a FLOAT with a
    // scale becomes DECIMAL.
    const struct {
      const char* name;
      int64_t id;
      const char* type;
      int64_t len, scale;
    } domains[] = {{"AMOUNTS", cat::AMOUNTS, "DECIMAL", 10, 2}, {"NAMES", 302, "varchar", 40, 0},
                   {"_STRING_X", 303, "VARCHAR", 10, 0},        {"RATES", 304, "FLOAT", 8, 3},
                   {"PICS", 305, "BLOB", 0, 0},                 {"FLAGS", 306, "BOOLEAN", 1, 0}};
    // EVENTS.QTY's stored default: the literal 5.
    std::string blob(offsetof(ddlColDefault, acData), '\0');
    ddlColDefault def{};
    def.shTag = 1043;
    def.shDefLen = 1;
    std::memcpy(blob.data(), &def, blob.size());
    blob += "5";
    standinBlobPut(900, blob);
    ddFakeCatRow(2030, {cat::EVENTS, 4}, {900, static_cast<int64_t>(blob.size())});
    for (const auto& d : domains) {
      ddDomain* o = ddFakeAddDomain(&env_, "SALES", d.name, d.id);
      std::strncpy(o->acDataType, d.type, sizeof o->acDataType - 1);
      o->sLength = d.len;
      o->sScale = d.scale;
      o->lSchemaId = 1;
      o->lCreatorId = 1;
    }
  }

  // Parses and analyses one statement as the semantic phase sets it up.
  // projNames: the caller's projection names (each NUL-terminated, an empty
  // one last); profile: the projection profile, null-ended.
  Analysis analyse(const std::string& text, const sqlda* descriptor = nullptr, const char* projNames = nullptr,
                   ddColumn** profile = nullptr) {
    Analysis a;
    Outcome o = run(text);
    if (o.raised) {
      a.raised = o.raised;
      a.message = "parse: " + o.message;
      return a;
    }
    memBeginReadingChunks(&env_, pcb_.Chunkmgr);
    void* buffer = nullptr;
    prsChunkHdr* hdr = nullptr;
    EXPECT_EQ(prsReadChunk(&env_, pcb_.Chunkmgr, &buffer, &hdr), 1);
    parse_ = semTreeInfo{};
    parse_.pcBase = static_cast<char*>(buffer) - hdr->rpBase;
    parse_.ePtrType = semBasedPtr;
    parse_.pcRoot = parse_.pcBase + hdr->rpRoot;
    parse_.psnProjNames = const_cast<char*>(projNames);
    const int64_t largest = memGetMaxChunkSize(pcb_.Chunkmgr);
    sem_ = semTreeInfo{};
    sem_.Mob = mobSize_ ? mobInstantiate(&env_, mobSize_, mobSize_, x_CallHeap)
                        : mobInstantiate(&env_, (largest + 2000) * 8, largest * 2 + 4000, x_CallHeap);
    sem_.ePtrType = semRelativePtr;
    const int64_t sysman = env_.sysman;
    XLONG* q = nullptr;
    a = attempt([&] {
      // A profile is a caller's of one block (a union member, a target
      // list); a statement goes through the phase's fixed steps.
      if (profile)
        q = semPsmQuery(&env_, &parse_, profile, descriptor, nullptr, nullptr, &sem_);
      else
        q = semBuildIntermediateTree(&env_, &parse_, flags_, descriptor, &sem_, nullptr);
    });
    a.query = a.raised ? nullptr : q;
    a.sysmanKept = env_.sysman == sysman;
    return a;
  }

  // Runs fn in an exception frame: what it raised (0 nothing, -1 an error
  // of another kind than excError's), the condition it added, the pins left.
  Analysis attempt(const std::function<void()>& fn) {
    Analysis a;
    const int64_t before = user_.pstDiag->sNumber;
    excStatus_t st{};
    excTry(
        &stack_, st, fn,
        [&](excStatus_t& s) {
          a.raised = s.eType == excERROR ? reinterpret_cast<struct excERROR*>(s.peType)->error : -1;
          a.message = s.peType->acMessage;
          s.peType = nullptr;
        },
        excNoFinally);
    if (user_.pstDiag->sNumber != before) {
      a.sqlstate = standinLastCond().sqlstate;
      a.objtype = standinLastCond().objtype;
      a.objname = standinLastCondObjname();
      a.text = standinLastCond().text;
    }
    a.pinsLeft = ddFakePins();
    return a;
  }

  std::string dump(const XLONG* q) {
    testing::internal::CaptureStdout();
    ShowRootNode(&env_, reinterpret_cast<const char*>(q));
    return testing::internal::GetCapturedStdout();
  }

  // The statement's text, then the analysed block's dump or the refusal; with
  // bCompacted the compacted block's dump as well. Every accepted statement
  // is compacted.
  std::string golden(const std::string& text, bool bCompacted = false) {
    std::string s = "== " + text + "\n";
    Analysis a = analyse(text);
    EXPECT_EQ(a.pinsLeft, 0) << text;
    EXPECT_TRUE(a.sysmanKept) << text;
    if (!a.query) {
      char line[800];
      std::snprintf(line, sizeof line, "-- refused %lld %s kind %lld name \"%s\" text \"%s\" %s\n",
                    static_cast<long long>(a.raised), a.sqlstate.c_str(), static_cast<long long>(a.objtype),
                    a.objname.c_str(), a.text.c_str(), a.message.c_str());
      return s + line;
    }
    s += dump(a.query);
    semCompactTree(&env_, reinterpret_cast<char*>(a.query), sem_.Mob);
    if (bCompacted) s += "-- compacted\n" + dump(a.query);
    return s;
  }

  // The goldens of statements in order; each pair: the text, and whether the
  // compacted block is shown too.
  std::string goldens(std::initializer_list<std::pair<const char*, bool>> cases) {
    std::string all;
    for (const auto& [text, compacted] : cases) all += golden(text, compacted);
    return all;
  }

  static void checkGoldenFile(const char* family, const std::string& all) {
    const std::string path = std::string(SEM_GOLDEN_DIR) + "/" + family + ".txt";
    if (std::getenv("CORVANE_GOLDEN_UPDATE")) {
      std::ofstream(path, std::ios::binary) << all;
      return;
    }
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << path;
    std::stringstream want;
    want << in.rdbuf();
    EXPECT_EQ(all, want.str()) << family << ": CORVANE_GOLDEN_UPDATE=1 rewrites the file for review";
  }

  // Defines a view of schema SALES as CREATE VIEW stores it: the query
  // analysed as built (flag 4), its default lists when it has one table and
  // no aggregates, swizzled and copied flat, the blob (id + 5000) and its
  // 5820 row put into the stand-ins; the view's columns are its headings
  // and types. smallBlocks: the tree spread over many blocks of 512 bytes.
  // The stored bytes, empty when the query is refused.
  std::string storeView(const char* name, int64_t id, const std::string& query, char type = 'R',
                        bool smallBlocks = false) {
    const int64_t flags = flags_, secuoff = env_.secuoff;
    flags_ = 4;
    env_.secuoff = 1;
    mobSize_ = smallBlocks ? 512 : 0;
    Analysis a = analyse(query);
    flags_ = flags;
    env_.secuoff = secuoff;
    mobSize_ = 0;
    EXPECT_NE(a.query, nullptr) << query << ": " << a.message;
    if (!a.query) return "";
    XLONG* q = a.query;
    if (q[semQUERY_nAggs] == 0 && q[semQUERY_nTins] == 1 && q[semQUERY_rpFrom]) semViewDefaults(&env_, &sem_);
    EXPECT_EQ(mobVirtualAddr(&env_, sem_.Mob, q), 0) << "the root opens the stored form";
    struct Col {
      std::string name;
      int64_t type, domain;
    };
    std::vector<Col> cols;
    for (XLONG* p = semLinked(q, semQUERY_rpProj); p; p = semLinked(p, semPROJNODE_next)) {
      std::string h = reinterpret_cast<const char*>(semLinked(p, semPROJNODE_rpszHeading));
      if (const size_t dot = h.rfind('.'); dot != std::string::npos) h = h.substr(dot + 1);
      cols.push_back({h, p[semPROJNODE_type], p[semPROJNODE_domain]});
    }
    EXPECT_TRUE(!smallBlocks || mobFragments(sem_.Mob) > 1) << query;
    semSwizzleTree(&env_, reinterpret_cast<char*>(q), sem_.Mob);
    std::string bytes(static_cast<size_t>(mobVirtualSize(sem_.Mob)), '\0');
    mobCopy(&env_, sem_.Mob, bytes.data());
    ddFakeAddTable(&env_, "SALES", name, type, id, 0);
    int64_t aid = 7000 + id * 100;
    for (const Col& c : cols) ddFakeAddTypedColumn(&env_, id, 0, c.name.c_str(), c.type, c.domain, ++aid, 0x3);
    standinBlobPut(id + 5000, bytes);
    ddFakeCatRow(5820, {id}, {id + 5000, static_cast<int64_t>(bytes.size())});
    return bytes;
  }

  // The views the expansion goldens read: merged ones (VORD, VOJ with an
  // outer join inside, VJOIN over two tables) and one of each kind kept nested.
  void storeCatalogViews() {
    storeView("VORD", 40, "select id, customer, amount * 2 as dbl, note from orders where amount > 10");
    storeView("VGRP", 41, "select customer, count(*) as n from orders group by customer");
    storeView("VDIST", 42, "select distinct customer from orders");
    storeView("VFETCH", 43, "select id from orders fetch first 5 only");
    storeView("VUNION", 44, "select id from orders union select id from customers");
    storeView("VAGG", 45, "select count(*) as n from orders");
    storeView("VCONST", 46, "select id, 7 as k from orders");
    storeView("VOJ", 48, "select o.id, c.name from orders o left join customers c on o.id = c.id");
    storeView("VJOIN", 49, "select o.id, c.name from orders o, customers c where o.id = c.id");
  }

  semTreeInfo parse_{};
  semTreeInfo sem_{};
  int64_t mobSize_ = 0;  // 0: sized as the phase sizes it
  // The phase's flags: host variables allowed, the partition check skipped,
  // no rewriting.
  int64_t flags_ = 2;
};

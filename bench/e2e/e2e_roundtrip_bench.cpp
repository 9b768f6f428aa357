// A one-row SELECT as a user's program sends it to corvaned over the
// loopback through the client library (command, describe, fetch, end, the
// value turned into text), one after another; beside it the loopback's own
// floor (a one-byte TCP ping-pong between two threads) and DuckDB's same
// SELECT in process. Target: at most 100 us a SELECT.
//
// BM_PreparedOneRowSelectOverLoopback: the same SELECT prepared once and
// described, then each time executed and its row fetched (two requests, as
// a driver's prepared statement runs it). Target: at most 80 us.
//
// BM_CommitsOverLoopback/clients: each client its own login and table, one
// single-row INSERT and COMMIT after another for 3 s; commits a second in
// all and the median time of an INSERT with its COMMIT, on 1, 2, 4 and 8
// clients, and the bytes the server had written to storage a commit; then
// the bound: one checkpoint's bytes (one client's commit's) written and
// flushed in its two flushes on the same disk (bench/checkpoint_replay.h),
// and from it the least median a commit can have. BM_SqliteCommits the same
// on SQLite. Targets: 8 clients at least 4x one,
// median under 10 ms.
//
// BM_InsertsInOneTransactionOverLoopback: kInserts single-row INSERTs as
// statement texts, one after another in one transaction, then COMMIT;
// rows a second. Beside it SQLite (a file on the same disk, WAL,
// synchronous=FULL) and DuckDB (in process) running the same texts in one
// transaction. Target: at least 100,000 rows a second. Each INSERT is one
// request and its answer: the ping-pong above is its floor.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/checkpoint_replay.h"
#include "bench/duckdb_anchor.h"
#include "client/library/engapi.h"
#include "server/comm/tests/e2e/e2e_client.h"
#include "server/comm/tests/e2e/e2e_server.h"

namespace {

constexpr int kSelects = 2000;
constexpr int kInserts = 10000;

double seconds(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

e2e::Server* gServer = nullptr;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "e2e_roundtrip_bench: %s\n", what.c_str());
  if (gServer != nullptr) gServer->stop(SIGKILL, 10);
  std::abort();
}

// A server with table one(k, v) holding (1, 42), committed; body runs on
// the DBA's session, which is then rolled back and logged out.
template <typename Body>
void onOneRowTable(Body body) {
  e2e::ServerFolder folder;
  setenv("CORVANE", folder.corvaneVariable().c_str(), 1);
  e2e::Server server(folder);
  gServer = &server;
  std::string why;
  if (!server.start(&why)) fail("start: " + why);
  {
    e2e::Session s;
    if (s.login("DBA", "", &why) != 0) fail("login: " + why);
    for (const char* sql : {"CREATE TABLE one (k INTEGER NOT NULL, v INTEGER)", "INSERT INTO one VALUES (1, 42)"})
      if (e2e::Result r = s.run(sql); r.rc < 0) fail(std::string(sql) + ": " + r.error);
    if (s.commit(&why) < 0) fail("commit: " + why);
    body(s);
    s.rollback();
    s.logout();
  }
  gServer = nullptr;
  server.stop(SIGTERM, 30);
}

void BM_OneRowSelectOverLoopback(benchmark::State& st) {
  onOneRowTable([&](e2e::Session& s) {
    for (auto _ : st) {
      const auto t0 = Clock::now();
      for (int i = 0; i < kSelects; i++) {
        e2e::Result r = s.run("SELECT v FROM one WHERE k = 1");
        if (r.rc < 0 || r.data.size() != 1 || r.data[0][0] != "42") fail("select: " + r.error);
      }
      st.counters["us/select"] = seconds(t0) / kSelects * 1e6;
    }
  });
}
BENCHMARK(BM_OneRowSelectOverLoopback)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_PreparedOneRowSelectOverLoopback(benchmark::State& st) {
  onOneRowTable([&](e2e::Session& s) {
    const auto call = [&] {
      engapica ca{};
      ca.Receipt = s.receipt();
      return ca;
    };
    engapica pa = call();
    const int32_t q = EngApiPrepare(&pa, "SELECT v FROM one WHERE k = 1");
    if (q <= 0) fail(std::string("prepare: ") + pa.szError);
    std::vector<uint64_t> store((SQLDASIZE(1) + 7) / 8, 0);
    sqlda* area = reinterpret_cast<sqlda*>(store.data());
    area->sqln = 1;
    engapica da = call();
    if (EngApiDescribeColumns(&da, static_cast<uint32_t>(q), area) < 0 || area->sqld != 1)
      fail(std::string("describe: ") + da.szError);
    int32_t value[4] = {};
    int32_t ind = 0;
    area->sqlvar[0].sqldata = value;
    area->sqlvar[0].sqlind = &ind;
    for (auto _ : st) {
      const auto t0 = Clock::now();
      for (int i = 0; i < kSelects; i++) {
        value[0] = 0;
        engapica ea = call();
        if (EngApiExecute(&ea, static_cast<uint32_t>(q), nullptr) < 0) fail(std::string("execute: ") + ea.szError);
        engapica fa = call();
        const int32_t f = EngApiFetch(&fa, static_cast<uint32_t>(q), area, 4, 1, 1);
        if (f < 0 || area->sqlrows != 1 || value[0] != 42) fail(std::string("fetch: ") + fa.szError);
      }
      st.counters["us/select"] = seconds(t0) / kSelects * 1e6;
    }
    engapica qa = call();
    EngApiQend(&qa, static_cast<uint32_t>(q));
  });
}
BENCHMARK(BM_PreparedOneRowSelectOverLoopback)->Iterations(1)->Unit(benchmark::kMillisecond);

// `clients` threads for 3 s, each on its own connection (`open(c)` returns
// the call that makes commit i): the commits per second and the median
// commit's time.
template <typename Open>
int64_t raceCommits(benchmark::State& st, int clients, Open open) {
  std::atomic<bool> stop{false};
  std::atomic<int64_t> total{0};
  std::mutex m;
  std::vector<double> lat;
  std::vector<std::thread> ts;
  const auto t0 = Clock::now();
  for (int c = 0; c < clients; c++)
    ts.emplace_back([&, c] {
      auto commit = open(c);
      std::vector<double> mine;
      for (int64_t i = 0; !stop; i++) {
        const auto b = Clock::now();
        commit(i);
        mine.push_back(seconds(b));
      }
      total += static_cast<int64_t>(mine.size());
      std::lock_guard<std::mutex> l(m);
      lat.insert(lat.end(), mine.begin(), mine.end());
    });
  std::this_thread::sleep_for(std::chrono::seconds(3));
  stop = true;
  for (auto& t : ts) t.join();
  const double s = seconds(t0);
  std::nth_element(lat.begin(), lat.begin() + static_cast<std::ptrdiff_t>(lat.size() / 2), lat.end());
  st.counters["commits/s"] = static_cast<double>(total) / s;
  st.counters["median ms"] = lat.empty() ? 0 : lat[lat.size() / 2] * 1e3;
  return total;
}

void BM_CommitsOverLoopback(benchmark::State& st) {
  const int clients = static_cast<int>(st.range(0));
  e2e::ServerFolder folder;
  setenv("CORVANE", folder.corvaneVariable().c_str(), 1);
  e2e::Server server(folder);
  gServer = &server;
  std::string why;
  if (!server.start(&why)) fail("start: " + why);
  {
    e2e::Session s;
    if (s.login("DBA", "", &why) != 0) fail("login: " + why);
    for (int c = 0; c < clients; c++)
      if (e2e::Result r = s.run("CREATE TABLE c" + std::to_string(c) + " (k INTEGER, v INTEGER)"); r.rc < 0)
        fail("create: " + r.error);
    if (s.commit(&why) < 0) fail("commit: " + why);
  }
  for (auto _ : st) {
    const int64_t bytes0 = checkpoint_replay::written_bytes(std::to_string(server.pid()));
    const int64_t commits = raceCommits(st, clients, [](int c) {
      auto s = std::make_shared<e2e::Session>();
      std::string w;
      if (s->login("DBA", "", &w) != 0) fail("login: " + w);
      return [s, c](int64_t i) {
        e2e::Result r = s->run("INSERT INTO c" + std::to_string(c) + " VALUES (" + std::to_string(i) + ", 1)");
        if (r.rc < 0) fail("insert: " + r.error);
        std::string why;
        if (s->commit(&why) < 0) fail("commit: " + why);
      };
    });
    // With one client each commit has a checkpoint of its own: its bytes are
    // a checkpoint's (in process a checkpoint writes as many at 8 connections).
    static double checkpointBytes = 0;
    const double perCommit = commits > 0 ? double(checkpoint_replay::written_bytes(std::to_string(server.pid())) - bytes0) / commits : 0;
    if (clients == 1 || checkpointBytes == 0) checkpointBytes = perCommit;
    st.counters["server MiB/commit"] = perCommit / (1 << 20);
    // The bound, right after, on the server's disk: such a checkpoint's bytes
    // written and flushed as it does, and the least median of a commit that
    // waits for the rest of the checkpoint writing and then its own.
    const double bound = checkpoint_replay::median_of(
        checkpoint_replay::replay_checkpoints(folder.path(), checkpoint_replay::records_of(checkpointBytes), 1.5));
    st.counters["bound checkpoint ms"] = bound * 1e3;
    st.counters["bound median ms"] = (clients > 1 ? 1.5 : 1.0) * bound * 1e3;
  }
  gServer = nullptr;
  server.stop(SIGTERM, 30);
}
BENCHMARK(BM_CommitsOverLoopback)
    ->ArgName("clients")
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The anchor of BM_CommitsOverLoopback: SQLite on as many connections in
// threads of this process, each its own table of one file on the same disk
// (WAL, synchronous=FULL), the same INSERT text then COMMIT, for 3 s.
void BM_SqliteCommits(benchmark::State& st) {
  const int clients = static_cast<int>(st.range(0));
  char dir[] = "/tmp/e2e_roundtrip_XXXXXX";
  if (mkdtemp(dir) == nullptr) fail("mkdtemp");
  const std::string path = std::string(dir) + "/commits.db";
  const auto exec = [](sqlite3* db, const std::string& sql) {
    char* err = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) fail("SQLite: " + std::string(err ? err : ""));
  };
  {
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) fail("sqlite3_open");
    exec(db, "PRAGMA journal_mode=WAL");
    for (int c = 0; c < clients; c++) exec(db, "CREATE TABLE c" + std::to_string(c) + " (k INTEGER, v INTEGER)");
    sqlite3_close(db);
  }
  for (auto _ : st)
    raceCommits(st, clients, [&](int c) {
      sqlite3* raw = nullptr;
      if (sqlite3_open(path.c_str(), &raw) != SQLITE_OK) fail("sqlite3_open");
      std::shared_ptr<sqlite3> db(raw, sqlite3_close);
      sqlite3_busy_timeout(raw, 10000);
      exec(raw, "PRAGMA synchronous=FULL");
      return [db, c, exec](int64_t i) {
        exec(db.get(), "BEGIN IMMEDIATE");
        exec(db.get(), "INSERT INTO c" + std::to_string(c) + " VALUES (" + std::to_string(i) + ", 1)");
        exec(db.get(), "COMMIT");
      };
    });
  for (const char* f : {"", "-wal", "-shm"}) std::remove((path + f).c_str());
  rmdir(dir);
}
BENCHMARK(BM_SqliteCommits)
    ->ArgName("clients")
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

std::string insertText(int i) { return "INSERT INTO ins VALUES (" + std::to_string(i) + ", " + std::to_string(i) + ")"; }

void BM_InsertsInOneTransactionOverLoopback(benchmark::State& st) {
  e2e::ServerFolder folder;
  setenv("CORVANE", folder.corvaneVariable().c_str(), 1);
  e2e::Server server(folder);
  gServer = &server;
  std::string why;
  if (!server.start(&why)) fail("start: " + why);
  {
    e2e::Session s;
    if (s.login("DBA", "", &why) != 0) fail("login: " + why);
    if (e2e::Result r = s.run("CREATE TABLE ins (k INTEGER, v INTEGER)"); r.rc < 0) fail("create: " + r.error);
    if (s.commit(&why) < 0) fail("commit: " + why);
    for (auto _ : st) {
      const auto t0 = Clock::now();
      for (int i = 0; i < kInserts; i++)
        if (e2e::Result r = s.run(insertText(i)); r.rc < 0) fail("insert: " + r.error);
      if (s.commit(&why) < 0) fail("commit: " + why);
      const double secs = seconds(t0);
      st.counters["rows/s"] = kInserts / secs;
      st.counters["us/row"] = secs / kInserts * 1e6;
    }
    s.logout();
  }
  gServer = nullptr;
  server.stop(SIGTERM, 30);
}
BENCHMARK(BM_InsertsInOneTransactionOverLoopback)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SqliteInsertsInOneTransaction(benchmark::State& st) {
  char dir[] = "/tmp/e2e_roundtrip_XXXXXX";
  if (mkdtemp(dir) == nullptr) fail("mkdtemp");
  const std::string path = std::string(dir) + "/ins.db";
  sqlite3* db = nullptr;
  auto exec = [&](const std::string& sql) {
    char* err = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) fail("SQLite: " + std::string(err ? err : ""));
  };
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) fail("sqlite3_open");
  exec("PRAGMA journal_mode=WAL");
  exec("PRAGMA synchronous=FULL");
  exec("CREATE TABLE ins (k INTEGER, v INTEGER)");
  for (auto _ : st) {
    const auto t0 = Clock::now();
    exec("BEGIN");
    for (int i = 0; i < kInserts; i++) exec(insertText(i));
    exec("COMMIT");
    const double secs = seconds(t0);
    st.counters["rows/s"] = kInserts / secs;
    st.counters["us/row"] = secs / kInserts * 1e6;
  }
  sqlite3_close(db);
  for (const char* f : {"", "-wal", "-shm"}) std::remove((path + f).c_str());
  rmdir(dir);
}
BENCHMARK(BM_SqliteInsertsInOneTransaction)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DuckDbInsertsInOneTransaction(benchmark::State& st) {
  const std::unique_ptr<duckanchor::DuckDb> d = duckanchor::duckOpen();
  if (d == nullptr) return st.SkipWithError(("DuckDB absent: " + duckanchor::duckWhy()).c_str());
  std::string err;
  if (!d->exec("CREATE TABLE ins (k INTEGER, v INTEGER)", &err)) fail("DuckDB: " + err);
  for (auto _ : st) {
    const auto t0 = Clock::now();
    if (!d->exec("BEGIN TRANSACTION", &err)) fail("DuckDB: " + err);
    for (int i = 0; i < kInserts; i++)
      if (!d->exec(insertText(i), &err)) fail("DuckDB insert: " + err);
    if (!d->exec("COMMIT", &err)) fail("DuckDB: " + err);
    const double secs = seconds(t0);
    st.counters["rows/s"] = kInserts / secs;
    st.counters["us/row"] = secs / kInserts * 1e6;
  }
}
BENCHMARK(BM_DuckDbInsertsInOneTransaction)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor of one request and its answer over the loopback: one byte each
// way between two threads over TCP (no delay), kSelects times.
void BM_LoopbackPingPong(benchmark::State& st) {
  const int ls = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (ls < 0 || bind(ls, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(ls, 1) != 0 ||
      getsockname(ls, reinterpret_cast<sockaddr*>(&a), &len) != 0)
    fail("listen");
  std::thread echo([ls] {
    const int c = accept(ls, nullptr, nullptr);
    const int one = 1;
    setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    char b;
    while (read(c, &b, 1) == 1 && write(c, &b, 1) == 1) {
    }
    close(c);
  });
  const int c = socket(AF_INET, SOCK_STREAM, 0);
  const int one = 1;
  setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  if (connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) fail("connect");
  for (auto _ : st) {
    const auto t0 = Clock::now();
    char b = 'x';
    for (int i = 0; i < kSelects; i++)
      if (write(c, &b, 1) != 1 || read(c, &b, 1) != 1) fail("ping");
    st.counters["us/round trip"] = seconds(t0) / kSelects * 1e6;
  }
  close(c);
  echo.join();
  close(ls);
}
BENCHMARK(BM_LoopbackPingPong)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_DuckDbOneRowSelect(benchmark::State& st) {
  const std::unique_ptr<duckanchor::DuckDb> d = duckanchor::duckOpen();
  if (d == nullptr) return st.SkipWithError(("DuckDB absent: " + duckanchor::duckWhy()).c_str());
  std::string err;
  if (!d->exec("CREATE TABLE one (k INTEGER NOT NULL, v INTEGER)", &err) || !d->exec("INSERT INTO one VALUES (1, 42)", &err))
    fail("DuckDB: " + err);
  for (auto _ : st) {
    const auto t0 = Clock::now();
    for (int i = 0; i < kSelects; i++) {
      duckanchor::Rows rows;
      if (!d->rows("SELECT v FROM one WHERE k = 1", &rows, &err) || rows.size() != 1) fail("DuckDB select: " + err);
    }
    st.counters["us/select"] = seconds(t0) / kSelects * 1e6;
  }
}
BENCHMARK(BM_DuckDbOneRowSelect)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

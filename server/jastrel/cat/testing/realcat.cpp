#include "server/jastrel/cat/testing/realcat.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "engine/tst/harness/harness.h"
#include "server/jastrel/api/api.h"
#include "server/jastrel/api/apistart.h"
#include "server/jastrel/api/testing/apidriver.h"
#include "server/jastrel/api/testing/realdb.h"
#include "server/jastrel/cat/cat.h"
#include "server/jastrel/dd/dd.h"
#include "server/jastrel/exec/expr/expconv.h"
#include "server/jastrel/exec/qep.h"
#include "server/jastrel/exec/qep/qepqd.h"
#include "server/jastrel/opt/opt.h"
#include "server/jastrel/util/diagmng.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"
#include "server/jastrel/session/misc/misc.h"
#include "server/jastrel/session/security/security.h"
#include "server/jastrel/util/xtrace.h"
#include "server/lib/wdbu/xdecimal.h"

namespace fs = std::filesystem;

namespace {

// The command the test's bodies run under: its handler is replaced while a
// body runs, so the request has the dispatch's whole frame around it.
constexpr int32_t kBodyCommand = 54;

// The folders of a test process: the support copy and the database the
// test works on. The made database is shared by every process of one test
// program: beside the program, with a stamp of the program it was made by,
// made by the first process that finds it missing or stale (under a lock).
struct Folders {
  TempDir root;
  std::string support = root.path() + "/support";
  std::string work = root.path() + "/data";
  std::string made;
  std::string stamp;  // the program's size and time
  bool ready = false;
  std::string failed;  // the creation's failure, for every later test
};
Folders& folders() {
  static Folders f;
  return f;
}

std::string programStamp(const std::string& exe) {
  struct stat st{};
  if (stat(exe.c_str(), &st) != 0) return "";
  return std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
         std::to_string(st.st_mtim.tv_nsec);
}

// Holds an exclusive lock on a file while it lives.
class FileLock {
 public:
  explicit FileLock(const std::string& path) : fd_(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {
    if (fd_ >= 0) flock(fd_, LOCK_EX);
  }
  ~FileLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  int fd_;
};

const std::function<void(envblock*)>* body = nullptr;
std::string bodyFailure;

int64_t runBody(envblock* env, int64_t, int64_t, QueryValues*) {
  excStatus_t st;
  excTry(
      env->exceptions, st, [&] { (*body)(env); },
      [&](excStatus_t& s) {
        if (s.peType->eType == excERROR || s.peType->eType == excSQL) {
          auto* e = reinterpret_cast<struct excERROR*>(s.peType);
          bodyFailure = std::to_string(e->error) + " " + e->head.acMessage;
        } else {
          bodyFailure = std::string("exception ") + s.peType->acMessage;
        }
        s.peType = nullptr;
      },
      excNoFinally);
  return 0;
}

// A value's text by the plan output's type.
std::string valueText(WdbDataType t, const values& v) {
  const WdbDataType cls = TypeType(t);
  char buf[64];
  if (t == smallintT) {
    int16_t x;
    memcpy(&x, v.data, 2);
    return std::to_string(x);
  }
  if (t == integerT || t == unsignedT) {
    int64_t x;
    memcpy(&x, v.data, 8);
    return std::to_string(x);
  }
  if (t == double_floatT || t == floatT) {
    double d = 0;
    if (t == floatT) {
      float f;
      memcpy(&f, v.data, 4);
      d = f;
    } else {
      memcpy(&d, v.data, 8);
    }
    snprintf(buf, sizeof buf, "%.6g", d);
    return buf;
  }
  if (cls == characterT || cls == varcharT || cls == binaryT || cls == varbinaryT)
    return std::string(v.data, static_cast<size_t>(v.length));
  if (cls == decimalT) {
    char text[XDEC_MAXPREC + 8] = {};
    // Fetch hands decimals over packed, as clients read them, with the
    // packed precision and scale in the length: a decimal of no precision
    // is packed with the width fetch chose.
    const int prec = static_cast<int>((v.length >> 8) & 0xFF), scale = static_cast<int>(v.length & 0xFF);
    if (xdectos(reinterpret_cast<const uint8_t*>(v.data), xdeclen(prec, scale), text) < 0) return "<decimal>";
    std::string out = text;
    out.erase(0, out.find_first_not_of(' '));
    out.erase(out.find_last_not_of(' ') + 1);
    if (out.find('.') != std::string::npos) {
      out.erase(out.find_last_not_of('0') + 1);
      if (out.back() == '.') out.pop_back();
    }
    if (out.rfind("-0", 0) == 0 && out.size() == 2) out = "0";
    return out;
  }
  if (cls == dateT || cls == timeT || cls == timestampT) {
    // The slot's fields: a date three 16-bit numbers; a time three bytes; a
    // timestamp a 16-bit year, six bytes from the month on and 32-bit
    // microseconds at byte 8.
    int16_t d[3];
    memcpy(d, v.data, sizeof d);
    const auto* b = reinterpret_cast<const uint8_t*>(v.data);
    if (cls == dateT) {
      snprintf(buf, sizeof buf, "%04d-%02d-%02d", d[0], d[1], d[2]);
    } else if (cls == timeT) {
      snprintf(buf, sizeof buf, "%02d:%02d:%02d", b[0], b[1], b[2]);
    } else {
      int32_t us;
      memcpy(&us, b + 8, sizeof us);
      const int n = snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", d[0], b[2], b[3], b[4], b[5], b[6]);
      if (us != 0) snprintf(buf + n, sizeof buf - static_cast<size_t>(n), ".%06d", us);
    }
    return buf;
  }
  return "<type " + std::to_string(t) + ">";
}

}  // namespace

int64_t RealSession::allocate() {
  Folders& f = folders();
  startinfo s{};
  s.wSize = sizeof s;
  s.maxusers = 4;
  s.maxdbs = 10;
  s.maxquery = 128;
  snprintf(s.tmppath, sizeof s.tmppath, "%s", f.work.c_str());
  snprintf(s.wdbpath, sizeof s.wdbpath, "%s/", f.work.c_str());
  strcpy(s.sconfig.servename, "CORV1");
  strcpy(s.sconfig.acDbName, "corvane");
  ApiRequest r(5);
  r.q.pvData1 = &s;
  r.q.iData1Size = sizeof s;
  return r.run();
}

std::string RealSession::login(const char* user, const char* password, bool internal) {
  std::string u = user, p = password;
  mpasswd pw{};
  pw.username = u.data();
  pw.password = p.data();
  pw.receipt = internal ? SecInternalReceipt() : 0;
  ApiRequest r(6);
  r.q.pvData1 = &pw;
  r.q.iData1Size = sizeof pw;
  const int64_t rc = r.run();
  receipt_ = r.q.lLong1;
  return rc >= 0 ? "" : std::to_string(rc) + " " + r.q.stApiCA.acHardError;
}

std::string RealSession::open(const char* schemaName) {
  std::string path = folders().work + "/", schema = schemaName;
  ApiRequest r(3, receipt_);
  r.q.pcString1 = path.data();
  r.q.pcString2 = schema.data();
  const int64_t rc = r.run();
  return rc >= 0 ? "" : std::to_string(rc) + " " + r.q.stApiCA.acHardError;
}

std::string RealSession::command(const std::string& sql) {
  std::string text = sql;
  ApiRequest r(23, receipt_);
  r.q.pcString1 = text.data();
  const int64_t rc = r.run();
  if (rc < 0) return std::to_string(rc) + " " + diagnostics();
  if (rc >= 0 && rc < x_startup.maxquery && (r.q.engine_notices & NOTICE_OPEN_QUERY)) {
    ApiRequest close(1, receipt_);
    close.q.iQueryId = close.q.iRealQueryId = static_cast<int32_t>(rc);
    close.run();
  }
  return "";
}

std::string RealSession::diagnostics() {
  ApiRequest r(18, receipt_);
  if (r.run() <= 0 || !r.q.pvData1) return "";
  const auto* d = static_cast<const diagHeader*>(r.q.pvData1);
  const diagCond* c = d->pstFirstCond;
  if (!c) return "";
  std::string out(c->acReturnedSqlstate, strnlen(c->acReturnedSqlstate, 6));
  if (c->pszMessageText) out += std::string(": ") + c->pszMessageText;
  return out;
}

std::string RealSession::commit() {
  ApiRequest r(8, receipt_);
  r.q.iQueryId = r.q.iRealQueryId = static_cast<int32_t>(ENGAPI_NO_QUERY);
  const int64_t rc = r.run();
  return rc >= 0 ? "" : std::to_string(rc) + " " + r.q.stApiCA.acHardError;
}

std::string RealSession::loginAs(const char* user, const char* password) {
  if (!logout().empty()) return "logout failed";
  return loginBeside(user, password);
}

std::string RealSession::loginBeside(const char* user, const char* password) {
  std::string rc = login(user, password, false);
  if (!rc.empty()) return rc;
  return open("");
}

std::string RealSession::logout() {
  ApiRequest out(9, receipt_);
  out.q.lLong1 = receipt_;
  const int64_t rc = out.run();
  receipt_ = 0;
  return rc >= 0 ? "" : std::to_string(rc) + " " + out.q.stApiCA.acHardError;
}

void RealSession::logoutAndFree() {
  if (receipt_ != 0) {
    ApiRequest out(9, receipt_);
    out.q.lLong1 = receipt_;
    out.run();
    receipt_ = 0;
  }
  ApiRequest(7).run();
  api_test::Server::reset();
}

std::string RealSession::start() {
  Folders& f = folders();
  if (!f.failed.empty()) return "the database creation failed before: " + f.failed;
  auto up = [&]() -> std::string {
    harness_setenv(("SUPPORT:" + f.support + " CP:512" + (settings_.empty() ? "" : " " + settings_)).c_str());
    apiInstallServices();
    if (allocate() != 256) return "global allocation failed";
    up_ = true;
    if (std::string in = login(); !in.empty()) return "login: " + in;
    if (std::string o = open(); !o.empty()) return "open: " + o;
    return "";
  };
  if (!f.ready) {
    f.failed = "interrupted";
    fs::create_directories(f.support);
    fs::copy(CORVANE_SUPPORT_FILES, f.support, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    std::ofstream(f.support + "/corvane.ini") << "[Connection CORV1]\nPort=5001\nSqlTmpPath=" << f.work
                                              << "\n\n[Database corvane]\nDatabasePath=" << f.work << "/\n";
    const std::string exe = fs::read_symlink("/proc/self/exe").string();
    f.made = exe + ".db";
    f.stamp = programStamp(exe);
    FileLock lock(exe + ".db.lock");
    if (read_file(f.made + ".stamp") != f.stamp || !fs::exists(f.made)) {
      // Made here: the start-up session's first login creates the catalog.
      fs::remove(f.made + ".stamp");
      fs::remove_all(f.made);
      fs::create_directories(f.work);
      if (std::string made = up(); !made.empty()) {
        f.failed = made;
        return made;
      }
      stop();
      fs::copy(f.work, f.made, fs::copy_options::recursive);
      std::ofstream(f.made + ".stamp") << f.stamp;
    }
    f.ready = true;
    f.failed = "";
  }
  fs::remove_all(f.work);
  fs::copy(f.made, f.work, fs::copy_options::recursive);
  return up();
}

void RealSession::stop() {
  if (up_) logoutAndFree();
  up_ = false;
}

std::string RealSession::run(const std::function<void(envblock* env)>& b) {
  body = &b;
  bodyFailure.clear();
  std::string text = "select 1 from system.tables";
  int64_t rc = 0;
  {
    ApiTestHandler handler(kBodyCommand, runBody);
    ApiRequest r(kBodyCommand, receipt_);
    r.q.pcString1 = text.data();
    rc = r.run();
    if (rc < 0 && bodyFailure.empty()) bodyFailure = std::to_string(rc) + " " + r.q.stApiCA.acHardError;
  }
  body = nullptr;
  return bodyFailure;
}

std::vector<std::string> RealSession::textRows(const std::string& sql, bool ordered) {
  std::vector<RealRow> got;
  const std::string err = query(sql, &got);
  if (!err.empty()) return {"error: " + err};
  std::vector<std::string> out;
  for (const RealRow& r : got) {
    std::string line;
    for (size_t i = 0; i < r.size(); i++) line += (i ? "|" : "") + (r[i].null ? std::string("NULL") : r[i].text);
    out.push_back(line);
  }
  if (!ordered) std::sort(out.begin(), out.end());
  return out;
}

std::string RealSession::query(const std::string& sql, std::vector<RealRow>* rows, int64_t* changed) {
  return run([&](envblock* env) {
    const int64_t slot = new_internal_WdbPrepareVar(env, sql.c_str(), nullptr);
    if (onPrepared_) onPrepared_(slot);
    excStatus_t st;
    excTry(
        env->exceptions, st,
        [&] {
          env->rows = 0;
          const int64_t rc = new_internal_xexecvar(env, slot, nullptr, 0);
          if (changed) *changed = env->rows;
          if (rc != slot || !rows) return;
          const qepSo* so = qepQdGet(slot);
          const int64_t n = so->nProjCount;
          std::vector<values> row(static_cast<size_t>(n));
          for (int64_t i = 0; i < n; i++) row[static_cast<size_t>(i)].fldnum = i + 1;
          for (;;) {
            const int64_t got = new_internal_xmoveget(env, slot, QEP_FETCH_NEXT, n, row.data());
            if (got < 0) excJump(env->exceptions, excError(env, got, "fetch failed"));
            if (got != 1) break;
            RealRow out;
            for (int64_t i = 0; i < n; i++) {
              const values& v = row[static_cast<size_t>(i)];
              RealValue r;
              r.null = v.type == 0 && v.data == nullptr;
              r.type = v.type;
              if (!r.null) r.text = valueText(static_cast<WdbDataType>(so->pstHdr->plstOuts[v.fldnum - 1].lDatatype), v);
              out.push_back(std::move(r));
            }
            rows->push_back(std::move(out));
          }
        },
        excNoHandler, [&](excStatus_t&) { qepQdFreeQep(env, slot, 0); });
  });
}

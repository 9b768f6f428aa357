// A request with a session, a parse control block over call-heap memory
// objects, and a renderer of token streams for table-driven lexer tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "engine/math/cnum.h"
#include "server/jastrel/prs/cgrutil.h"
#include "server/jastrel/prs/lexstuff.h"
#include "server/jastrel/prs/prstokens.h"
#include "server/jastrel/util/tests/request_fixture.h"
#include "server/jastrel/util/xtrace.h"

// The parser trace on, into a temporary file, for the life of the object.
class ParserTraceFile {
 public:
  ParserTraceFile() {
    XTraceReset();
    x_TraceInfo.pTraceFile = std::tmpfile();
    x_TraceInfo.lTraceLevel = XTRC_PARSER;
    xTraceLevel = XTRC_PARSER;
  }
  ~ParserTraceFile() {
    xTraceLevel = 0;
    xSuppressTrace = 0;
    PCI_Enabled = 0;
    XTraceReset();
  }
  // Everything traced since the last take, which empties the file.
  std::string take() {
    std::FILE* f = x_TraceInfo.pTraceFile;
    std::fflush(f);
    std::rewind(f);
    std::string out;
    char b[4096];
    for (size_t n; (n = std::fread(b, 1, sizeof b, f)) > 0;) out.append(b, n);
    std::fclose(f);
    x_TraceInfo.pTraceFile = std::tmpfile();
    return out;
  }
};

// A literal's value as text, by its data type code.
inline std::string decimalText(const CNUM* n) {
  char b[128];
  ctml2asc(b, n, 0, 0);
  std::string s(b);
  s.erase(0, s.find_first_not_of(' '));
  return s;
}

inline std::string renderLiteral(const unsigned char* p, int64_t type) {
  char b[160];
  if (type == smallintT || type == integerT) {
    int64_t x;
    std::memcpy(&x, p, 8);
    return (type == smallintT ? "small:" : "int:") + std::to_string(x);
  }
  if (type == dateT) {
    int16_t d[3];
    std::memcpy(d, p, 6);
    std::snprintf(b, sizeof b, "date:%04d-%02d-%02d", d[0], d[1], d[2]);
    return b;
  }
  if (type == timeT) {
    std::snprintf(b, sizeof b, "time:%02d:%02d:%02d", p[0], p[1], p[2]);
    return b;
  }
  int64_t ps = type - decimalT;
  if (ps < 256) return "float(" + std::to_string(ps) + ")=" + decimalText(p);
  return "dec(" + std::to_string(ps >> 8) + "," + std::to_string(ps & 255) + ")=" + decimalText(p);
}

class LexTest : public RequestTest {
 protected:
  void SetUp() override {
    RequestTest::SetUp();
    user_.pivotYear = 2000;
    env_.xactive = &user_;
    pcb_.Mob = mobInstantiate(&env_, 4000, 2000, x_CallHeap);
    pcb_.Headings = mobInstantiate(&env_, 400, 200, x_CallHeap);
  }

  // Copies the text into a heap buffer of its exact size, so a read past the
  // NUL is an overflow the sanitizer reports.
  void start(const std::string& text) {
    buf_ = std::make_unique<char[]>(text.size() + 1);
    std::memcpy(buf_.get(), text.c_str(), text.size() + 1);
    pcb_.cmdstr = buf_.get();
    env_.error = 0;
    env_.errvl1[0] = 0;
    prsLexReset(&env_, &pcb_, &st_, buf_.get());
  }

  int64_t next() { return yylex(&env_, &pcb_); }

  // One token as text: keywords "kw:N", names "id:x", literals by type.
  std::string render(int64_t t) {
    char b[256];
    int64_t v = st_.yylval;
    switch (t) {
      case tok::IDENTIFIER: return std::string("id:") + reinterpret_cast<const char*>(v);
      case tok::LABEL: return std::string("label:") + reinterpret_cast<const char*>(v);
      case tok::REMOTE_STATEMENT: return std::string("remote:") + reinterpret_cast<const char*>(v);
      case tok::QUOTED_STRING:
      case tok::BINARY_CONSTANT: {
        const char* p = reinterpret_cast<const char*>(v);
        int32_t len;
        std::memcpy(&len, p - 4, 4);
        std::string s = t == tok::QUOTED_STRING ? "str:" : "bin:";
        if (t == tok::QUOTED_STRING && len < 64) return s + std::string(p, static_cast<size_t>(len));
        if (t == tok::QUOTED_STRING) return s + "<" + std::to_string(len) + ">";
        for (int i = 0; i < len; ++i) std::snprintf(b + 2 * i, 3, "%02x", static_cast<unsigned char>(p[i]));
        return s + std::string(b, static_cast<size_t>(2 * len));
      }
      case tok::WDBTYPE: return renderLiteral(reinterpret_cast<const unsigned char*>(v), st_.x_ctype);
      case tok::SELPAREN: return "selparen";
      case tok::SINGLE_EXPR: return "single:" + std::to_string(st_.x_SingExprType);
      case tok::FOREACH: return "foreach";
      case tok::OPTIMIZER_COMMENT: return "opt";
      case tok::END_COMMENT: return "endopt";
      case tok::ERRTOK: return "err";
      default:
        if (t > 0 && t < 256) return std::string(1, static_cast<char>(t));
        return "kw:" + std::to_string(t);
    }
  }

  // The whole stream up to the end of the text or the first error token,
  // then " !code" and " [errvl1]" when set.
  std::string lexAll(const std::string& text) {
    start(text);
    std::string out;
    for (int i = 0; i < 200; ++i) {
      int64_t t = next();
      if (t == ';' && st_.yylval == 0) break;
      if (!out.empty()) out += ' ';
      out += render(t);
      if (t == tok::ERRTOK) break;
    }
    if (env_.error) out += " !" + std::to_string(env_.error);
    if (env_.errvl1[0]) out += std::string(" [") + env_.errvl1 + "]";
    return out;
  }

  std::string headings() {
    std::string h(static_cast<size_t>(mobVirtualSize(pcb_.Headings)), '\0');
    mobCopy(&env_, pcb_.Headings, h.data());
    return h;
  }

  userctrl user_{};
  parsecb pcb_{};
  prsState st_{};
  std::unique_ptr<char[]> buf_;
};

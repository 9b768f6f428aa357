// The record description, its layout program, the cutter and the field and
// SKIPIF rules.
#include "loader/script/record.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace loader {
namespace {

// Describes how a record is divided into fields, cuts records from a buffer and applies the field
// and SKIPIF rules. BuildRecordLayout turns the declared fields into steps, and FieldCutterInit
// then derives what the cutter needs from the steps and settings, so it must run after both.
// CutRecord tries a one-pass cutter for plain layouts and falls back to the general one, which
// also words the faults. ApplyRules then settles null, missing and picture values, writing into
// the caller's scratch. Fields point into the input buffer or that scratch, so both must outlive
// the row.
inline bool IsWhite(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The first c in [p, end), or null. Fields are mostly short: a call to memchr
// costs more than the field, so the first bytes are scanned inline and only a
// long field goes to memchr.
inline char* FindByte(char* p, char* end, char c) {
#if defined(__SSE2__)
  const __m128i k = _mm_set1_epi8(c);
  // Up to four blocks, 64 bytes, are tested here. The lowest set bit of the mask is the first
  // match in the block.
  for (int i = 0; i < 4 && end - p >= 16; ++i, p += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const unsigned m = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, k)));
    if (m) return p + __builtin_ctz(m);
  }
  if (end - p >= 16) return static_cast<char*>(memchr(p, c, static_cast<size_t>(end - p)));
#endif
  for (; p < end; ++p)
    if (*p == c) return p;
  return nullptr;
}

// The buffer has the length of the text plus the closing zero. The result is cut to kMaxDelimiter
// bytes.
std::string Unescaped(const char* text) {
  if (!text || !*text) return {};
  std::string out(strlen(text) + 1, '\0');
  int n = UnescapeSeparator(out.data(), text);
  out.resize(static_cast<size_t>(std::min(n, kMaxDelimiter)));
  return out;
}

// Same file: same device and inode when both exist, else the same absolute path.
bool SameFile(const std::string& absolute, const std::string& other) {
  struct stat a{}, b{};
  // When the first file exists and the second does not, they differ. Names are compared only if
  // the first is not there yet.
  if (stat(absolute.c_str(), &a) == 0) return stat(other.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
  std::string o;
  return MakeAbsolutePath(other.c_str(), &o) && o == absolute;
}

}  // namespace

// Works on the text alone and follows no links: "/a/./b/../c" becomes "/a/c", and ".." at the root
// is dropped. It returns false if the working directory is unavailable or the result is longer
// than kMaxRejectPath.
bool MakeAbsolutePath(const char* path, std::string* out) {
  std::string full;
  if (path[0] != '/') {
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) return false;
    full = cwd;
    full += '/';
  }
  full += path;
  std::vector<std::string> parts;
  size_t i = 0;
  // The bound includes the size itself, so the part after the last slash is handled as well. i
  // then becomes size + 1 and ends the loop.
  while (i <= full.size()) {
    size_t j = full.find('/', i);
    if (j == std::string::npos) j = full.size();
    std::string part = full.substr(i, j - i);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    i = j + 1;
  }
  out->clear();
  for (const std::string& p : parts) {
    out->push_back('/');
    out->append(p);
  }
  if (out->empty()) *out = "/";
  return out->size() <= static_cast<size_t>(kMaxRejectPath);
}

// ------------------------------------------------------------ reject files

CRejectFile::~CRejectFile() {
  if (m_bRemoveIfEmpty) CloseAndRemoveIfEmpty(m_Path.c_str(), m_nFd);
  else CloseFd(m_nFd);
}

bool CRejectFile::Write(const char* text, int32_t length) {
  // The lock is held until the whole row is out, so rows from several threads do not mix even when
  // write takes them in pieces.
  std::lock_guard<std::mutex> hold(m_Lock);
  const char* p = text;
  size_t left = static_cast<size_t>(length);
  while (left > 0) {
    ssize_t n = write(m_nFd, p, left);
    // A call interrupted by a signal wrote nothing and is repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      char reason[256];
      // A write of 0 bytes sets no errno, so it is reported as a full disk.
      StrError(n < 0 ? errno : ENOSPC, reason, sizeof reason);
      PrintError("Writing the rejected rows file '%s' failed: %s", m_Path.c_str(), reason);
      return false;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

// ------------------------------------------------------------ building

CRecordDesc::~CRecordDesc() = default;

bool CRecordDesc::SameName(const std::string& a, const char* b) const {
  return m_bCaseSensitive ? a == b : StrICmp(a.c_str(), b) == 0;
}

// A field that was named earlier by a rule or a base reference is moved over from the declared
// list, not made anew, so pointers to it stay valid. Null means that kMaxFields is reached. The
// ordinal is the field's place in the list.
CRecordField* CRecordDesc::AddField(const char* name) {
  if (m_Fields.size() >= static_cast<size_t>(kMaxFields)) return nullptr;
  std::unique_ptr<CRecordField> f;
  for (auto it = m_Declared.begin(); it != m_Declared.end(); ++it)
    if (SameName((*it)->name, name)) {
      f = std::move(*it);
      m_Declared.erase(it);
      break;
    }
  if (!f) {
    f = std::make_unique<CRecordField>();
    f->name.assign(name, strnlen(name, kMaxFieldName));
  }
  f->nOrdinal = static_cast<int32_t>(m_Fields.size());
  m_Fields.push_back(std::move(f));
  return m_Fields.back().get();
}

CRecordField* CRecordDesc::FindField(const char* name) const {
  for (const auto& f : m_Fields)
    if (SameName(f->name, name)) return f.get();
  return nullptr;
}

// Lets a name be used before its field is defined. The placeholder waits in m_Declared until
// AddField claims it, and what is left there makes ValidateSubFields fail.
CRecordField* CRecordDesc::FindOrDeclareField(const char* name) {
  if (CRecordField* f = FindField(name)) return f;
  for (const auto& f : m_Declared)
    if (SameName(f->name, name)) return f.get();
  auto f = std::make_unique<CRecordField>();
  f->name.assign(name, strnlen(name, kMaxFieldName));
  m_Declared.push_back(std::move(f));
  return m_Declared.back().get();
}

void CRecordDesc::SetOwnPosition(CRecordField* field, int32_t start, int32_t length, const char* leading,
                                 const char* trailing) {
  field->bOwnPosition = true;
  field->bSubField = false;
  field->nStart = start;
  field->nLength = length;
  field->lead = Unescaped(leading);
  field->trail = Unescaped(trailing);
}

// Clears bOwnPosition as SetOwnPosition clears bSubField, so the later call decides and the field
// ends up in one of the two lists of BuildRecordLayout.
void CRecordDesc::SetSubField(CRecordField* field, CRecordField* base, int32_t start, int32_t length) {
  field->bSubField = true;
  field->bOwnPosition = false;
  field->pBase = base;
  field->nStart = start;
  field->nLength = length;
}

void CRecordDesc::SetNullIf(CRecordField* field, CLogicExp* condition) {
  field->pNullIf = condition;
  field->nRuleFlags |= kRuleNullIf;
}

void CRecordDesc::SetMissingIf(CRecordField* field, CLogicExp* condition) {
  field->pMissingIf = condition;
  field->nRuleFlags |= kRuleMissingIf;
}

bool CRecordDesc::SetPicture(CRecordField* field, bool dropRest, const char* text, int32_t length) {
  // Compiled into a local first: a bad picture leaves the field as it was.
  CPicture p;
  if (!CompilePicture(text, length, dropRest, &p)) return false;
  field->picture = std::move(p);
  field->pictureText = (dropRest ? "~" : "") + std::string(text, static_cast<size_t>(length));
  field->nRuleFlags |= kRulePicture | field->picture.opFlags;
  return true;
}

uint32_t CRecordDesc::ReserveRejectPath(const char* path, std::string* absolute) {
  if (!MakeAbsolutePath(path, absolute)) return 1;
  // A reject file is created anew: one that names an input would lose it.
  for (const std::string& in : m_Inputs)
    if (SameFile(*absolute, in)) return 1;
  return 0;
}

// Without a path the name comes from the first input, or from the script if there is none, with
// the extension "skp". Failures return code 19.
uint32_t CRecordDesc::AddSkipIfRule(CLogicExp* condition, const char* path) {
  char def[kMaxPath];
  if (!path || !*path) {
    const char* base = !m_Inputs.empty() ? m_Inputs.front().c_str() : m_ScriptFile.c_str();
    ReplaceExtension(base, def, "skp");
    path = def;
  }
  // Stored before the checks, so that the path is known when one of them fails.
  m_RejectError = path;
  std::string absolute;
  if (ReserveRejectPath(path, &absolute) != 0) return MakeErrorCode(19, kNoOrdinal);
  // Rules that name the same file, case ignored, share one CRejectFile. Opening it again would
  // truncate it and give it a second lock.
  for (const auto& f : m_SkipFiles)
    if (StrICmp(f->Path().c_str(), absolute.c_str()) == 0) {
      m_SkipIf.push_back({condition, f.get()});
      return 0;
    }
  int fd = open(absolute.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return MakeErrorCode(19, kNoOrdinal);
  m_SkipFiles.push_back(std::make_unique<CRejectFile>(absolute, fd, true));
  m_SkipIf.push_back({condition, m_SkipFiles.back().get()});
  return 0;
}

uint32_t CRecordDesc::OpenPictureRejectFile() {
  char path[kMaxPath];
  ReplaceExtension(!m_Inputs.empty() ? m_Inputs.front().c_str() : m_ScriptFile.c_str(), path, "pct");
  m_RejectError = path;
  std::string absolute;
  if (ReserveRejectPath(path, &absolute) != 0) return MakeErrorCode(23, kNoOrdinal);
  int fd = open(absolute.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return MakeErrorCode(23, kNoOrdinal);
  m_pPictureFile = std::make_unique<CRejectFile>(absolute, fd, false);
  return 0;
}

void CRecordDesc::CloseSkipIfFiles() {
  // The rules hold plain pointers to the files, so they go first. Clearing the files runs their
  // destructors, which close them.
  m_SkipIf.clear();
  m_SkipFiles.clear();
}

// Builds the layout in three stages: the gaps before positioned fields, a flat program of literal
// bytes and field markers, and the steps that CutRecord runs. Code 22 with the field's ordinal
// reports a position that cannot be kept.
uint32_t CRecordDesc::BuildRecordLayout() {
  m_Own.clear();
  m_Sub.clear();
  m_Program.clear();
  m_Steps.clear();
  for (const auto& f : m_Fields) {
    if (f->bSubField) m_Sub.push_back(f.get());
    else if (f->bOwnPosition) m_Own.push_back(f.get());
  }
  m_OwnOrdinal.clear();
  for (const CRecordField* f : m_Own) m_OwnOrdinal.push_back(f->nOrdinal);
  int64_t total = 0;
  bool variable = false;
  std::vector<int32_t> skips(m_Own.size(), 0);
  for (size_t i = 0; i < m_Own.size(); ++i) {
    CRecordField* f = m_Own[i];
    // After a field of variable length the offset is unknown, so a later field cannot ask for a
    // position.
    if (variable && f->nStart >= 0) return MakeErrorCode(22, f->nOrdinal);
    if (f->nLength < 0) variable = true;
    if (f->nStart >= 0 && !variable) {
      // total is the offset reached so far. A field of length 5 at 0 without delimiters, then one
      // of length 3 at 8, gives a gap of 3 and a total of 11. A next field at 4 would need a gap
      // of -7 and is refused.
      int64_t skip = f->nStart - total;
      if (skip < 0) return MakeErrorCode(22, f->nOrdinal);
      skips[i] = static_cast<int32_t>(skip);
    } else if (f->nStart >= 0) {
      return MakeErrorCode(22, f->nOrdinal);  // a variable field with a position of its own
    }
    total += static_cast<int64_t>(f->lead.size()) + skips[i] + std::max(f->nLength, 0) +
             static_cast<int64_t>(f->trail.size());
  }
  bool fixed = true;
  int64_t length = 0;
  for (size_t i = 0; i < m_Own.size(); ++i) {
    CRecordField* f = m_Own[i];
    // Taken as unsigned, each byte stays below 256. Values from 256 up are left for the markers,
    // which is how the loop below tells them apart.
    for (unsigned char c : f->lead) m_Program.push_back(c);
    if (f->nLength < 0) {
      m_Program.push_back(kLayoutVariable);
      fixed = false;
    } else {
      m_Program.push_back(kLayoutFixed);
      m_Program.push_back(static_cast<uint32_t>(skips[i]));
      m_Program.push_back(static_cast<uint32_t>(f->nLength));
      length += skips[i] + f->nLength;
    }
    for (unsigned char c : f->trail) m_Program.push_back(c);
    length += static_cast<int64_t>(f->lead.size() + f->trail.size());
  }
  // -1 stands for a record without a fixed length. CheckPositionReferences then has nothing to
  // check against.
  m_nFixedLength = fixed && length <= INT32_MAX ? static_cast<int32_t>(length) : -1;

  // The steps the cutter runs: literal runs, and fields with their terminator.
  int32_t own = 0;
  for (size_t i = 0; i < m_Program.size();) {
    uint32_t c = m_Program[i];
    if (c < 256) {
      // Kind 0 is a run of literal bytes, 1 a variable field with its terminator, and 2 a fixed
      // field with its gap and length. own numbers the fields in the order of m_Own.
      Step s{0, -1, 0, 0, {}};
      while (i < m_Program.size() && m_Program[i] < 256) s.bytes += static_cast<char>(m_Program[i++]);
      m_Steps.push_back(std::move(s));
    } else if (c == kLayoutFixed) {
      m_Steps.push_back({2, own++, static_cast<int32_t>(m_Program[i + 1]), static_cast<int32_t>(m_Program[i + 2]), {}});
      i += 3;
    } else {
      Step s{1, own++, 0, 0, {}};
      ++i;
      while (i < m_Program.size() && m_Program[i] < 256) s.bytes += static_cast<char>(m_Program[i++]);
      m_Steps.push_back(std::move(s));
    }
  }
  m_SimpleTerms.clear();
  bool simple = !m_Steps.empty();
  // The one-pass cutter needs every step to be a variable field that ends at a single byte.
  // Literals, fixed fields or longer terminators rule it out.
  for (const Step& s : m_Steps) simple = simple && s.kind == 1 && s.bytes.size() == 1;
  if (simple)
    for (const Step& s : m_Steps) m_SimpleTerms += s.bytes[0];
  // The distinct terminators, when few enough to be marked together.
  static std::atomic<uint64_t> stamps{0};
  // A fresh number for each build keeps a terminator index made for one layout from being used
  // with another.
  m_nLayoutStamp = ++stamps;
  // Every field but the last ends at one byte, the last at another: a row's
  // terminators can be told apart by class alone.
  const size_t n = m_SimpleTerms.size();
  // For the terminators ",", "," and newline n is 3, and the first byte unlike the comma is at 2,
  // which is n - 1. The limit of 64 keeps a row's classes within one word.
  m_bOneLastTerm = n >= 2 && n < 64 && m_SimpleTerms[n - 1] != m_SimpleTerms[0] &&
                   m_SimpleTerms.find_first_not_of(m_SimpleTerms[0]) == n - 1;
  m_nSimpleSet = 0;
  for (char c : m_SimpleTerms) {
    if (memchr(m_aSimpleSet, c, static_cast<size_t>(m_nSimpleSet))) continue;
    // A fifth distinct terminator sets the count back to 0, which sends CutSimpleRecord to its
    // plain loop.
    if (m_nSimpleSet == 4) {
      m_nSimpleSet = 0;
      break;
    }
    m_aSimpleSet[m_nSimpleSet++] = c;
  }
  return 0;
}

// Code 13 is an undefined name or base, 14 a part that reaches past its base, 15 a base that comes
// later or has no position, and 16 a circle. It needs the lists made by BuildRecordLayout.
uint32_t CRecordDesc::ValidateSubFields() {
  if (!m_Declared.empty()) return MakeErrorCode(13, kNoOrdinal);
  for (CRecordField* f : m_Sub) {
    CRecordField* base = f->pBase ? FindField(f->pBase->name.c_str()) : nullptr;
    if (!base || base != f->pBase) return MakeErrorCode(13, f->nOrdinal);
    int32_t known = base->bSubField || base->bOwnPosition ? base->nLength : -1;
    // In a base of length 10 a part at offset 8 with length 3 ends at 11 and is refused. A base of
    // variable length cannot be checked here, and CutRecord shortens the part instead.
    if (known >= 0 && static_cast<int64_t>(f->nStart) + f->nLength > known) return MakeErrorCode(14, f->nOrdinal);
  }
  for (CRecordField* f : m_Sub) {
    // CutRecord fills sub-fields in ordinal order from fields already set, so the base must come
    // first. A field based on itself passes this test and is caught in the loop below.
    if (f->pBase->nOrdinal > f->nOrdinal) return MakeErrorCode(15, f->nOrdinal);
    const CRecordField* p = f->pBase;
    for (size_t steps = 0; p->bSubField; ++steps) {
      if (p == f || steps > m_Fields.size()) return MakeErrorCode(16, f->nOrdinal);
      p = p->pBase;
    }
    if (!p->bOwnPosition) return MakeErrorCode(15, f->nOrdinal);
  }
  return 0;
}

std::vector<std::string> CRecordDesc::UndefinedNames() const {
  std::vector<std::string> out;
  for (const auto& f : m_Declared) out.push_back(f->name);
  return out;
}

// A condition that names bytes past the end of a fixed record is refused. With a length of 20,
// (18:4) ends at 17 + 4 = 21 and gives code 24.
uint32_t CRecordDesc::CheckPositionReferences() const {
  if (m_nFixedLength <= 0) return 0;
  auto beyond = [this](const CExp* e) {
    if (!e) return false;
    int kind = 0;
    const void* object = nullptr;
    for (int32_t n = e->FirstNode(&kind, &object); n >= 0; n = e->NextNode(n, &kind, &object)) {
      if (kind != 1) continue;
      auto* p = dynamic_cast<const CEPosLenCharOpr*>(static_cast<const CEOpr*>(object));
      if (p && static_cast<int64_t>(p->Start()) - 1 + p->Length() > m_nFixedLength) return true;
    }
    return false;
  };
  for (const auto& f : m_Fields)
    if (beyond(f->pNullIf) || beyond(f->pMissingIf)) return MakeErrorCode(24, f->nOrdinal);
  for (const CSkipIfRule& r : m_SkipIf)
    if (beyond(r.pCondition)) return MakeErrorCode(24, kNoOrdinal);
  return 0;
}

void CRecordDesc::SetTrailingBlankTable(const uint8_t table[256]) {
  // The bytes 0 and 127 are never trimmed.
  for (int i = 0; i < 256; ++i) m_aTrailing[i] = table[i] != 0 && i != 0 && i != 127;
  m_bTableSet = true;
}

// A null pointer or a negative length turns the NULL text off with -1. Length 0 is different: it
// makes an empty field match the NULL text.
void CRecordDesc::SetNullString(const char* text, int32_t length) {
  if (!text || length < 0) {
    m_NullString.clear();
    m_nNullLength = -1;
    return;
  }
  m_nNullLength = std::min(length, kMaxNullString);
  m_NullString.assign(text, static_cast<size_t>(m_nNullLength));
}

void CRecordDesc::FieldCutterInit() {
  // Without a table from the caller, the usual white space is trimmed at the end of fields.
  if (!m_bTableSet)
    for (unsigned char c : {'\t', '\n', '\v', '\f', '\r', ' '}) m_aTrailing[c] = true;
  if (m_Fields.size() >= 2 && !m_Own.empty()) m_FieldSep = m_Own.front()->trail;
  else m_FieldSep = ",";
  m_RecordSep = m_Own.empty() ? std::string() : m_Own.back()->trail;
  m_bHasConditions = m_bHasPictures = false;
  for (const auto& f : m_Fields) {
    if (f->pNullIf || f->pMissingIf) m_bHasConditions = true;
    if (f->nRuleFlags & kRulePicture) m_bHasPictures = true;
  }
  // One context serves all conditions. ApplyRules and ApplySkipIf load its operands once for the
  // row and then test each condition against them.
  if (!m_pRuleContext) {
    for (const auto& f : m_Fields)
      if (!m_pRuleContext && (f->pNullIf || f->pMissingIf))
        m_pRuleContext = (f->pNullIf ? f->pNullIf : f->pMissingIf)->Context();
    if (!m_pRuleContext && !m_SkipIf.empty()) m_pRuleContext = m_SkipIf.front().pCondition->Context();
  }
  // The cut changes bytes in place only in these cases; a reject file then
  // needs the row as it was read.
  m_bKeepReadCopy = HasRejectRules() && (m_bCsv || m_nCaseConversion != 0 || m_nControlMode == 2);
}

// ------------------------------------------------------------ cutting

int CRecordDesc::CutStatusAt(CutStatus* status, int code, const char* rowStart, const char* at) const {
  status->nCode = code;
  status->nCount = 0;
  status->pField = nullptr;
  status->nOffset = at ? static_cast<int32_t>(at - rowStart) : -1;
  status->nReserved = 0;
  return code;
}

// The control-character check of one field's bytes (the last offending byte
// wins, the check runs from the end).
bool CRecordDesc::CheckField(const char* b, const char* e, bool quoted, const char** bad) const {
  int64_t n = e - b;
  // A field equal to the NULL text is exempt from the check, whatever bytes that text has.
  if (m_nNullLength >= 0 && n == m_nNullLength && memcmp(b, m_NullString.data(), static_cast<size_t>(n)) == 0)
    return true;
  if (m_nControlMode == 3 || m_nControlMode == 0) {
    if (n == 1 && static_cast<unsigned char>(*b) == 127) {
      *bad = b;
      return false;
    }
    return true;
  }
  // In mode 2 control bytes are no fault. CutRecord turns them into blanks later.
  if (m_nControlMode != 1) return true;
  for (const char* p = e; p > b;) {
    unsigned char c = static_cast<unsigned char>(*--p);
    // A newline inside a quoted field counts as data.
    if ((c < 32 || c == 127) && !(quoted && c == '\n')) {
      *bad = p;
      return false;
    }
  }
  return true;
}

#if defined(__x86_64__)
namespace {
// Bit k set where p[k] is one of the N bytes of set, over 64 bytes.
template <int N>
[[gnu::always_inline]] inline uint64_t MatchMaskSse2(const char* p, const char* set) {
  uint64_t m = 0;
  for (int j = 0; j < 4; ++j) {
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * j));
    __m128i h = _mm_cmpeq_epi8(b, _mm_set1_epi8(set[0]));
    for (int s = 1; s < N; ++s) h = _mm_or_si128(h, _mm_cmpeq_epi8(b, _mm_set1_epi8(set[s])));
    // Each block gives 16 bits, so block j lands at bit 16 * j and bit k of the result stands for
    // p[k].
    m |= static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(h))) << (16 * j);
  }
  return m;
}
template <int N>
[[gnu::target("avx2")]] inline uint64_t MatchMaskAvx2(const char* p, const char* set) {
  uint64_t m = 0;
  for (int j = 0; j < 2; ++j) {
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * j));
    __m256i h = _mm256_cmpeq_epi8(b, _mm256_set1_epi8(set[0]));
    for (int s = 1; s < N; ++s) h = _mm256_or_si256(h, _mm256_cmpeq_epi8(b, _mm256_set1_epi8(set[s])));
    // The cast to 32 unsigned bits matters: a match at byte 31 makes the int negative, and sign
    // extension would set the whole upper half.
    m |= static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(h))) << (32 * j);
  }
  return m;
}

constexpr uint32_t kIndexWindow = 4096;  // bytes indexed at a time
constexpr size_t kIndexSlots = kIndexWindow + 64;  // with room for the unrolled writes past the count
constexpr size_t kClassWords = kIndexSlots / 64 + 2;  // one bit per listed offset, and a word to read past

// Bit k set where p[k] is b, over 64 bytes.
[[gnu::target("avx2")]] inline uint64_t ByteMaskAvx2(const char* p, char b) {
  const __m256i k = _mm256_set1_epi8(b);
  const uint64_t lo = static_cast<uint32_t>(
      _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), k)));
  const uint64_t hi = static_cast<uint32_t>(
      _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32)), k)));
  return lo | hi << 32;
}

// The classes of one word's listed offsets (bit j: the j-th is the record's
// last terminator), appended at bit `count` of cls.
[[gnu::target("avx2,bmi2")]] inline void AppendClasses(uint64_t* cls, uint32_t count, uint64_t all, uint64_t last) {
  // pext keeps the bits of last at the places where all has one, packed together. With matches at
  // 2, 3 and 5 and the last terminator at 5 the result is binary 100: the third listed offset.
  const uint64_t bits = _pext_u64(last, all);
  const uint32_t w = count >> 6, o = count & 63;
  cls[w] |= bits << o;
  // Bits past the word go to the next one. With count 60 and ten matches, four fit and six spill
  // over. The test of o also avoids a shift by 64, which is undefined.
  if (o != 0 && o + static_cast<uint32_t>(__builtin_popcountll(all)) > 64) cls[w + 1] |= bits >> (64 - o);
}

// Appends the offsets from base of the terminator bytes in one 64-byte word's
// mask; writes up to 16 entries past the count.
template <bool Fast>
[[gnu::always_inline]] inline uint32_t FlattenMask(uint64_t m, uint32_t at, uint32_t* out) {
  const uint32_t count = static_cast<uint32_t>(__builtin_popcountll(m));
  // A spent mask gives bit 63: an entry past the count, never read.
  for (int j = 0; j < 8; ++j) {
    out[j] = at + static_cast<uint32_t>(__builtin_ctzll(m | (uint64_t{1} << 63)));
    m &= m - 1;
  }
  if (count > 8) {
    for (int j = 8; j < 16; ++j) {
      out[j] = at + static_cast<uint32_t>(__builtin_ctzll(m | (uint64_t{1} << 63)));
      m &= m - 1;
    }
    for (uint32_t j = 16; m; ++j) {
      out[j] = at + static_cast<uint32_t>(__builtin_ctzll(m));
      m &= m - 1;
    }
  }
  return count;
}

// The last bytes of the buffer, fewer than 64: copied out, so nothing is
// read past the end (out of line: its aligned copy would cost every call a
// realigned frame).
template <int N, bool Avx2>
[[gnu::noinline]] uint32_t IndexTail(const char* set, const char* from, size_t left, uint32_t at, uint32_t* out,
                                     uint64_t* cls, uint32_t count, char last) {
  alignas(32) char tail[64] = {};
  memcpy(tail, from, left);
  uint64_t m;
  // left is between 1 and 63 here, so the shift is defined. The mask drops the padding, which
  // would otherwise match a zero byte used as a terminator.
  const uint64_t keep = (uint64_t{1} << left) - 1;
  if constexpr (Avx2) {
    m = MatchMaskAvx2<N>(tail, set) & keep;
    if (cls) AppendClasses(cls, count, m, ByteMaskAvx2(tail, last) & keep);
  } else {
    m = MatchMaskSse2<N>(tail, set) & keep;
  }
  return FlattenMask<Avx2>(m, at, out);
}

// The offsets from base of every terminator byte in the next window of
// [base, end); nothing is read at or past end.
// cls (AVX2 only; null for none): the offsets' classes, see AppendClasses.
template <int N, bool Avx2>
[[gnu::always_inline]] inline uint32_t IndexWindow(const char* set, const char* base, const char* end, uint32_t* pos,
                                                   uint64_t* cls, char last) {
  const size_t len = std::min<size_t>(kIndexWindow, static_cast<size_t>(end - base));
  uint32_t count = 0;
  uint32_t at = 0;
  // AppendClasses only sets bits, so those of the previous window must go first.
  if (cls) memset(cls, 0, kClassWords * sizeof *cls);
  for (; at + 64 <= len; at += 64) {
    uint64_t m;
    if constexpr (Avx2) {
      m = MatchMaskAvx2<N>(base + at, set);
      if (cls) AppendClasses(cls, count, m, ByteMaskAvx2(base + at, last));
    } else {
      m = MatchMaskSse2<N>(base + at, set);
    }
    // count moves on after AppendClasses has used the old value, which keeps the class bits in
    // step with the positions.
    count += FlattenMask<Avx2>(m, at, pos + count);
  }
  // A full window is a multiple of 64, so a rest is left only near the end of the buffer.
  if (at < len) count += IndexTail<N, Avx2>(set, base + at, len - at, at, pos + count, cls, count, last);
  return count;
}

// Once per window, out of line: the field loop keeps its registers.
template <int N>
[[gnu::noinline]] uint32_t IndexWindowSse2(const char* set, const char* base, const char* end, uint32_t* pos) {
  return IndexWindow<N, false>(set, base, end, pos, nullptr, 0);
}
template <int N>
[[gnu::target("avx2,bmi,bmi2,popcnt"), gnu::noinline]] uint32_t IndexWindowAvx2(const char* set, const char* base,
                                                                               const char* end, uint32_t* pos,
                                                                               uint64_t* cls, char last) {
  return IndexWindow<N, true>(set, base, end, pos, cls, last);
}

// The record's terminators are indexed a window at a time, every byte that
// ends some field at once, and taken in order, each either the current
// field's terminator or a byte of its text. The index carries over to the
// next call when it starts where this row ended over the same bytes. Null
// where the one-pass cutter gives up.
template <int N, bool Avx2, bool TrimLeading>
[[gnu::always_inline]] inline char* CutMaskedBody(const CSimpleCut& c, CTermIndex& x, char* p, char* end,
                                                  CRowField* fields) {
  // The index is kept when the row starts where the last one ended, in the same buffer and with
  // the same layout. Otherwise it is emptied and scanning starts at p.
  if (x.pResume != p || x.pEnd != end || x.nStamp != c.stamp) {
    if (x.pos.size() < kIndexSlots) x.pos.resize(kIndexSlots);
    if (x.cls.size() < kClassWords) x.cls.resize(kClassWords);
    x.nStamp = c.stamp;
    x.pEnd = end;
    x.pBase = x.pScanned = p;
    x.nNext = x.nCount = 0;
  }
  // Cleared until the row is done, so a return with null in between leaves an index that the next
  // call will not take up.
  x.pResume = nullptr;
  const int64_t width = c.width;
  const char* const terms = c.terms;
  const size_t n = c.n;
  uint32_t* const pos = x.pos.data();
  // The class test needs two distinct terminators, one of them used for the last field alone. In
  // other cases cls stays null and each byte is tested.
  uint64_t* const cls = Avx2 && N == 2 && c.classes ? x.cls.data() : nullptr;
  char* base = x.pBase;
  uint32_t k = x.nNext, count = x.nCount;
  if constexpr (Avx2 && N == 2) {
    // A row whose next n listed offsets are n - 1 field terminators and then
    // the record's last one cuts at them with no test of each byte.
    if (cls && k + n <= count) {
      const uint32_t w = k >> 6, o = k & 63;
      uint64_t bits = cls[w] >> o;
      if (o != 0) bits |= cls[w + 1] << (64 - o);
      // Three fields ending in ",", "," and newline have the mask 111 and the pattern 100 in
      // binary, lowest bit first. Equal bits prove that the next three offsets are these
      // terminators in order. A newline within an earlier field gives other bits and goes to the
      // loop below.
      if ((bits & c.rowMask) == c.rowLast) {
        for (size_t i = 0; i < n; ++i) {
          char* q = base + pos[k + i];
          // The width includes the terminator: q - p >= width says the same as q - p + 1 > width
          // in the plain loop.
          if (q - p >= width) return nullptr;
          char* b = p;
          char* e = q;
          if constexpr (TrimLeading)
            while (b < e && (*b == 0 || IsWhite(static_cast<unsigned char>(*b)))) ++b;
          while (e > b && c.trailing[static_cast<unsigned char>(e[-1])]) --e;
          if ((e - b == 1) & (static_cast<unsigned char>(*b) == 127)) return nullptr;
          CRowField& out = fields[c.ordinals[i]];
          out.pText = b;
          out.nLength = static_cast<int32_t>(e - b);
          p = q + 1;
        }
        // The window did not change on this path, so base and count in the index still hold.
        x.nNext = k + static_cast<uint32_t>(n);
        x.pResume = p;
        return p;
      }
    }
  }
  for (size_t i = 0; i < n; ++i) {
    const char term = terms[i];
    char* q;
    for (;;) {
      if (k == count) {
        if (x.pScanned >= end) return nullptr;
        // The old positions are used up and may be overwritten. p can lie in an earlier window,
        // which does no harm as fields are measured by pointers.
        base = x.pScanned;
        if constexpr (Avx2) count = IndexWindowAvx2<N>(c.set, base, end, pos, cls, c.last);
        else count = IndexWindowSse2<N>(c.set, base, end, pos);
        x.pScanned = base + std::min<size_t>(kIndexWindow, static_cast<size_t>(end - base));
        k = 0;
        x.pBase = base;
        continue;  // the window may hold none
      }
      q = base + pos[k++];
      // A listed byte that ends some other field is text here: with a comma due, a newline is
      // passed over and the next offset is taken.
      if (*q == term) break;
    }
    if (q - p >= width) return nullptr;
    char* b = p;
    char* e = q;
    if constexpr (TrimLeading)
      while (b < e && (*b == 0 || IsWhite(static_cast<unsigned char>(*b)))) ++b;
    while (e > b && c.trailing[static_cast<unsigned char>(e[-1])]) --e;
    // Both tests at once: one-byte fields are common, the byte 127 is not
    // (b is readable: at worst it is the terminator).
    if ((e - b == 1) & (static_cast<unsigned char>(*b) == 127)) return nullptr;
    CRowField& out = fields[c.ordinals[i]];
    out.pText = b;
    out.nLength = static_cast<int32_t>(e - b);
    p = q + 1;
  }
  // Stored only after the last field, so a later row goes on at the next offset of the same
  // window.
  x.pBase = base;
  x.nNext = k;
  x.nCount = count;
  x.pResume = p;
  return p;
}

template <int N, bool TrimLeading>
char* CutMaskedSse2(const CSimpleCut& c, CTermIndex& x, char* p, char* end, CRowField* fields) {
  return CutMaskedBody<N, false, TrimLeading>(c, x, p, end, fields);
}
template <int N, bool TrimLeading>
[[gnu::target("avx2,bmi,bmi2,popcnt")]] char* CutMaskedAvx2(const CSimpleCut& c, CTermIndex& x, char* p, char* end,
                                                       CRowField* fields) {
  return CutMaskedBody<N, true, TrimLeading>(c, x, p, end, fields);
}

using MaskedCut = char* (*)(const CSimpleCut&, CTermIndex&, char*, char*, CRowField*);

// By leading trim and the number of distinct terminators less one.
struct MaskedCuts {
  MaskedCut cut[2][4];
};
template <bool Avx2>
constexpr MaskedCuts MakeMaskedCuts() {
  if constexpr (Avx2)
    return {{{CutMaskedAvx2<1, false>, CutMaskedAvx2<2, false>, CutMaskedAvx2<3, false>, CutMaskedAvx2<4, false>},
             {CutMaskedAvx2<1, true>, CutMaskedAvx2<2, true>, CutMaskedAvx2<3, true>, CutMaskedAvx2<4, true>}}};
  else
    return {{{CutMaskedSse2<1, false>, CutMaskedSse2<2, false>, CutMaskedSse2<3, false>, CutMaskedSse2<4, false>},
             {CutMaskedSse2<1, true>, CutMaskedSse2<2, true>, CutMaskedSse2<3, true>, CutMaskedSse2<4, true>}}};
}
std::atomic<bool> g_CutWithoutAvx2{false};
constexpr MaskedCuts kSse2Cuts = MakeMaskedCuts<false>();

// The processor is asked once, at first use. All four features are needed because the functions
// are compiled for them and would be illegal instructions elsewhere.
const MaskedCuts& TheMaskedCuts() {
  static const MaskedCuts cuts =
      __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") &&
              __builtin_cpu_supports("popcnt")
          ? MakeMaskedCuts<true>()
          : MakeMaskedCuts<false>();
  return cuts;
}
}  // namespace
#endif

void SetCutWithoutAvx2(bool on) {
#if defined(__x86_64__)
  g_CutWithoutAvx2 = on;
#else
  (void)on;
#endif
}

// Fields that each end at one byte, nothing changed in their bytes: one pass.
// Null when the row is anything but a good one; the general cutter then
// cuts it again and words the fault (the fields it wrote are not read).
char* CRecordDesc::CutSimpleRecord(char* p, char* end, CRowImage* row, CCutScratch& scratch) const {
  char* const rowStart = p;
  CRowField* fields = row->Fields();
#if defined(__x86_64__)
  if (m_nSimpleSet > 0) {
    static const MaskedCuts& fastest = TheMaskedCuts();
    // The switch is read for each row, so it takes effect in the middle of a buffer. Both versions
    // work on the same index, and the SSE2 one leaves its classes alone.
    const MaskedCuts& cuts = g_CutWithoutAvx2.load(std::memory_order_relaxed) ? kSse2Cuts : fastest;
    const size_t n = m_SimpleTerms.size();
    const CSimpleCut c{m_SimpleTerms.data(),
                       m_OwnOrdinal.data(),
                       n,
                       m_nMaxWidth,
                       m_aTrailing,
                       {m_aSimpleSet[0], m_aSimpleSet[1], m_aSimpleSet[2], m_aSimpleSet[3]},
                       m_nLayoutStamp,
                       m_bOneLastTerm,
                       m_SimpleTerms.back(),
                       n < 64 ? (uint64_t{1} << n) - 1 : 0,
                       n < 64 ? uint64_t{1} << (n - 1) : 0};
    // m_nSimpleSet is 1 to 4 here, and one less picks the version for that many distinct
    // terminators.
    p = cuts.cut[m_bTrimLeading][m_nSimpleSet - 1](c, scratch.index, p, end, fields);
    if (!p) return nullptr;
    row->pText = rowStart;
    row->nLength = static_cast<int32_t>(p - rowStart);
    row->pReadText = rowStart;
    row->nReadLength = row->nLength;
    return p;
  }
#endif
  // The plain loop collects spans first and fills the row's fields once all terminators have been
  // found.
  CFieldSpan* spans = scratch.spans.data();
  const int64_t width = m_nMaxWidth;
  const size_t n = m_SimpleTerms.size();
  for (size_t i = 0; i < n; ++i) {
    char* q = FindByte(p, end, m_SimpleTerms[i]);
    if (!q || q - p + 1 > width) return nullptr;
    char* b = p;
    char* e = q;
    if (m_bTrimLeading)
      while (b < e && (*b == 0 || IsWhite(static_cast<unsigned char>(*b)))) ++b;
    while (e > b && m_aTrailing[static_cast<unsigned char>(e[-1])]) --e;
    if (e - b == 1 && static_cast<unsigned char>(*b) == 127) return nullptr;
    spans[i].pBegin = b;
    spans[i].pEnd = e;
    p = q + 1;
  }
  row->pText = rowStart;
  row->nLength = static_cast<int32_t>(p - rowStart);
  row->pReadText = rowStart;
  row->nReadLength = row->nLength;
  for (size_t i = 0; i < n; ++i) {
    CRowField& out = fields[m_OwnOrdinal[i]];
    out.pText = spans[i].pBegin;
    out.nLength = static_cast<int32_t>(spans[i].pEnd - spans[i].pBegin);
  }
  return p;
}

// On success the status is kCutOk and the result points past the row. An incomplete or mismatched
// row returns begin, so nothing is consumed. A row that is too wide, or a CSV row with a bad
// character, returns the position after it, so the caller can go on from there.
char* CRecordDesc::CutRecord(char* begin, char* end, CRowImage* row, CutStatus* status,
                             CCutScratch& scratch) const {
  // Empty records before the row.
  char* p = begin;
  int32_t skipped = 0;
  size_t rs = m_RecordSep.size();
  // The separators before a row are counted and passed over. A layout without a usable record
  // separator passes over CR and LF and counts the LF bytes.
  if (rs == 1) {
    const char sep = m_RecordSep[0];
    while (p < end && *p == sep) {
      ++p;
      ++skipped;
    }
  } else if (rs >= 1 && rs <= static_cast<size_t>(kMaxDelimiter)) {
    while (static_cast<size_t>(end - p) >= rs && memcmp(p, m_RecordSep.data(), rs) == 0) {
      p += rs;
      ++skipped;
    }
  } else {
    while (p < end && (*p == '\r' || *p == '\n')) skipped += *p++ == '\n';
  }
  row->nSkippedRecords = skipped;
  row->nSkippedBytes = static_cast<int32_t>(p - begin);
  // Only separators were left: they are consumed, but there is no row, so the status is incomplete
  // and not OK.
  if (p == end) {
    CutStatusAt(status, kCutIncomplete, p, nullptr);
    return end;
  }
  char* rowStart = p;
  if (scratch.spans.size() < m_Own.size()) scratch.spans.resize(m_Own.size());
  CFieldSpan* spans = scratch.spans.data();
  // The one-pass cutter neither changes bytes, looks for a NULL text nor fills sub-fields, so a
  // layout that needs one of these goes the general way. If it returns null, the row is cut again
  // from rowStart.
  if (!m_SimpleTerms.empty() && !m_bCsv && m_nNullLength < 0 && m_nCaseConversion == 0 &&
      (m_nControlMode == 0 || m_nControlMode == 3) && m_Sub.empty()) {
    if (char* next = CutSimpleRecord(rowStart, end, row, scratch)) {
      CutStatusAt(status, kCutOk, rowStart, nullptr);
      return next;
    }
  }
  bool tooWide = false;
  const int64_t width = m_nMaxWidth;

  for (const Step& s : m_Steps) {
    if (s.kind == 0) {
      for (char c : s.bytes) {
        // Running out of bytes is told apart from a wrong byte: the first is incomplete, the
        // second a mismatch with its position.
        if (p == end) {
          CutStatusAt(status, kCutIncomplete, rowStart, nullptr);
          return begin;
        }
        if (*p != c) {
          CutStatusAt(status, kCutMismatch, rowStart, p);
          return begin;
        }
        ++p;
      }
      continue;
    }
    CFieldSpan& span = spans[s.field];
    span.bQuoted = false;
    if (s.kind == 2) {
      // The gap and the field must both be there: a gap of 3 and a length of 3 need 6 bytes.
      if (end - p < static_cast<int64_t>(s.skip) + s.length) {
        CutStatusAt(status, kCutIncomplete, rowStart, nullptr);
        return begin;
      }
      span.pBegin = p + s.skip;
      span.pEnd = span.pBegin + s.length;
      p = span.pEnd;
      if (s.length > width) {
        printf("Input field is too long ( > %d)\n", m_nMaxWidth - 1);
        CutStatusAt(status, kCutMismatch, rowStart, p - 1);
        return begin;
      }
      continue;
    }
    const std::string& t = s.bytes;
    char* fieldEnd = nullptr;
    if (t.empty()) {
      // An empty terminator stands at once: the field is empty.
      span.pBegin = span.pEnd = p;
    } else if (!m_bCsv) {
      const char first = t[0];
      const size_t tn = t.size();
      // The search looks for the first terminator byte and then compares the rest. With the
      // terminator "||" in "a|b||" the first bar fails at 'b', and the search goes on one byte
      // later.
      for (char* q = p;; ++q) {
        q = FindByte(q, end, first);
        if (!q || static_cast<size_t>(end - q) < tn) {
          CutStatusAt(status, kCutIncomplete, rowStart, nullptr);
          return begin;
        }
        if (tn == 1 || memcmp(q + 1, t.data() + 1, tn - 1) == 0) {
          fieldEnd = q;
          break;
        }
      }
      span.pBegin = p;
      span.pEnd = fieldEnd;
      p = fieldEnd + tn;
    } else {
      // CSV: the first byte of the terminator ends the field outside quotes.
      const char delim = t[0];
      int32_t quotes = 0;
      char* q = p;
      // general stays true for fields that the two quick scans cannot finish. The loop below then
      // goes on from q with the quotes counted so far.
      bool general = true;
      if (q < end && *q != '"') {
        // Unquoted: up to the delimiter unless a quote comes first.
        while (q < end && *q != delim && *q != '"') ++q;
        general = q == end || *q == '"';
      } else if (q < end) {
        // Quoted: from quote to quote; a doubled one is data.
        for (quotes = 1, ++q;;) {
          q = static_cast<char*>(memchr(q, '"', static_cast<size_t>(end - q)));
          // A quote as the last byte of the buffer could be the closing one or the first of a
          // pair, so the row is incomplete until the next byte is known.
          if (!q || q + 1 >= end) {
            CutStatusAt(status, kCutIncomplete, rowStart, nullptr);
            return begin;
          }
          if (q[1] == '"') {
            // For "a""b" in quotes the count runs 1, 3, 4. An even count means that q is outside
            // the quotes.
            quotes += 2;
            q += 2;
            continue;
          }
          ++quotes;
          ++q;
          if (*q == '\r' && q + 1 < end && q[1] == delim) ++q;
          // Text after the closing quote, as in "a"x, is a mismatch at the x.
          if (*q != delim) {
            CutStatusAt(status, kCutMismatch, rowStart, q);
            return begin;
          }
          general = false;
          break;
        }
      }
      for (; general; ++q) {
        if (q == end) {
          CutStatusAt(status, kCutIncomplete, rowStart, nullptr);
          return begin;
        }
        if (*q == '"') {
          ++quotes;
          continue;
        }
        // After a closing quote only the delimiter (or CR before it) may follow.
        if (quotes > 0 && quotes % 2 == 0 && q[-1] == '"' && *q != delim &&
            !(*q == '\r' && q + 1 < end && q[1] == delim)) {
          CutStatusAt(status, kCutMismatch, rowStart, q);
          return begin;
        }
        // A delimiter ends the field only outside quotes. In a"b,c", the first comma is inside and
        // is text, the second ends the field.
        if (*q == delim && quotes % 2 == 0) break;
      }
      // The cut goes on to the end of the row instead of stopping, so the caller receives the
      // place where the next row starts.
      if (q - p > width) tooWide = true;
      span.pBegin = p;
      span.pEnd = q;
      span.bQuoted = quotes > 0;
      p = q + 1;
      // The delimiter was the first byte of the terminator. The others must follow at once.
      for (size_t k = 1; k < t.size(); ++k, ++p) {
        if (p == end) {
          CutStatusAt(status, kCutIncomplete, rowStart, nullptr);
          return begin;
        }
        if (*p != t[k]) {
          CutStatusAt(status, kCutMismatch, rowStart, p);
          return begin;
        }
      }
      if (tooWide) continue;
      fieldEnd = span.pEnd;
    }
    // Fields outside CSV count the terminator toward the width, as the one-pass cutter does.
    if (!m_bCsv && span.pEnd - span.pBegin + static_cast<int64_t>(t.size()) > width) {
      printf("Input field is too long ( > %d)\n", m_nMaxWidth - 1);
      CutStatusAt(status, kCutMismatch, rowStart, p - 1);
      return begin;
    }
  }
  if (tooWide) {
    CutStatusAt(status, kCutTooWide, rowStart, nullptr);
    return p;
  }

  // Trimming and the checks first: no byte changes before the row is known good.
  // Without a NULL text and with control bytes kept, only a field that is
  // the byte 127 alone is refused.
  const int32_t n = static_cast<int32_t>(m_Own.size());
  const bool only127 = m_nNullLength < 0 && (m_nControlMode == 0 || m_nControlMode == 3);
  for (int32_t i = 0; i < n; ++i) {
    CFieldSpan& s = spans[i];
    // Blanks inside quotes are data, so a quoted field is not trimmed.
    if (!s.bQuoted) {
      char* b = s.pBegin;
      char* e = s.pEnd;
      if (m_bTrimLeading)
        while (b < e && (*b == 0 || IsWhite(static_cast<unsigned char>(*b)))) ++b;
      while (e > b && m_aTrailing[static_cast<unsigned char>(e[-1])]) --e;
      s.pBegin = b;
      s.pEnd = e;
    }
    const char* bad = nullptr;
    // The length is tested first, so the byte of an empty field is not read. Other fields skip the
    // full check.
    if (only127 && (s.pEnd - s.pBegin != 1 || static_cast<unsigned char>(*s.pBegin) != 127)) continue;
    if (!CheckField(spans[i].pBegin, spans[i].pEnd, spans[i].bQuoted, &bad)) {
      CutStatusAt(status, m_bCsv ? kCutCsvInvalidChar : kCutInvalidChar, rowStart, bad);
      status->pField = m_Own[static_cast<size_t>(i)];
      return m_bCsv ? p : begin;
    }
  }

  row->pText = rowStart;
  row->nLength = static_cast<int32_t>(p - rowStart);
  row->pReadText = rowStart;
  row->nReadLength = row->nLength;
  // The copy must be taken before the loop below changes bytes in place. The reject files write
  // pReadText, the row as it was read.
  if (m_bKeepReadCopy) {
    scratch.readCopy.assign(rowStart, p);
    row->pReadText = scratch.readCopy.data();
  }

  CRowField* fields = row->Fields();
  for (int32_t i = 0; i < n; ++i) {
    CFieldSpan& s = spans[i];
    char* b = s.pBegin;
    char* e = s.pEnd;
    if (m_bCsv && s.bQuoted && e - b >= 2 && *b == '"' && e[-1] == '"' &&
        !memchr(b + 1, '"', static_cast<size_t>(e - b - 2))) {
      // No quote inside: the text between the quotes is the field as it stands.
      ++b;
      --e;
    } else if (m_bCsv && s.bQuoted) {
      // Unquoted text written back over the end of the span.
      char* w = e;
      char* r = e;
      if (r > b && r[-1] == '\r') --r;
      if (r > b && r[-1] == '"') --r;
      char* first = b < r && *b == '"' ? b + 1 : b;
      while (r > first) {
        char c = *--r;
        if (c == '"') {
          if (r > first && r[-1] == '"') --r;
          else continue;  // a lone quote is dropped
        }
        *--w = c;
      }
      b = w;
    } else if (m_bCsv && e > b && e[-1] == '\r') {
      --e;
    }
    // Tested after the quotes are gone. The NULL text is spared the changes below, so that
    // ApplyRules still recognises it.
    bool isNullText = m_nNullLength >= 0 && e - b == m_nNullLength &&
                      memcmp(b, m_NullString.data(), static_cast<size_t>(m_nNullLength)) == 0;
    if (!isNullText) {
      if (m_nControlMode == 2)
        for (char* q = b; q < e; ++q) {
          unsigned char c = static_cast<unsigned char>(*q);
          if ((c < 32 || c == 127) && !(s.bQuoted && c == '\n')) *q = ' ';
        }
      // Just the ASCII letters change, and the length stays the same.
      if (m_nCaseConversion == 1) {
        for (char* q = b; q < e; ++q)
          if (*q >= 'A' && *q <= 'Z') *q = static_cast<char>(*q + 32);
      } else if (m_nCaseConversion == 2) {
        for (char* q = b; q < e; ++q)
          if (*q >= 'a' && *q <= 'z') *q = static_cast<char>(*q - 32);
      }
    }
    CRowField& out = fields[m_OwnOrdinal[static_cast<size_t>(i)]];
    out.pText = b;
    out.nLength = static_cast<int32_t>(e - b);
  }
  for (const CRecordField* f : m_Sub) {
    const CRowField& base = fields[f->pBase->nOrdinal];
    CRowField& out = fields[f->nOrdinal];
    // A part is cut to what its base has. In a base of 6 bytes, offset 4 with length 5 gives 2
    // bytes, and offset 8 gives an empty text at the end of the base.
    int32_t left = base.nLength - f->nStart;
    out.pText = base.pText ? base.pText + std::min(f->nStart, base.nLength) : nullptr;
    out.nLength = std::max(0, std::min(f->nLength, left));
  }
  CutStatusAt(status, kCutOk, rowStart, nullptr);
  return p;
}

// ------------------------------------------------------------ rules

namespace {
enum : uint8_t { kValue = 0, kMissing = 1, kNull = 2 };
}

// Works in two passes: the first decides for each field between value, null and missing, the
// second writes the results. Deciding first keeps the conditions on the row as it was cut and
// gives the size of the output before anything points into it. Returns 0, kRulesNoRow or
// kRulesPicture.
int CRecordDesc::ApplyRules(CEFamily* family, CRowImage* row, CCutScratch& scratch, CutStatus* status,
                            bool packRow) const {
  const size_t n = m_Fields.size();
  CRowField* fields = row->Fields();
  if (!packRow && !m_bHasConditions && !m_bHasPictures && m_nNullLength < 0) {
    // No rule can change a value: only empty fields become missing.
    for (size_t i = 0; i < n; ++i)
      if (fields[i].nLength == 0) fields[i].pText = nullptr;
    return 0;
  }
  scratch.decisions.resize(n);
  bool current = false;
  if (m_bHasConditions) {
    if (!m_pRuleContext || !m_pRuleContext->EvaluateOperands(row, true, family, nullptr)) return kRulesNoRow;
    current = true;
  }
  size_t need = 0;
  for (size_t i = 0; i < n; ++i) {
    const CRecordField* f = m_Fields[i].get();
    const CRowField& v = fields[i];
    uint8_t d = kValue;
    // The order sets the priority: MISSINGIF, the NULL text, NULLIF, then an empty field as
    // missing. With a NULL text of length 0 an empty field therefore becomes null and not missing.
    if (f->pMissingIf && f->pMissingIf->IsTrue(family)) d = kMissing;
    else if (m_nNullLength >= 0 && v.nLength == m_nNullLength &&
             (m_nNullLength == 0 || memcmp(v.pText, m_NullString.data(), static_cast<size_t>(m_nNullLength)) == 0))
      d = kNull;
    else if (f->pNullIf && f->pNullIf->IsTrue(family)) d = kNull;
    else if (v.nLength == 0) d = kMissing;
    scratch.decisions[i] = d;
    // A picture may lengthen a value, so a full field width is reserved for it. The copy below
    // cuts the result to the same width.
    if (f->nRuleFlags & kRulePicture) need += d == kValue ? static_cast<size_t>(m_nMaxWidth) : 1;
    else if (packRow) need += d == kNull ? 1 : d == kValue ? static_cast<size_t>(v.nLength) : 0;
  }
  if (current) m_pRuleContext->Release(family);
  // Resized before the data pointer is taken. The fields will point into this buffer, so it must
  // not grow during the second pass, and the next row cut with this scratch overwrites it.
  if (scratch.output.size() < need + 1) scratch.output.resize(need + 1);
  char* out = scratch.output.data();
  char* w = out;
  for (size_t i = 0; i < n; ++i) {
    const CRecordField* f = m_Fields[i].get();
    CRowField& v = fields[i];
    switch (scratch.decisions[i]) {
      case kMissing:
        v.pText = nullptr;
        v.nLength = 0;
        continue;
      case kNull:
        if (packRow || (f->nRuleFlags & kRulePicture)) {
          *w = kNullMarker;
          v.pText = w++;
        } else {
          // Fields that are not packed share one marker byte in the scratch, which must stay as it
          // is while the row is in use.
          v.pText = &scratch.nullMarker;
        }
        v.nLength = 1;
        continue;
      default: break;
    }
    // The value needs no change and stays where the cutter found it.
    if (!packRow && !(f->nRuleFlags & kRulePicture)) continue;
    const char* src = v.pText;
    size_t len = static_cast<size_t>(v.nLength);
    if (f->nRuleFlags & kRulePicture) {
      int r = ApplyPicture(f->picture, v.pText, v.nLength, &scratch.picture, &scratch.pictureWork);
      // 2 means that the picture has required parts and no alternative fits. The row is refused
      // with the field and its offset. With 1 the value is kept as it stands.
      if (r == 2) {
        status->nCode = kRulesPicture;
        status->nCount = v.nLength;
        status->pField = f;
        status->nOffset = static_cast<int32_t>(v.pText - row->pText);
        status->nReserved = 0;
        return kRulesPicture;
      }
      if (r == 0) {
        src = scratch.picture.data();
        len = std::min(scratch.picture.size(), static_cast<size_t>(m_nMaxWidth));
      }
    }
    memcpy(w, src, len);
    v.pText = w;
    v.nLength = static_cast<int32_t>(len);
    w += len;
  }
  // The row's text becomes the values laid end to end without separators. "ab", a null and "xyz"
  // make 6 bytes with the marker between them, and a missing field adds none. pReadText still
  // holds the row for the reject file.
  if (packRow) {
    row->pText = out;
    row->nLength = static_cast<int32_t>(w - out);
  }
  return 0;
}

bool CRecordDesc::WritePictureReject(const CRowImage* row) const {
  return !m_pPictureFile || m_pPictureFile->Write(row->pReadText, row->nReadLength);
}

// Returns how many rules fired, or -1 if a reject file could not be written. A row whose operands
// cannot be evaluated fires none. Each rule that fires writes the row, so two rules with one file
// write it twice.
int CRecordDesc::ApplySkipIf(CEFamily* family, CRowImage* row) const {
  if (m_SkipIf.empty()) return 0;
  if (!m_pRuleContext || !m_pRuleContext->EvaluateOperands(row, true, family, nullptr)) return 0;
  int fired = 0;
  bool failed = false;
  for (const CSkipIfRule& r : m_SkipIf) {
    if (!r.pCondition->IsTrue(family)) continue;
    ++fired;
    // A failed write does not stop the loop: the other rules still get their row and the context
    // is released.
    if (!r.pFile->Write(row->pReadText, row->nReadLength)) failed = true;
  }
  m_pRuleContext->Release(family);
  return failed ? -1 : fired;
}

// ------------------------------------------------------------ the script object's row calls

void CSyntBlock::SetFieldBufferSize(int32_t width) { m_pRecord->SetMaxFieldWidth(width); }
void CSyntBlock::SetTrailingBlankTable(const uint8_t table[256]) { m_pRecord->SetTrailingBlankTable(table); }
void CSyntBlock::SetNullString(const char* text, int32_t length) { m_pRecord->SetNullString(text, length); }

void CSyntBlock::FieldCutterInit() {
  // Modes other than 1, 2 and 3 are taken as 3, which refuses just a field that is the byte 127
  // alone.
  m_pRecord->SetControlMode(m_nUnprintable >= 1 && m_nUnprintable <= 3 ? m_nUnprintable : 3);
  m_pRecord->SetTrimLeading(m_nTrimLeading != 0);
  m_pRecord->SetCaseConversion(m_nCaseConversion);
  if (m_nCutterBufferSize > 0) m_pRecord->SetMaxFieldWidth(m_nCutterBufferSize);
  // Comes last because it works out from the settings above whether a copy of the read row must be
  // kept.
  m_pRecord->FieldCutterInit();
}

// The cutter is const and keeps what it changes for a row in this object, so cuts that run at the
// same time each need their own.
std::unique_ptr<CCutScratch> CSyntBlock::NewCutScratch() const {
  auto s = std::make_unique<CCutScratch>();
  s->spans.resize(static_cast<size_t>(m_pRecord->FieldCount()));
  return s;
}

char* CSyntBlock::CutRowFields(char* begin, char* end, CRowImage* row, CutStatus* status, CCutScratch& scratch) {
  char* r;
  if (begin == end) {
    *status = CutStatus{kCutIncomplete, 0, nullptr, -1, 0};
    r = begin;
  } else {
    r = m_pRecord->CutRecord(begin, end, row, status, scratch);
  }
  // The count of skipped records is reported only while both filter flags are on.
  if (!m_bRowFilters || !m_bSkipRowFilters) row->nSkippedRecords = 0;
  return r;
}

int CSyntBlock::ApplySkipIf(CEFamily* family, CRowImage* row) {
  if (!m_bRowFilters || !m_bSkipRowFilters) return 0;
  return m_pRecord->ApplySkipIf(family, row);
}

int CSyntBlock::ApplyFieldRules(CEFamily* family, CRowImage* row, CutStatus* status, CCutScratch& scratch) {
  if (!m_bRowFilters || !m_bSkipRowFilters) return 0;
  // The row is packed only when some expression reads the record by position, as copying each
  // value costs time.
  int r = m_pRecord->ApplyRules(family, row, scratch, status, m_pExprSpace && m_pExprSpace->ReadsRowPositions());
  // The refused row goes to the picture file first. If that write fails the result is -1 instead
  // of kRulesPicture.
  if (r == kRulesPicture && !m_pRecord->WritePictureReject(row)) return -1;
  return r;
}

// Returns the byte after the newline. Without one it returns end + 1, which differs from the end
// returned when the newline is the last byte.
const char* CSyntBlock::FindLineEnd(const char* begin, const char* end) {
  const void* nl = begin < end ? memchr(begin, '\n', static_cast<size_t>(end - begin)) : nullptr;
  return nl ? static_cast<const char*>(nl) + 1 : end + 1;
}

}  // namespace loader

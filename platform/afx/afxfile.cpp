/*
 * Implements three kinds of file behind one virtual interface: an operating system descriptor, a
 * byte vector in memory, and a line-oriented file with read-ahead and CR LF translation. CFile
 * keeps its position in the descriptor itself, while CMemFile uses an index into its vector.
 * CStdioFile builds on CFile's methods, and in text mode the descriptor runs ahead of what the
 * caller has read. Seek, Write, GetPosition and RemainingBytes allow for that difference,
 * m_in.size() - m_inPos.
 */
#include "platform/afx/afxfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <string>

IMPLEMENT_DYNAMIC(CFile, CObject)
IMPLEMENT_DYNAMIC(CMemFile, CFile)
IMPLEMENT_DYNAMIC(CStdioFile, CFile)

CFile::CFile(const char* fileName, UINT openFlags) {
  CFileException error;
  if (!Open(fileName, openFlags, &error))
    AfxThrowFileException(error.m_cause, error.m_lOsError, error.m_strFileName);
}

// Virtual calls in a destructor stop at this class, so CFile::Abort runs here even for derived
// files. It closes without throwing, as a destructor needs.
CFile::~CFile() { Abort(); }

BOOL CFile::Open(const char* fileName, UINT openFlags, CFileException* error) {
  // An open object gives up its earlier file first, so a failed open leaves it closed.
  if (IsOpen()) Abort();
  int flags = O_CLOEXEC;
  switch (openFlags & 3) {
    case modeRead: flags |= O_RDONLY; break;
    case modeWrite: flags |= O_WRONLY; break;
    default: flags |= O_RDWR; break;
  }
  if (openFlags & modeCreate) {
    flags |= O_CREAT;
    if (!(openFlags & modeNoTruncate)) flags |= O_TRUNC;
  }
  int fd = ::open(fileName, flags, 0666);
  if (fd < 0) {
    int err = errno;
    if (error != nullptr) {
      error->m_cause = CFileException::OsErrorToException(err);
      error->m_lOsError = err;
      error->m_strFileName = fileName;
    }
    return FALSE;
  }
  m_hFile = fd;
  m_strFileName = fileName;
  return TRUE;
}

void CFile::ThrowOsError(int err) const {
  AfxThrowFileException(CFileException::OsErrorToException(err), err, m_strFileName);
}

UINT CFile::Read(void* buffer, UINT count) {
  UINT done = 0;
  // One read may give fewer bytes than asked, as a pipe does: 100 of 300 leads to a second read of
  // 200 at buffer + 100. Only a result of 0 counts as the end.
  while (done < count) {
    ssize_t n = ::read(m_hFile, static_cast<char*>(buffer) + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ThrowOsError(errno);
    if (n == 0) break;
    done += static_cast<UINT>(n);
  }
  return done;
}

void CFile::Write(const void* buffer, UINT count) {
  UINT done = 0;
  while (done < count) {
    ssize_t n = ::write(m_hFile, static_cast<const char*>(buffer) + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ThrowOsError(errno);
    done += static_cast<UINT>(n);
  }
}

ULONGLONG CFile::Seek(LONGLONG offset, UINT from) {
  int whence = from == current ? SEEK_CUR : from == end ? SEEK_END : SEEK_SET;
  off_t r = ::lseek(m_hFile, offset, whence);
  if (r < 0) ThrowOsError(errno);
  return static_cast<ULONGLONG>(r);
}

ULONGLONG CFile::GetPosition() const {
  off_t r = ::lseek(m_hFile, 0, SEEK_CUR);
  if (r < 0) ThrowOsError(errno);
  return static_cast<ULONGLONG>(r);
}

ULONGLONG CFile::GetLength() const {
  struct stat st;
  if (::fstat(m_hFile, &st) != 0) ThrowOsError(errno);
  return static_cast<ULONGLONG>(st.st_size);
}

void CFile::SetLength(ULONGLONG length) {
  if (::ftruncate(m_hFile, static_cast<off_t>(length)) != 0) ThrowOsError(errno);
}

void CFile::Flush() {
  // fsync answers EINVAL for descriptors that cannot be synchronised, such as pipes; that is no
  // failure here.
  if (IsOpen() && ::fsync(m_hFile) != 0 && errno != EINVAL) ThrowOsError(errno);
}

void CFile::Close() {
  if (!IsOpen()) return;
  int fd = m_hFile;
  // The handle is forgotten before closing, so a throw below leaves the object closed and the
  // destructor does not close the same number again, which another file may hold by then.
  m_hFile = hFileNull;
  if (::close(fd) != 0 && errno != EINTR) ThrowOsError(errno);
}

void CFile::Abort() {
  if (IsOpen()) ::close(m_hFile);
  m_hFile = hFileNull;
}

LONGLONG CFile::RemainingBytes() const {
  struct stat st;
  if (!IsOpen() || ::fstat(m_hFile, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  off_t pos = ::lseek(m_hFile, 0, SEEK_CUR);
  if (pos < 0) return -1;
  return st.st_size > pos ? st.st_size - pos : 0;
}

CMemFile::CMemFile(const BYTE* data, UINT size, UINT growBytes)
    : m_data(data, data + size), m_growBytes(growBytes) {}

BOOL CMemFile::Open(const char*, UINT, CFileException* error) {
  if (error != nullptr) error->m_cause = CFileException::genericException;
  return FALSE;
}

UINT CMemFile::Read(void* buffer, UINT count) {
  // The test comes first because the sizes are unsigned: with 10 bytes and position 20 the
  // subtraction would wrap.
  size_t n = m_position < m_data.size() ? std::min<size_t>(count, m_data.size() - m_position) : 0;
  if (n) memcpy(buffer, m_data.data() + m_position, n);
  m_position += n;
  return static_cast<UINT>(n);
}

void CMemFile::Write(const void* buffer, UINT count) {
  if (count == 0) return;
  if (m_position + count > m_data.size()) {
    // m_growBytes is a switch rather than a step: 0 limits the file to the vector's present
    // capacity, other values let the vector choose its growth.
    if (m_growBytes == 0 && m_position + count > m_data.capacity())
      AfxThrowFileException(CFileException::diskFull, ENOSPC);
    try {
      // Writing after a seek past the end fills the gap with zeros: 10 bytes, position 20 and
      // count 5 give 25 bytes, with 10 to 19 zero.
      m_data.resize(m_position + count);
    } catch (const std::bad_alloc&) {
      AfxThrowMemoryException();
    }
  }
  memcpy(m_data.data() + m_position, buffer, count);
  m_position += count;
}

ULONGLONG CMemFile::Seek(LONGLONG offset, UINT from) {
  LONGLONG base = from == current ? static_cast<LONGLONG>(m_position)
                  : from == end   ? static_cast<LONGLONG>(m_data.size())
                                  : 0;
  if (base + offset < 0) AfxThrowFileException(CFileException::badSeek, EINVAL);
  m_position = static_cast<size_t>(base + offset);
  return m_position;
}

void CMemFile::SetLength(ULONGLONG length) {
  try {
    m_data.resize(length);
  } catch (const std::bad_alloc&) {
    AfxThrowMemoryException();
  }
  if (m_position > length) m_position = length;
}

void CMemFile::Close() {
  // The content goes with the close, so Bytes() has to be read or copied before.
  m_data.clear();
  m_position = 0;
}

LONGLONG CMemFile::RemainingBytes() const {
  return m_position < m_data.size() ? static_cast<LONGLONG>(m_data.size() - m_position) : 0;
}

CStdioFile::CStdioFile(const char* fileName, UINT openFlags) {
  CFileException error;
  if (!Open(fileName, openFlags, &error))
    AfxThrowFileException(error.m_cause, error.m_lOsError, error.m_strFileName);
}

BOOL CStdioFile::Open(const char* fileName, UINT openFlags, CFileException* error) {
  m_in.clear();
  m_inPos = 0;
  m_bText = (openFlags & typeText) != 0;
  return CFile::Open(fileName, openFlags, error);
}

// Drops the consumed bytes, then appends up to 4096 from the file behind the unread ones. Unread
// bytes move to the front, so indices into m_in must be taken again after a call. False means the
// file gave no more.
bool CStdioFile::Fill() {
  constexpr UINT kStep = 4096;
  if (m_inPos > 0) {
    m_in.erase(m_in.begin(), m_in.begin() + static_cast<std::ptrdiff_t>(m_inPos));
    m_inPos = 0;
  }
  size_t at = m_in.size();
  m_in.resize(at + kStep);
  UINT n = CFile::Read(m_in.data() + at, kStep);
  m_in.resize(at + n);
  return n > 0;
}

void CStdioFile::DropReadAhead() {
  size_t ahead = m_in.size() - m_inPos;
  m_in.clear();
  m_inPos = 0;
  // The descriptor stands after the whole block: 4096 read and 10 consumed means moving back 4086,
  // to byte 10. With nothing unread no seek is made, so a file that cannot seek still passes.
  if (ahead > 0) CFile::Seek(-static_cast<LONGLONG>(ahead), current);
}

UINT CStdioFile::Read(void* buffer, UINT count) {
  char* out = static_cast<char*>(buffer);
  UINT done = 0;
  if (!m_bText) {
    // Binary: what was read ahead, then straight from the file.
    size_t ahead = std::min<size_t>(m_in.size() - m_inPos, count);
    if (ahead > 0) memcpy(out, m_in.data() + m_inPos, ahead);
    m_inPos += ahead;
    done = static_cast<UINT>(ahead);
    if (m_inPos == m_in.size()) m_in.clear(), m_inPos = 0;
    return done < count ? done + CFile::Read(out + done, count - done) : done;
  }
  while (done < count) {
    if (m_inPos == m_in.size() && !Fill()) break;
    char c = m_in[m_inPos];
    if (m_bText && c == '\r') {
      // A CR is dropped only when the next byte is LF.
      if (m_inPos + 1 == m_in.size()) Fill();
      // With the CR at index 4095 of 4096, Fill() moves it to index 0 and an LF arrives at 1. A CR
      // that ends the file is kept.
      if (m_inPos + 1 < m_in.size() && m_in[m_inPos + 1] == '\n') {
        ++m_inPos;
        continue;
      }
    }
    out[done++] = c;
    ++m_inPos;
  }
  return done;
}

void CStdioFile::Write(const void* buffer, UINT count) {
  // Without this the bytes would land after the block read ahead, not at the caller's position.
  if (!m_in.empty()) DropReadAhead();
  if (!m_bText) {
    CFile::Write(buffer, count);
    return;
  }
  const char* text = static_cast<const char*>(buffer);
  std::string out;
  out.reserve(count + count / 16);
  for (UINT i = 0; i < count; ++i) {
    if (text[i] == '\n') out += '\r';
    out += text[i];
  }
  CFile::Write(out.data(), static_cast<UINT>(out.size()));
}

ULONGLONG CStdioFile::Seek(LONGLONG offset, UINT from) {
  // Must come first: an offset from `current` counts from the caller's position, not the
  // descriptor's.
  DropReadAhead();
  return CFile::Seek(offset, from);
}

ULONGLONG CStdioFile::GetPosition() const { return CFile::GetPosition() - (m_in.size() - m_inPos); }

void CStdioFile::Close() {
  m_in.clear();
  m_inPos = 0;
  CFile::Close();
}

void CStdioFile::Abort() {
  m_in.clear();
  m_inPos = 0;
  CFile::Abort();
}

LONGLONG CStdioFile::RemainingBytes() const {
  LONGLONG r = CFile::RemainingBytes();
  // In text mode this is an upper limit on what Read delivers, since CR LF counts as two bytes
  // here.
  return r < 0 ? r : r + static_cast<LONGLONG>(m_in.size() - m_inPos);
}

void CStdioFile::WriteString(const char* text) {
  if (text != nullptr) Write(text, static_cast<UINT>(strlen(text)));
}

BOOL CStdioFile::ReadString(CString& line) {
  std::string out;
  // Tells an empty line from the end: a lone LF gives TRUE with an empty line, no bytes at all
  // give FALSE. A last line without LF still counts.
  bool any = false;
  char c;
  while (Read(&c, 1) == 1) {
    any = true;
    if (c == '\n') break;
    out += c;
  }
  line = CString(std::move(out));
  return any;
}

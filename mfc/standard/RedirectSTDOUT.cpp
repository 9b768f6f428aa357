/*
 * Drains a pipe on a separate thread into RedirectedStream, with a second pipe that serves only to
 * wake that thread. PrepareRedirect makes both pipes and starts the run object, whose Action calls
 * back into its owner's ReadPipeThreadProc. That loop ends at the end of the data, on a read or
 * poll error, or after WakeReader. The thread uses the descriptors until it ends, so the
 * destructor ends it before closing them.
 */
#include "mfc/standard/RedirectSTDOUT.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "mfc/standard/MsgBox.h"

class CReadThreadRun final : public CThreadRunA {
 public:
  explicit CReadThreadRun(CRedirectSTDOUT* owner) : m_pOwner(owner) {}
  ~CReadThreadRun() override {
    // Finish from here, where Terminate is still this class's.
    if (GetThreadHandle() != nullptr) {
      try {
        Finish();
      } catch (CException* e) {
        e->Delete();
      }
    }
  }
  // The grace period, then the reader is woken and ends.
  bool Terminate(DWORD milliseconds) override {
    if (IsProcessOver()) return true;
    m_bTerminate = true;
    if (!WaitThreadEnd(milliseconds)) m_pOwner->WakeReader();
    return CThreadRunA::Terminate(INFINITE);
  }

 protected:
  int Action() override {
    m_pOwner->ReadPipeThreadProc();
    return 0;
  }

 private:
  CRedirectSTDOUT* m_pOwner;
};

namespace {

// Leaves -1 behind, so a descriptor that was never opened or is already closed is skipped.
void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

// When the allocation fails m_pReader stays null, and Init and Done then answer false.
CRedirectSTDOUT::CRedirectSTDOUT() {
  try {
    m_pReader = std::make_unique<CReadThreadRun>(this);
  } catch (const std::bad_alloc&) {
  }
}

CRedirectSTDOUT::~CRedirectSTDOUT() {
  m_pReader.reset();
  CloseFd(m_hWrite);
  CloseFd(m_hRead);
  CloseFd(m_wakeRead);
  CloseFd(m_wakeWrite);
}

CThreadRunA* CRedirectSTDOUT::GetReader() { return m_pReader.get(); }

bool CRedirectSTDOUT::Init() { return PrepareRedirect(); }

bool CRedirectSTDOUT::PrepareRedirect() {
  // m_hRead stays set until destruction, so an object that has been started cannot be started
  // again, even after Done.
  if (m_pReader == nullptr || m_hRead >= 0) return false;
  if (!AfxCreatePipe(m_hRead, m_hWrite)) return false;
  if (!AfxCreatePipe(m_wakeRead, m_wakeWrite)) {
    CloseFd(m_hRead);
    CloseFd(m_hWrite);
    return false;
  }
  return m_pReader->Run();
}

bool CRedirectSTDOUT::CloseHandle() {
  if (m_hWrite < 0) return false;
  // The member is cleared before the close, so even a failed close is not tried twice on the same
  // number.
  int fd = m_hWrite;
  m_hWrite = -1;
  return ::close(fd) == 0;
}

bool CRedirectSTDOUT::Done() {
  if (m_pReader == nullptr) return false;
  return m_pReader->Finish();
}

void CRedirectSTDOUT::WakeReader() {
  // The flag stops a loop that is busy reading; the byte ends a poll on an empty pipe. The byte is
  // never read, so a wake that arrives just before poll still makes it return.
  m_bWake = true;
  char b = 1;
  while (::write(m_wakeWrite, &b, 1) < 0 && errno == EINTR) {
  }
}

void CRedirectSTDOUT::ReadPipeThreadProc() {
  BYTE buffer[2048];
  bool deliver = true;
  pollfd fds[2] = {{m_hRead, POLLIN, 0}, {m_wakeRead, POLLIN, 0}};
  // The read end is this process's alone, so it can be non-blocking: a
  // block costs one read, and poll runs only when the pipe is empty.
  ::fcntl(m_hRead, F_SETFL, ::fcntl(m_hRead, F_GETFL) | O_NONBLOCK);
  while (!m_bWake) {
    ssize_t n = ::read(m_hRead, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
      continue;
    }
    if (n <= 0) return;
    if (!deliver) continue;
    try {
      deliver = RedirectedStream(buffer, static_cast<int>(n));
    } catch (CException* e) {
      e->Delete();
      deliver = false;
    }
  }
}

bool CRedirectSTDOUT::RedirectedStream(BYTE* data, int length) {
  CString discarded(reinterpret_cast<const char*>(data), length);
  return true;
}

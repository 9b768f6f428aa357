// The operating-system user that owns the client's end of a TCP connection
// on this host, from the kernel's socket table (sock_diag): one exact lookup
// of the peer's socket by its four addresses and ports.
#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "server/comm/cm/cm.h"

namespace {

struct Ends {
  int family = 0;
  uint16_t localPort = 0, peerPort = 0;  // network order
  uint32_t local[4] = {}, peer[4] = {};  // network order
};

bool endsOf(int fd, Ends* e) {
  sockaddr_storage l{}, p{};
  socklen_t ln = sizeof l, pn = sizeof p;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&l), &ln) != 0 ||
      getpeername(fd, reinterpret_cast<sockaddr*>(&p), &pn) != 0 || l.ss_family != p.ss_family)
    return false;
  e->family = l.ss_family;
  if (l.ss_family == AF_INET) {
    const auto* a = reinterpret_cast<const sockaddr_in*>(&l);
    const auto* b = reinterpret_cast<const sockaddr_in*>(&p);
    e->localPort = a->sin_port;
    e->peerPort = b->sin_port;
    e->local[0] = a->sin_addr.s_addr;
    e->peer[0] = b->sin_addr.s_addr;
    return true;
  }
  if (l.ss_family == AF_INET6) {
    const auto* a = reinterpret_cast<const sockaddr_in6*>(&l);
    const auto* b = reinterpret_cast<const sockaddr_in6*>(&p);
    e->localPort = a->sin6_port;
    e->peerPort = b->sin6_port;
    std::memcpy(e->local, &a->sin6_addr, 16);
    std::memcpy(e->peer, &b->sin6_addr, 16);
    return true;
  }
  return false;
}

// The owner of the socket whose own end is `e`'s peer and whose other end
// is `e`'s local one; -1 when the table has none.
int64_t ownerOf(const Ends& e) {
  const int nl = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (nl < 0) return -1;
  struct {
    nlmsghdr h;
    inet_diag_req_v2 r;
  } req{};
  req.h.nlmsg_len = sizeof req;
  req.h.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  req.h.nlmsg_flags = NLM_F_REQUEST;
  req.r.sdiag_family = static_cast<uint8_t>(e.family);
  req.r.sdiag_protocol = IPPROTO_TCP;
  req.r.idiag_states = ~0u;
  req.r.id.idiag_sport = e.peerPort;
  req.r.id.idiag_dport = e.localPort;
  std::memcpy(req.r.id.idiag_src, e.peer, sizeof e.peer);
  std::memcpy(req.r.id.idiag_dst, e.local, sizeof e.local);
  req.r.id.idiag_cookie[0] = req.r.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  int64_t owner = -1;
  if (sendto(nl, &req, sizeof req, 0, reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel) ==
      static_cast<ssize_t>(sizeof req)) {
    alignas(nlmsghdr) char reply[1024];
    const ssize_t n = recv(nl, reply, sizeof reply, 0);
    const auto* h = reinterpret_cast<const nlmsghdr*>(reply);
    if (n >= static_cast<ssize_t>(NLMSG_LENGTH(sizeof(inet_diag_msg))) && NLMSG_OK(h, static_cast<uint32_t>(n)) &&
        h->nlmsg_type == SOCK_DIAG_BY_FAMILY) {
      const auto* m = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
      // The lookup matched all four; the answer names them again.
      if (m->id.idiag_sport == e.peerPort && m->id.idiag_dport == e.localPort) owner = m->idiag_uid;
    }
  }
  close(nl);
  return owner;
}

}  // namespace

bool CmIsLoopbackAddress(const char* acPeerAddress) {
  if (!acPeerAddress) return false;
  in_addr v4{};
  if (inet_pton(AF_INET, acPeerAddress, &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (inet_pton(AF_INET6, acPeerAddress, &v6) != 1) return false;
  if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
  return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
}

int64_t CmPeerOwner(int64_t ulSession) {
  Ends e;
  if (ulSession <= 0 || !endsOf(static_cast<int>(ulSession), &e)) return -1;
  return ownerOf(e);
}

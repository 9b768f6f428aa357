/*
 * Turns a Store into one checksummed byte string and back, and puts that string on disk in a
 * single step. encode and decode must agree field by field, so a change to one needs the same
 * change in the other. load treats an absent file as an empty store but reports a damaged one, and
 * replace writes whatever it is given. A change therefore holds a WriteLock from before load until
 * after replace, and stops when load fails; otherwise one writer could undo another's change or
 * overwrite a store it could not read.
 */
#include "platform/registry/regstore.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "platform/registry/registry.h"

namespace regstore {

namespace {

constexpr char kMagic[4] = {'C', 'V', 'R', 'G'};
constexpr uint32_t kVersion = 1;

std::array<uint32_t, 256> make_crc_table() {
  std::array<uint32_t, 256> t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t[i] = c;
  }
  return t;
}

uint32_t crc32(const std::string& bytes, size_t n) {
  static const std::array<uint32_t, 256> table = make_crc_table();
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) c = table[(c ^ static_cast<uint8_t>(bytes[i])) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

void put32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>(v >> (8 * i));
}

void put_bytes(std::string& out, const std::string& s) {
  put32(out, static_cast<uint32_t>(s.size()));
  out += s;
}

class Reader {
 public:
  Reader(const std::string& b, size_t end) : m_b(b), m_end(end) {}
  bool u32(uint32_t* v) {
    if (m_end - m_pos < 4) return false;
    *v = 0;
    for (int i = 0; i < 4; ++i) *v |= static_cast<uint32_t>(static_cast<uint8_t>(m_b[m_pos + i])) << (8 * i);
    m_pos += 4;
    return true;
  }
  bool bytes(std::string* s) {
    uint32_t n;
    // The length is compared with the bytes that remain, a difference that cannot wrap because
    // m_pos never passes m_end.
    if (!u32(&n) || m_end - m_pos < n) return false;
    s->assign(m_b, m_pos, n);
    m_pos += n;
    return true;
  }
  bool done() const { return m_pos == m_end; }

 private:
  const std::string& m_b;
  size_t m_end;
  size_t m_pos = 0;
};

LONG map_errno(int err) {
  switch (err) {
    case EACCES: case EPERM: case EROFS: return ERROR_ACCESS_DENIED;
    case ENOMEM: return ERROR_OUTOFMEMORY;
    default: return ERROR_CANTWRITE;
  }
}

// Creates the folders above a store file; the user's private, the machine's readable.
bool make_parent(const std::string& file, bool machineWide) {
  // Starting at 1 skips the leading slash: "/a/b/user.reg" makes "/a", then "/a/b", and never the
  // last part. Callers read errno straight after a false result.
  for (size_t p = file.find('/', 1); p != std::string::npos; p = file.find('/', p + 1)) {
    std::string dir = file.substr(0, p);
    if (mkdir(dir.c_str(), machineWide ? 0755 : 0700) != 0 && errno != EEXIST) return false;
  }
  return true;
}

bool write_all(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

std::string fold(const std::string& s) {
  std::string f = s;
  for (char& c : f)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return f;
}

// The pointer goes into key.values, so it is lost when that vector grows or an element is erased.
Value* find_value(Key& key, const std::string& name) {
  std::string want = fold(name);
  for (Value& v : key.values)
    if (fold(v.name) == want) return &v;
  return nullptr;
}

std::string encode(const Store& store) {
  std::string out(kMagic, sizeof kMagic);
  put32(out, kVersion);
  uint32_t count = 0;
  // This condition has to match the skip in the loop below, or decode would read the wrong number
  // of keys.
  for (const auto& [folded, key] : store.keys)
    if (!folded.empty() || !key.values.empty()) ++count;
  put32(out, count);
  for (const auto& [folded, key] : store.keys) {
    if (folded.empty() && key.values.empty()) continue;
    put_bytes(out, key.path);
    put32(out, static_cast<uint32_t>(key.values.size()));
    for (const Value& v : key.values) {
      put_bytes(out, v.name);
      put32(out, v.type);
      put_bytes(out, v.data);
    }
  }
  put32(out, crc32(out, out.size()));
  return out;
}

bool decode(const std::string& bytes, Store* store) {
  // 16 is the smallest store: magic, version, key count and checksum of four bytes each.
  if (bytes.size() < 16 || memcmp(bytes.data(), kMagic, 4) != 0) return false;
  size_t body = bytes.size() - 4;
  uint32_t stored = 0;
  for (int i = 0; i < 4; ++i) stored |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[body + i])) << (8 * i);
  if (stored != crc32(bytes, body)) return false;

  Reader r(bytes, body);
  uint32_t magic, version, count;
  if (!r.u32(&magic) || !r.u32(&version) || version != kVersion || !r.u32(&count)) return false;
  store->keys.clear();
  // encode leaves out a root without values, so the root is put back here before the keys are
  // read.
  store->keys[""] = Key{};
  for (uint32_t k = 0; k < count; ++k) {
    Key key;
    uint32_t values;
    if (!r.bytes(&key.path) || !r.u32(&values)) return false;
    for (uint32_t i = 0; i < values; ++i) {
      Value v;
      if (!r.bytes(&v.name) || !r.u32(&v.type) || !r.bytes(&v.data)) return false;
      key.values.push_back(std::move(v));
    }
    store->keys[fold(key.path)] = std::move(key);
  }
  return r.done();
}

LONG load(const std::string& file, Store* store) {
  store->keys.clear();
  store->keys[""] = Key{};
  int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return ERROR_SUCCESS;  // an empty store
    return errno == EACCES ? ERROR_ACCESS_DENIED : ERROR_CANTREAD;
  }
  std::string bytes;
  char buf[65536];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      close(fd);
      return ERROR_CANTREAD;
    }
    if (n == 0) break;
    bytes.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return decode(bytes, store) ? ERROR_SUCCESS : ERROR_BADDB;
}

LONG replace(const std::string& file, const Store& store, bool machineWide) {
  if (!make_parent(file, machineWide)) return map_errno(errno);
  // One fixed name is enough while the caller holds the lock; a file left by a killed writer is
  // truncated and reused.
  std::string tmp = file + ".tmp";
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, machineWide ? 0644 : 0600);
  if (fd < 0) return map_errno(errno);
  // Synced before the rename, so that after a power loss the store's name cannot lead to contents
  // that never reached the disk.
  bool ok = write_all(fd, encode(store)) && fsync(fd) == 0;
  int err = errno;
  ok = close(fd) == 0 && ok;
  if (!ok || rename(tmp.c_str(), file.c_str()) != 0) {
    err = ok ? errno : err;
    unlink(tmp.c_str());
    return map_errno(err);
  }
  // Without a slash rfind gives npos, npos + 1 is 0, and the empty result becomes ".".
  std::string dir = file.substr(0, file.rfind('/') + 1);
  int dfd = open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    fsync(dfd);
    close(dfd);
  }
  return ERROR_SUCCESS;
}

WriteLock::WriteLock(const std::string& file, bool machineWide) {
  if (!make_parent(file, machineWide)) {
    m_status = map_errno(errno);
    return;
  }
  // The lock has its own file because replace renames a new file over the store; a lock on the
  // store itself would stay with the old one.
  std::string lock = file + ".lock";
  m_fd = open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, machineWide ? 0644 : 0600);
  if (m_fd < 0) {
    m_status = map_errno(errno);
    return;
  }
  while (flock(m_fd, LOCK_EX) != 0) {
    if (errno != EINTR) {
      m_status = ERROR_CANTWRITE;
      return;
    }
  }
  m_status = ERROR_SUCCESS;
}

// Closing the descriptor releases the lock; the lock file stays, since removing it would let two
// writers lock different files of that name.
WriteLock::~WriteLock() {
  if (m_fd >= 0) close(m_fd);
}

}  // namespace regstore

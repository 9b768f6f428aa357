/*
 * Seals bytes with AES-256-GCM under a key kept in a file, and opens them again. Both directions
 * go through LoadKey, which reads and checks the file or, where there is none, makes one and reads
 * it back. The text functions put the Base64 of a sealed blob behind a marker and undo those steps
 * in reverse. No key is cached: each seal or open reads the file anew and wipes its copy on the
 * way out.
 */
#include "platform/protect/protect.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr size_t kKeySize = 32;
constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;
constexpr unsigned char kVersion = 1;

// Copying is deleted so the key bytes stay in one object, and the destructor wipes them on every
// return path.
struct Key {
  unsigned char bytes[kKeySize];
  Key() = default;
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  ~Key() { OPENSSL_cleanse(bytes, sizeof bytes); }
};

// Succeeds only when the file holds exactly n bytes: the last read must hit the end, so 33 bytes
// fail for n = 32.
bool ReadAll(int fd, unsigned char* out, size_t n) {
  size_t got = 0;
  while (got < n) {
    ssize_t r = read(fd, out + got, n - got);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    got += static_cast<size_t>(r);
  }
  unsigned char extra;
  return read(fd, &extra, 1) == 0;
}

bool WriteAll(int fd, const unsigned char* in, size_t n) {
  size_t put = 0;
  while (put < n) {
    ssize_t w = write(fd, in + put, n - put);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    put += static_cast<size_t>(w);
  }
  return true;
}

bool ReadKey(const std::string& path, Key* key) {
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  // The checks use the open descriptor, not the path, so the file examined is the file read. Mode
  // 0644 & 077 leaves 044 and is refused.
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
            (st.st_mode & 077) == 0 && st.st_size == static_cast<off_t>(kKeySize) &&
            ReadAll(fd, key->bytes, kKeySize);
  close(fd);
  return ok;
}

// A fresh key is written whole to a file of its own and linked into place,
// so no reader ever sees a half-written key and the first link wins.
bool MakeKey(const std::string& path) {
  Key key;
  unsigned char tag[8];
  if (RAND_bytes(key.bytes, kKeySize) != 1 || RAND_bytes(tag, sizeof tag) != 1) return false;
  std::string tmp = path + ".tmp";
  for (unsigned char b : tag) tmp += "0123456789abcdef"[b & 15];
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = WriteAll(fd, key.bytes, kKeySize) && fsync(fd) == 0;
  close(fd);
  // EEXIST means another caller has published its key first. That counts as success, and this
  // call's key is dropped.
  if (ok && link(tmp.c_str(), path.c_str()) != 0 && errno != EEXIST) ok = false;
  unlink(tmp.c_str());
  return ok;
}

bool LoadKey(Key* key) {
  std::string path = AfxProtectKeyPath();
  if (path.empty()) return false;
  if (ReadKey(path, key)) return true;
  if (access(path.c_str(), F_OK) == 0 || errno != ENOENT) return false;  // there but refused
  // Folders are made just for the default location; a path named by the variable needs its folder
  // already there. The mkdir results are ignored because the folders often exist, and a real
  // failure shows up when MakeKey opens its file.
  if (!getenv("CORVANE_PROTECT_KEY")) {
    std::string dir = path.substr(0, path.rfind('/'));
    std::string parent = dir.substr(0, dir.rfind('/'));
    mkdir(parent.c_str(), 0700);
    mkdir(dir.c_str(), 0700);
  }
  // The key is read back from the file because the published one may be another caller's.
  return MakeKey(path) && ReadKey(path, key);
}

struct Cipher {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  ~Cipher() { EVP_CIPHER_CTX_free(ctx); }
};

}  // namespace

std::string AfxProtectKeyPath() {
  // A variable set to an empty string counts as unset. With no variable to go by the path is
  // empty, which LoadKey turns into failure.
  if (const char* named = getenv("CORVANE_PROTECT_KEY"); named && *named) return named;
  std::string base;
  if (const char* xdg = getenv("XDG_CONFIG_HOME"); xdg && *xdg) {
    base = xdg;
  } else if (const char* home = getenv("HOME"); home && *home) {
    base = std::string(home) + "/.config";
  } else {
    return {};
  }
  return base + "/corvane/protect.key";
}

bool AfxProtectData(std::string_view bytes, std::string* blob) {
  blob->clear();
  Key key;
  if (!LoadKey(&key)) return false;
  // Six bytes give 1 + 12 + 6 + 16 = 35. The blob is built in a local string and moved out at the
  // end, so a failure leaves the caller's string empty.
  std::string out(1 + kNonceSize + bytes.size() + kTagSize, '\0');
  auto* p = reinterpret_cast<unsigned char*>(out.data());
  p[0] = kVersion;
  unsigned char* nonce = p + 1;
  unsigned char* body = nonce + kNonceSize;
  // GCM must not see the same nonce twice under one key, so each call draws a new one.
  if (RAND_bytes(nonce, kNonceSize) != 1) return false;
  Cipher c;
  int len = 0;
  if (!c.ctx || EVP_EncryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, key.bytes, nonce) != 1 ||
      EVP_EncryptUpdate(c.ctx, body, &len, reinterpret_cast<const unsigned char*>(bytes.data()),
                        static_cast<int>(bytes.size())) != 1 ||
      EVP_EncryptFinal_ex(c.ctx, body + len, &len) != 1 ||
      EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, kTagSize, body + bytes.size()) != 1) {
    return false;
  }
  *blob = std::move(out);
  return true;
}

bool AfxUnprotectData(std::string_view blob, std::string* bytes) {
  bytes->clear();
  // The smallest blob, sealing no bytes, is 29 long. Checking this first keeps the subtraction for
  // n below from wrapping.
  if (blob.size() < 1 + kNonceSize + kTagSize || static_cast<unsigned char>(blob[0]) != kVersion) {
    return false;
  }
  Key key;
  if (!LoadKey(&key)) return false;
  auto* p = reinterpret_cast<const unsigned char*>(blob.data());
  const unsigned char* nonce = p + 1;
  const unsigned char* body = nonce + kNonceSize;
  size_t n = blob.size() - 1 - kNonceSize - kTagSize;
  unsigned char tag[kTagSize];
  std::copy(body + n, body + n + kTagSize, tag);
  std::string out(n, '\0');
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  Cipher c;
  int len = 0;
  bool ok = c.ctx && EVP_DecryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, key.bytes, nonce) == 1 &&
            EVP_DecryptUpdate(c.ctx, o, &len, body, static_cast<int>(n)) == 1 &&
            EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, kTagSize, tag) == 1 &&
            EVP_DecryptFinal_ex(c.ctx, o + len, &len) == 1;
  if (!ok) {
    // Decryption writes its output before the final call has checked the tag, so on failure the
    // unverified bytes are wiped, not returned.
    OPENSSL_cleanse(out.data(), out.size());
    return false;
  }
  *bytes = std::move(out);
  return true;
}

std::string AfxBase64Encode(std::string_view bytes) {
  // EVP_EncodeBlock also writes a closing NUL, hence the extra byte. Four bytes need 4 * 2 + 1 =
  // 9, and the resize leaves 8.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(bytes.data()),
                          static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

bool AfxBase64Decode(std::string_view text, std::string* bytes) {
  bytes->clear();
  if (text.size() % 4 != 0) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    char ch = text[i];
    // Padding may stand in the last two places only, and in the last but one only when another '='
    // follows it.
    bool pad = ch == '=' && i + 2 >= text.size() && (i + 1 == text.size() || text[i + 1] == '=');
    bool digit = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9');
    if (!(digit || ch == '+' || ch == '/' || pad)) return false;
  }
  std::string out(3 * (text.size() / 4) + 1, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(text.data()),
                          static_cast<int>(text.size()));
  if (n < 0) return false;
  // EVP_DecodeBlock counts padding as decoded zero bytes: "Zg==" yields n = 3, and taking off 2
  // pads leaves the single byte "f".
  size_t pads = (!text.empty() && text.back() == '=') + (text.size() > 1 && text[text.size() - 2] == '=');
  out.resize(static_cast<size_t>(n) - pads);
  *bytes = std::move(out);
  return true;
}

bool AfxProtectText(std::string_view bytes, std::string* field) {
  field->clear();
  std::string blob;
  if (!AfxProtectData(bytes, &blob)) return false;
  *field = kAfxProtectedTextMarker + AfxBase64Encode(blob);
  return true;
}

bool AfxUnprotectText(std::string_view field, std::string* bytes) {
  const std::string_view marker = kAfxProtectedTextMarker;
  if (field.substr(0, marker.size()) != marker) {
    bytes->assign(field);
    return true;
  }
  std::string blob;
  if (!AfxBase64Decode(field.substr(marker.size()), &blob) || !AfxUnprotectData(blob, bytes)) {
    // A Base64 failure stops before AfxUnprotectData could clear the output, so it is cleared here
    // for both cases.
    bytes->clear();
    return false;
  }
  return true;
}

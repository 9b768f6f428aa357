#include "server/jastrel/util/chunk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"
#include "server/jastrel/util/xtrace.h"

namespace {

constexpr int64_t kWord = 8;

void put_le(unsigned char* b, int64_t v) {
  auto u = static_cast<uint64_t>(v);
  for (int i = 0; i < 8; i++) b[i] = static_cast<unsigned char>(u >> (8 * i));
}

int64_t get_le(const unsigned char* b) {
  uint64_t u = 0;
  for (int i = 0; i < 8; i++) u |= static_cast<uint64_t>(b[i]) << (8 * i);
  return static_cast<int64_t>(u);
}

[[noreturn]] void raise_file(envblock* env, const char* path, const char* msg) {
  snprintf(env->errvl1, sizeof env->errvl1, "%s", path);
  excJump(env->exceptions, excError(env, -1, msg));
  __builtin_unreachable();
}

[[noreturn]] void raise_data(envblock* env, CHUNK src, const char* msg) {
  excJump(env->exceptions, excData(env, src, -1, msg, nullptr, nullptr, nullptr));
  __builtin_unreachable();
}

// The engine thread's private folder below the temporary folder: made on
// first use, and refused unless it is a real folder of ours that nobody
// else may enter (a shared temporary folder may hold planted entries).
bool private_folder(envblock* env, char* dir, size_t size) {
  const char* tmp = x_startup.tmppath[0] ? x_startup.tmppath : ".";
  int n = snprintf(dir, size, "%s/chunks.%ld.%ld", tmp, static_cast<long>(geteuid()),
                   static_cast<long>(env->ulThreadId));
  if (n < 0 || static_cast<size_t>(n) >= size) return false;
  if (mkdir(dir, 0700) != 0 && errno != EEXIST) return false;
  struct stat st;
  if (lstat(dir, &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

FILE* open_file(const char* path, int flags, const char* mode) {
  int fd = open(path, flags | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return nullptr;
  }
  FILE* f = fdopen(fd, mode);
  if (!f) close(fd);
  return f;
}

void write_all(envblock* env, CHUNK src, const void* p, int64_t n) {
  if (n && fwrite(p, 1, static_cast<size_t>(n), src->fpChunkHolder) != static_cast<size_t>(n))
    raise_file(env, src->acFileNameWithPath, "can't write file");
}

void flush(envblock* env, CHUNK src) {
  if (fflush(src->fpChunkHolder) != 0) raise_file(env, src->acFileNameWithPath, "can't write file");
}

void close_file(CHUNK src) {
  if (src->fpChunkHolder) fclose(src->fpChunkHolder);
  src->fpChunkHolder = nullptr;
}

RP directory_start() { return (sizeof(memChunkSource) + 7) & ~size_t{7}; }

}  // namespace

FILE* memOpenPrivateFile(envblock* env, const char* name, const char* suffix, char* path, size_t size) {
  if (!memPrivateFilePath(env, name, suffix, path, size)) return nullptr;
  return open_file(path, O_RDWR | O_CREAT | O_TRUNC, "w+b");
}

bool memPrivateFilePath(envblock* env, const char* name, const char* suffix, char* path, size_t size) {
  char dir[CHUNK_PATH_MAX - 16];
  if (!private_folder(env, dir, sizeof dir)) {
    snprintf(path, size, "%s", dir);
    return false;
  }
  const int n = snprintf(path, size, "%s/%.8s.%.3s", dir, name, suffix ? suffix : "");
  return n >= 0 && static_cast<size_t>(n) < size;
}

CHUNK memCreateChunkSource(envblock* env, const char* name, const char* suffix, int64_t expected) {
  int64_t init = name ? 200 : 16 * expected + 200;
  // An in-memory directory grows in blocks of a thousand entries: blocks of
  // twenty scatter a long routine's directory over the call heap, and
  // reading it back slows with its length.
  MOB mob = mobInstantiate(env, init, name ? 160 : 8192, x_CallHeap);
  auto* src = static_cast<CHUNK>(mobAlloc(env, mob, sizeof(memChunkSource)));
  memset(src, 0, sizeof *src);
  src->Mob = mob;
  if (!name) {
    memcpy(src->acName, "inmemory", 9);
    src->rvpCurrentChunk = directory_start();
    return src;
  }
  snprintf(src->acName, sizeof src->acName, "%.8s", name);
  src->fpChunkHolder =
      memOpenPrivateFile(env, name, suffix, src->acFileNameWithPath, sizeof src->acFileNameWithPath);
  if (!src->fpChunkHolder) raise_file(env, src->acFileNameWithPath, "can't open file");
  unsigned char word[kWord] = {};
  write_all(env, src, word, kWord);
  flush(env, src);
  return src;
}

CHUNKID memWriteChunk(envblock* env, CHUNK src, const void* chunk, int64_t size) {
  XASSERT(size >= 0);
  if (size > src->ulMaxChunkSize) src->ulMaxChunkSize = size;
  src->shNumChunks++;
  src->shNumChunksUnread++;
  if (!memStoringChunks(src)) {
    auto* e = static_cast<memChunkDir_t*>(mobAlloc(env, src->Mob, sizeof(memChunkDir_t)));
    *e = memChunkDir_t{static_cast<char*>(const_cast<void*>(chunk)), size};
    return 0;
  }
  XASSERT(src->fpChunkHolder);
  unsigned char word[kWord];
  put_le(word, size);
  write_all(env, src, word, kWord);
  CHUNKID id = ftello(src->fpChunkHolder);
  write_all(env, src, chunk, size);
  flush(env, src);
  return id;
}

void memEndWritingChunks(envblock* env, CHUNK src) {
  if (!memStoringChunks(src)) return;
  XASSERT(src->fpChunkHolder);
  unsigned char word[kWord];
  put_le(word, src->ulMaxChunkSize);
  if (fseeko(src->fpChunkHolder, 0, SEEK_SET) != 0) raise_file(env, src->acFileNameWithPath, "can't write file");
  write_all(env, src, word, kWord);
  flush(env, src);
  fseeko(src->fpChunkHolder, 0, SEEK_END);
}

int64_t memRewriteChunk(envblock* env, CHUNK src, const void* chunk, int64_t size, CHUNKID id) {
  if (!memStoringChunks(src)) return 0;
  XASSERT(src->fpChunkHolder);
  off_t back = ftello(src->fpChunkHolder);
  if (fseeko(src->fpChunkHolder, id, SEEK_SET) != 0) raise_file(env, src->acFileNameWithPath, "can't write file");
  write_all(env, src, chunk, size);
  flush(env, src);
  fseeko(src->fpChunkHolder, back, SEEK_SET);
  return size;
}

void memBeginReadingChunks(envblock* env, CHUNK src) {
  src->shNumChunksUnread = src->shNumChunks;
  if (!memStoringChunks(src)) {
    src->rvpCurrentChunk = directory_start();
    return;
  }
  close_file(src);
  // Read and write: a chunk may still be rewritten between passes.
  src->fpChunkHolder = open_file(src->acFileNameWithPath, O_RDWR, "r+b");
  if (!src->fpChunkHolder) raise_file(env, src->acFileNameWithPath, "can't open file");
  fseeko(src->fpChunkHolder, kWord, SEEK_SET);
  XTracePrintf(env, "largest chunk=%ld", static_cast<long>(src->ulMaxChunkSize));
  XTracePrintf(env, "\n");
  if (!src->pcOutputBuffer || src->ulOutputBufferSize < src->ulMaxChunkSize) {
    src->pcOutputBuffer = static_cast<char*>(hpAlloc(env, x_CallHeap, src->ulMaxChunkSize));
    src->ulOutputBufferSize = src->ulMaxChunkSize;
  }
}

int64_t memReadChunk(envblock* env, CHUNK src, char** chunk, int64_t* size) {
  if (src->shNumChunksUnread <= 0) return 0;
  src->shNumChunksUnread--;
  if (!memStoringChunks(src)) {
    auto* e = static_cast<memChunkDir_t*>(mobPtr(env, src->Mob, src->rvpCurrentChunk));
    src->rvpCurrentChunk += sizeof(memChunkDir_t);
    *chunk = e->pcChunk;
    *size = e->ulChunkSize;
    return 1;
  }
  FILE* f = src->fpChunkHolder;
  XASSERT(f);
  off_t at = ftello(f);
  unsigned char word[kWord];
  if (fread(word, 1, kWord, f) != kWord) {
    if (feof(f)) return 0;
    raise_data(env, src, ferror(f) ? "read error!" : "format error?!");
  }
  int64_t n = get_le(word);
  if (n < 0) raise_data(env, src, "format error?!");
  if (n > src->ulMaxChunkSize) {
    fseeko(f, at, SEEK_SET);
    raise_data(env, src, "there's a chunk bigger than maximum size!");
  }
  if (n && fread(src->pcOutputBuffer, 1, static_cast<size_t>(n), f) != static_cast<size_t>(n))
    raise_data(env, src, feof(f) ? "chunk wrong size!" : ferror(f) ? "read error!" : "format error?!");
  *chunk = src->pcOutputBuffer;
  *size = n;
  return 1;
}

void memEndReadingChunks(envblock* /*env*/, CHUNK src) { close_file(src); }

void memDestroyChunkSource(envblock* /*env*/, CHUNK src) { close_file(src); }

bool memStoringChunks(CHUNK src) { return src->acFileNameWithPath[0] != '\0'; }

const char* memGetName(CHUNK src) { return src->acName; }

int64_t memGetMaxChunkSize(CHUNK src) { return src->ulMaxChunkSize; }

// Chunk sources: a sequence of opaque byte strings carried from the phase
// that writes them (the parser, one per statement) to the phase that reads
// them back, either by reference in memory or through a chunk file.
//
// Chunk file: signed 64-bit size of the largest chunk (0 until writing
// ends), then per chunk its signed 64-bit length and its bytes; all words
// little-endian, no trailer. Files lie in a private folder of the temporary
// folder per engine thread, named "%s/%.8s.%.3s" (folder, name, suffix).
#pragma once

#include <cstdint>
#include <cstdio>

#include "server/jastrel/util/envblock.h"
#include "server/jastrel/util/mob.h"

using CHUNKID = int64_t;  // file position of a chunk's first data byte; 0 in memory

constexpr int CHUNK_PATH_MAX = 320;

struct memChunkSource {
  MOB Mob;                 // holds this record and, in memory, the chunk directory
  FILE* fpChunkHolder;     // the open chunk file; null in memory or after the end
  int64_t ulMaxChunkSize;  // largest chunk written so far
  char acFileNameWithPath[CHUNK_PATH_MAX];  // empty in memory
  char acName[9];          // first 8 characters of the name, or "inmemory"
  char* pcOutputBuffer;    // read buffer of a file source
  int64_t shNumChunks;
  RP rvpCurrentChunk;      // directory entry of the next chunk to read (in memory)
  int64_t shNumChunksUnread;
  int64_t ulOutputBufferSize;
};
using CHUNK = memChunkSource*;

struct memChunkDir_t {
  char* pcChunk;
  int64_t ulChunkSize;
};

// With a name: a file source (raises excERROR -1 "can't open file", path in
// errvl1, when the file cannot be created). Without: an in-memory source.
// Creates (or empties) the file "%.8s.%.3s" of name and suffix in the engine
// thread's private folder, mode 0600, never through a link or onto anything
// but a regular file; path receives its full name (the folder's when the
// folder is refused). Null when it cannot be opened.
FILE* memOpenPrivateFile(envblock* env, const char* name, const char* suffix, char* path, size_t size);
// The path of that file without opening it (for a reader, which opens it
// itself); false, with the folder's path, when the folder is refused.
bool memPrivateFilePath(envblock* env, const char* name, const char* suffix, char* path, size_t size);
CHUNK memCreateChunkSource(envblock* env, const char* name, const char* suffix, int64_t expected);
// A file source writes and flushes the chunk; a short write or a failed
// flush raises excERROR -1 "can't write file" with the path in errvl1.
CHUNKID memWriteChunk(envblock* env, CHUNK src, const void* chunk, int64_t size);
void memEndWritingChunks(envblock* env, CHUNK src);
int64_t memRewriteChunk(envblock* env, CHUNK src, const void* chunk, int64_t size, CHUNKID id);
void memBeginReadingChunks(envblock* env, CHUNK src);
// 1 with the next chunk, 0 when none is left; a file source's chunk lies in
// the read buffer until the next read.
int64_t memReadChunk(envblock* env, CHUNK src, char** chunk, int64_t* size);
void memEndReadingChunks(envblock* env, CHUNK src);
void memDestroyChunkSource(envblock* env, CHUNK src);
bool memStoringChunks(CHUNK src);
const char* memGetName(CHUNK src);
int64_t memGetMaxChunkSize(CHUNK src);

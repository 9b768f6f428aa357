// The client library's side of the server-to-server client benchmark. Only
// the client's headers are included here.
#include "bench/clnpk_bench_client.h"

#include <cstring>
#include <memory>
#include <vector>

#include "client/library/engapi.h"
#include "client/library/session/clisession.h"
#include "client/library/support/cliinternal.h"
#include "client/library/wire/cliwire.h"

namespace clnpkbench {

namespace {

// The client's form of the benchmark columns. Its indicators have 32 bits, while the reply carries
// 16-bit ones, so they cannot be copied as a block.
struct Area {
  std::vector<uint64_t> storage;
  std::vector<std::vector<uint64_t>> data;
  std::vector<std::vector<int32_t>> indicators;
  sqlda* get() { return reinterpret_cast<sqlda*>(storage.data()); }
  void build(int columns, int rows, bool filled) {
    storage.assign((SQLDASIZE(columns) + 7) / 8, 0);
    sqlda* d = get();
    d->sqln = columns;
    d->sqld = columns;
    d->sqlrows = rows;
    data.resize(static_cast<size_t>(columns));
    indicators.resize(static_cast<size_t>(columns));
    for (int c = 0; c < columns; ++c) {
      sqlvar& v = d->sqlvar[c];
      v.sqltype = kTypes[c];
      v.sqllen = kWidths[c];
      // One word more than the division gives, so that a size that is not a multiple of 8 still
      // fits.
      data[c].assign(static_cast<size_t>(int64_t{kWidths[c]} * rows / 8 + 1), 0);
      indicators[c].assign(static_cast<size_t>(rows), 0);
      v.sqldata = data[c].data();
      v.sqlind = indicators[c].data();
      if (!filled) continue;
      auto* bytes = reinterpret_cast<uint8_t*>(data[c].data());
      for (int r = 0; r < rows; ++r) {
        const int64_t value = int64_t{r} * (c + 1);
        // Takes the low bytes of the integer on a little-endian machine; row 100 of the DOUBLE
        // column holds the bit pattern of the integer 300. Only the bytes matter, as packing does
        // no arithmetic on them.
        std::memcpy(bytes + int64_t{r} * kWidths[c], &value, static_cast<size_t>(kWidths[c]));
      }
    }
  }
};

// Describes a logged-in session with no socket. Version 3, server type 1 and receipt 7 match the
// values the server-side benchmark puts in its connection block and load request.
void session(CliSession* s, bool big) {
  s->ProtocolVersion = 3;
  s->ServerType = 1;
  s->ServerVersion[0] = 4;
  s->ServerVersion[1] = 3;
  s->LongSize = 8;
  s->bBigEndian = big ? 1 : 0;
  s->Connection.Socket = -1;
  s->ServerReceipt = 7;
}

}  // namespace

// Keeps the request together with all it points to: q refers to the areas in and errors, and s to
// packet, so they have to live equally long.
struct ClientLoad {
  CliSession s{};
  engapica ca{};
  CliQueryValues q{};
  Area in, errors;
  std::vector<uint64_t> packet;
};

// Prepares and sizes the request before allocating, because the packet buffer gets exactly the
// size reported. On a refusal it returns null and the unique_ptr frees what was built; otherwise
// the caller owns the result and must pass it to ClientLoadFree.
ClientLoad* ClientLoadMake(bool big) {
  auto l = std::make_unique<ClientLoad>();
  session(&l->s, big);
  l->in.build(kColumns, kLoadRows, true);
  l->errors.build(1, 1, false);
  l->errors.get()->sqld = 0;
  l->q.Command = 39;
  l->q.lLong1 = kLoadRows;
  l->q.sqlda1 = l->in.get();
  l->q.sqlda2 = l->errors.get();
  if (CliPrepareRequest(&l->ca, &l->s, &l->q) < 0) return nullptr;
  const int32_t size = CliRequestSize(&l->ca, &l->s, nullptr, &l->q);
  if (size < 0) return nullptr;
  // Rounded up to whole words for alignment: 1001 bytes get 126 words, 1008 bytes.
  l->packet.assign(static_cast<size_t>(size) / 8 + 1, 0);
  l->s.packet = reinterpret_cast<uint8_t*>(l->packet.data());
  l->s.packetSize = size;
  return l.release();
}

// Sizing is repeated as part of the measured work. The buffer from ClientLoadMake is not grown
// here, which holds as long as the request stays as it was made.
int64_t ClientLoadPack(ClientLoad* l) {
  if (CliRequestSize(&l->ca, &l->s, nullptr, &l->q) < 0) return -1;
  return CliPackRequest(&l->ca, &l->s, nullptr, &l->q);
}
// The temporary owner deletes the object on return; null is accepted.
void ClientLoadFree(ClientLoad* l) { std::unique_ptr<ClientLoad> owned(l); }

// reply is the untouched copy of the bytes and packet the working one that the unpacker may
// change. length is kept apart because both vectors are rounded up to whole words.
struct ClientFetch {
  CliSession s{};
  engapica ca{};
  CliQueryValues q{};
  Area out;
  std::vector<uint64_t> reply, packet;
  int64_t length = 0;
};

// Copies the reply, so the caller's buffer need not outlive the call. A refused request gives
// null; otherwise ClientFetchFree must release the result.
ClientFetch* ClientFetchMake(bool big, const uint8_t* reply, int64_t length) {
  auto f = std::make_unique<ClientFetch>();
  session(&f->s, big);
  f->out.build(kColumns, kFetchRows, false);
  f->q.Command = 35;
  f->q.QueryID = 1;
  f->q.lLong1 = kFetchRows;
  f->q.sqlda2 = f->out.get();
  if (CliPrepareRequest(&f->ca, &f->s, &f->q) < 0) return nullptr;
  f->reply.assign(static_cast<size_t>(length) / 8 + 1, 0);
  std::memcpy(f->reply.data(), reply, static_cast<size_t>(length));
  f->packet = f->reply;
  f->length = length;
  return f.release();
}

int64_t ClientFetchUnpack(ClientFetch* f) {
  // The reply as received: a swapping unpack reverses values in place.
  std::memcpy(f->packet.data(), f->reply.data(), static_cast<size_t>(f->length));
  f->s.packet = reinterpret_cast<uint8_t*>(f->packet.data());
  f->s.packetSize = static_cast<int32_t>(f->length);
  CliUnpackHeader(&f->s, nullptr);
  // Set after the header has been read, so that the full length stands whatever that call stored.
  f->s.ReplyLength = static_cast<int32_t>(f->length);
  // Offers room for the full block again before each unpack.
  f->out.get()->sqlrows = kFetchRows;
  return CliUnpackReply(&f->ca, &f->s, nullptr, &f->q);
}

// Copies the value into a zeroed integer, then extends the sign from the column's own width: the
// SMALLINT bytes FE FF read as 65534 and come back as -2. A DOUBLE comes back as its bit pattern.
// Column and row are not checked against the area.
int64_t ClientFetchValue(ClientFetch* f, int column, int row) {
  int64_t v = 0;
  const auto* bytes = reinterpret_cast<const uint8_t*>(f->out.data[column].data());
  std::memcpy(&v, bytes + int64_t{row} * kWidths[column], static_cast<size_t>(kWidths[column]));
  if (kWidths[column] == 2) return static_cast<int16_t>(v);
  if (kWidths[column] == 4) return static_cast<int32_t>(v);
  return v;
}

void ClientFetchFree(ClientFetch* f) { std::unique_ptr<ClientFetch> owned(f); }

}  // namespace clnpkbench

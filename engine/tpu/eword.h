// Word splitting of full-text documents and queries, the lists of name
// particles and stop words, multi-word names, the parse of one document,
// and the merge of a parsed batch into a text domain's index and the
// removal of documents from it. The split and the positions are stored:
// every rule here is part of the index format.
#pragma once

#include <cstdint>

#include "engine/tpu/eops.h"

// The word cursor over one text.
struct CP_WORD {
  const uint8_t* inbuf;  // the text
  uint8_t* outbuf;       // the output, at least outlen + 1 bytes
  uint64_t inlen;        // length of the text
  uint64_t outlen;       // capacity of the output (TXT_OUTLEN)
  uint64_t dposn;        // 1-based offset of the first byte of the last word
  uint64_t from;         // 0-based offset where the next search starts
  uint32_t to;           // bytes in outbuf
  uint32_t catf;         // append the next word at to, dposn left alone
  uint32_t wild;         // query mode: % and _ are wildcards
  uint32_t numf;         // the last word is numeric
};

constexpr uint64_t TXT_OUTLEN = 100;

// A cursor at the start of text writing into out (TXT_OUTLEN + 1 bytes);
// wild: query mode.
inline CP_WORD word_cursor(const uint8_t* text, uint64_t len, uint8_t* out, bool wild) {
  CP_WORD cw{};
  cw.inbuf = text;
  cw.inlen = len;
  cw.outbuf = out;
  cw.outlen = TXT_OUTLEN;
  cw.wild = wild;
  return cw;
}

// Cuts the next word at from into outbuf; answers the bytes now in outbuf,
// 0 when no word is left (catf clear). Never writes more than outlen bytes
// in all, whatever to was on entry.
uint32_t copy_word(CP_WORD* cw);

// 1 when the wlen bytes equal, ignoring ASCII case, an entry of list type
// (1 the articles, 2 the stop words, 4 the name particles); else 0.
uint32_t word_lookup(const uint8_t* word, uint32_t wlen, uint32_t type);
// Whether a word of wlen bytes may begin a name: a name particle of 2 to 6
// bytes.
inline bool name_particle(const uint8_t* word, uint32_t wlen) {
  return wlen >= 2 && wlen <= 6 && word_lookup(word, wlen, 4);
}

// Extends the word in the cursor to the longest known name of NAMES that
// the following words spell; answers the word's length.
uint32_t check_name(const NSTATS* NAMES, PCPW parse_word, CP_WORD* cw);

// The number form of a numeric word: ressym followed by the engine
// decimal's bytes, only ressym when the word does not convert. out holds
// at least 1 + 28 bytes; answers the form's length.
uint32_t number_form(uint8_t* out, uint8_t ressym, const uint8_t* word, uint32_t len);

// The state of one batch parse.
struct SAVE_WORD {
  CTX ctxmrepPIDs;    // writer of the representation map (LRV)
  uint64_t rep_cnt;   // representations written so far (entries of LRV)
  uint64_t tot_word_cnt;  // elements written to the word list
  uint32_t maxlen;    // longest element in bytes
  VID valvec;         // the word list (compound of byte values)
  uint8_t* word;      // the cursor's output buffer
  uint32_t wlen;
  uint32_t stemf;
  uint32_t numf;
  uint8_t ressym;     // prefix of number forms
};

// Cuts one document (the cursor's text) into positions after curr_pid;
// answers the document's last position.
uint64_t parse_1doc(CP_WORD* cw, SAVE_WORD* sw, const NSTATS* NAMES, CCTX ctxDPNs, PCPW parse_word,
                    uint64_t curr_pid);

// Merge and removal on an opened object (txt_index_doc and txt_remove_doc
// open and close it around them).
void index_doc(TSTATS* t, LSTATS* l, CVID WIDs);
void remove_docs(TSTATS* t, CVID DOCS);

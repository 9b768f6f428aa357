// The parse of documents into the pending load, the index object's merge
// and removal against a model, names, and txt_info, on the vector
// manager's database fixture with a small dictionary of our own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <numeric>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/bit/bit.h"
#include "engine/math/cnum.h"
#include "engine/str2/sops.h"
#include "engine/tpu/tests/cursor.h"
#include "engine/tpu/tests/txt_fixture.h"
#include "engine/tst/harness/harness.h"
#include "engine/vm/tests/vm_fixture.h"

namespace {

// Builds the representation a test expects for a number: "#" followed by the bytes asc2ctml
// writes, up to the first zero byte and at most CNUM_LEN of them. The array is zeroed and one
// element longer than CNUM_LEN, so strnlen stops in bounds even when the converted number fills
// it.
std::string number_form(const std::string& w) {
  CNUM c[CNUM_LEN + 1] = {};
  asc2ctml(c, w.c_str());
  std::string form = "#";
  form.append(reinterpret_cast<const char*>(c), strnlen(reinterpret_cast<const char*>(c), CNUM_LEN));
  return form;
}

TEST_F(TxtTest, NewObjectAndInfo) {
  make(1);
  // Codes 64 and 68 both follow make's argument. 65, 66 and 67 count documents, distinct words and
  // positions, all 0 in a new object. Codes outside 64 to 69 answer -1.
  EXPECT_EQ(txt_info(vxv_, 64), 1);
  EXPECT_EQ(txt_info(vxv_, 65), 0);
  EXPECT_EQ(txt_info(vxv_, 66), 0);
  EXPECT_EQ(txt_info(vxv_, 67), 0);
  EXPECT_EQ(txt_info(vxv_, 68), 1);
  EXPECT_EQ(txt_info(vxv_, 69), 1);
  EXPECT_EQ(txt_info(vxv_, 63), -1);
  EXPECT_EQ(txt_info(vxv_, 70), -1);
  // PIV holds each document's first position and then one past the last position in use, so it has
  // one entry more than there are documents; an empty index keeps the single 1.
  EXPECT_EQ(read().PIV, Bits{1});
  make(0);
  EXPECT_EQ(txt_info(vxv_, 64), 0);
  EXPECT_EQ(txt_info(vxv_, 68), 0);
  EXPECT_EQ(txt_check_doctype(0), 1u);
}

TEST_F(TxtTest, ParseRepresentationsAndPendingLoad) {
  make(1);
  const std::string d1 = "John's doesn't 3.14 1e+";
  // parse answers the length of the longest representation: the 7 bytes of "doesn't", unless the
  // number form of 3.14 is longer.
  EXPECT_EQ(parse({d1}, {5}), std::max<uint32_t>(7, static_cast<uint32_t>(number_form("3.14").size())));
  // Ten representations at five positions. "n't" takes a position of its own after "doesn't", and
  // "doe", the stem of "does", is listed after it and so shares the position of "n't".
  EXPECT_EQ(word_list(), (std::vector<std::string>{"John's", "John", "doesn't", "does", "n't", "doe", "3.14",
                                                   number_form("3.14"), "1e+", "#"}));
  Obj o = read();
  // LRV names the positions with a second representation, here all five. LFV holds the position
  // after each document's last, LDV its id, LPV its one-based byte offsets: "doesn't" starts at 8,
  // its "n't" at 12.
  EXPECT_EQ(o.LRV, (std::vector<uint64_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(o.LFV, std::vector<uint64_t>{6});
  EXPECT_EQ(o.LDV, std::vector<uint64_t>{5});
  EXPECT_EQ(o.LPV, (std::vector<std::vector<uint64_t>>{{1, 8, 12, 16, 21}}));
  // A pending load makes the document count unavailable, hence -1 instead of a number.
  EXPECT_EQ(txt_info(vxv_, 65), -1);
  // A second batch goes on from the pending positions and representations;
  // blanks make one empty position, a null document none.
  EXPECT_EQ(parse({"  ", std::nullopt, "cats"}, {7, 8, 9}), 4u);
  EXPECT_EQ(word_list(), (std::vector<std::string>{"", "cats", "cat"}));
  o = read();
  // The blank document takes position 6 and has no second form; "cats" and "cat" share position 7.
  // Id 8, the null document, leaves no entry in LFV, LDV or LPV, while the blank one leaves an
  // empty offset list.
  EXPECT_EQ(o.LRV, (std::vector<uint64_t>{1, 2, 3, 4, 5, 7}));
  EXPECT_EQ(o.LFV, (std::vector<uint64_t>{6, 7, 8}));
  EXPECT_EQ(o.LDV, (std::vector<uint64_t>{5, 7, 9}));
  EXPECT_EQ(o.LPV, (std::vector<std::vector<uint64_t>>{{1, 8, 12, 16, 21}, {}, {1}}));
}

TEST_F(TxtTest, StemsOnlyWhenChangedAndLongRuns) {
  make(1);
  // "sky" stems to itself and so has one representation. The run of 150 letters is cut after 100
  // bytes, and the rest becomes a word at the next position, offset 13 + 100 = 113.
  parse({"sky Running " + std::string(150, 'z')}, {1});
  const auto wl = word_list();
  ASSERT_EQ(wl.size(), 5u);
  EXPECT_EQ(wl[0], "sky");
  EXPECT_EQ(wl[1], "Running");
  EXPECT_EQ(wl[2], "Run");
  EXPECT_EQ(wl[3], std::string(100, 'z'));
  EXPECT_EQ(wl[4], std::string(50, 'z'));
  EXPECT_EQ(read().LPV, (std::vector<std::vector<uint64_t>>{{1, 5, 13, 113}}));
  // Without stemming "Running" stays alone, but a number still gets its second form.
  make(0);
  parse({"Running 42"}, {1});
  EXPECT_EQ(word_list(), (std::vector<std::string>{"Running", "42", number_form("42")}));
}

TEST_F(TxtTest, MergeAndRemoveExamples) {
  make(0);
  load({"a b c d e", "f g a"}, {3, 9});
  Obj o = read();
  // Document 3 takes positions 1 to 5 and document 9 positions 6 to 8, so "a" occurs at 1 and 8.
  EXPECT_EQ(o.PIV, (Bits{1, 6, 9}));
  EXPECT_EQ(txt_info(vxv_, 67), 8);
  EXPECT_EQ(txt_info(vxv_, 65), 2);
  EXPECT_EQ(txt_info(vxv_, 66), 7);
  EXPECT_EQ(o.DSV, (Bits{3, 9}));
  EXPECT_EQ(o.DNV, (std::vector<uint64_t>{1, 2}));
  EXPECT_EQ(o.DPV, (std::vector<Bits>{{1, 3, 5, 7, 9}, {1, 3, 5}}));
  const uint64_t a = wid_of_["a"];
  // Finds a word's positions through WSV and WUS, which run in parallel; an unindexed word gives
  // an empty list.
  auto list_of = [&](const Obj& ob, uint64_t wid) {
    const auto it = std::find(ob.WSV.begin(), ob.WSV.end(), wid);
    return it == ob.WSV.end() ? Bits{} : ob.WUS[it - ob.WSV.begin()];
  };
  EXPECT_EQ(list_of(o, a), (Bits{1, 8}));
  VID words = vec_gettemp(conn_);
  txt_obj_words(words, vxv_);
  EXPECT_EQ(bit_list(words), o.WSV);
  vec_freetemp(words);
  remove({3});
  o = read();
  // Removal closes the gap: document 9 becomes number 1 and its positions move down by 5, so "a"
  // goes from 8 to 3. Its offsets count from the document's own start and do not change. Words
  // left without positions, such as "b", drop out of WSV.
  EXPECT_EQ(o.PIV, (Bits{1, 4}));
  EXPECT_EQ(txt_info(vxv_, 67), 3);
  EXPECT_EQ(o.DSV, Bits{9});
  EXPECT_EQ(o.DNV, std::vector<uint64_t>{1});
  EXPECT_EQ(o.DPV, (std::vector<Bits>{{1, 3, 5}}));
  EXPECT_EQ(list_of(o, a), Bits{3});
  EXPECT_EQ(o.WSV.size(), 3u);
  EXPECT_EQ(list_of(o, wid_of_["b"]), Bits{});
}

TEST_F(TxtTest, PossessiveNegationAndZeroWid) {
  make(0);
  parse({"Ann's isn't x"}, {1});
  auto wids = add_words();
  ASSERT_EQ(word_list(), (std::vector<std::string>{"Ann's", "Ann", "isn't", "is", "n't", "x"}));
  // The ids run parallel to word_list, which is why its contents are asserted first. A zero id
  // leaves out the word's list only: x still takes position 4, so PIV ends at 5, and keeps offset
  // 13.
  wids[5] = 0;  // x has no word id: not indexed
  merge(wids);
  Obj o = read();
  EXPECT_EQ(o.PIV, (Bits{1, 5}));
  std::map<uint64_t, Bits> lists;
  for (size_t k = 0; k < o.WSV.size(); k++) lists[o.WSV[k]] = o.WUS[k];
  EXPECT_EQ(lists.size(), 5u);
  EXPECT_EQ(lists[wid_of_["Ann's"]], Bits{1});
  EXPECT_EQ(lists[wid_of_["Ann"]], Bits{1});
  EXPECT_EQ(lists[wid_of_["isn't"]], Bits{2});
  EXPECT_EQ(lists[wid_of_["is"]], Bits{2});
  EXPECT_EQ(lists[wid_of_["n't"]], Bits{3});
  EXPECT_EQ(o.DPV, (std::vector<Bits>{{1, 7, 9, 13}}));
}

// Random loads and removals over a small vocabulary against a model of
// the index: word to positions, document to its range and offsets.
class TxtDiffTest : public TxtTest {
 protected:
  void run(uint32_t type) {
  make(type);
  struct Tok {
    const char* text;
    std::vector<std::vector<std::string>> pos;  // the words at each position it takes
  };
  std::vector<Tok> vocab = {
      {"cat", {{"cat"}}},   {"dog", {{"dog"}}},     {"emu", {{"emu"}}},
      {"fox", {{"fox"}}},   {"gnu", {{"gnu"}}},     {"owl", {{"owl"}}},
      {"bird's", {{"bird's", "bird"}}},            {"isn't", {{"isn't", "is"}, {"n't"}}},
      {"7", {{"7", number_form("7")}}},            {"12.5", {{"12.5", number_form("12.5")}}},
  };
  // With stemming: a changed stem is one more representation, after a
  // possessive base a second one.
  if (type == 1) {
    vocab.push_back({"running", {{"running", "run"}}});
    vocab.push_back({"kings's", {{"kings's", "kings", "king"}}});
    vocab.push_back({"doesn't", {{"doesn't", "does"}, {"n't", "doe"}}});
  }
  struct Doc {
    uint64_t id;
    std::vector<std::vector<std::string>> pos;  // words at each position of the document
    Bits offs;
  };
  // The index in this vector plus one is the document number, so loads append here and removals
  // must close up in the same way.
  std::vector<Doc> model;  // in document-number order
  // A fixed seed for each type makes a failing step repeatable.
  std::mt19937 rng(2024 + type);
  std::set<uint64_t> used;
  size_t small = 0, big = 0;
  // Rebuilds the whole expected index from the model and compares it with the one read back. p
  // runs over positions from 1 and ends one past the last, so two documents of 2 and 3 positions
  // give PIV 1, 3, 6 and a count of 5.
  auto check = [&](int step) {
    SCOPED_TRACE(step);
    Obj o = read();
    Bits piv{1};
    std::map<uint64_t, Bits> lists;
    std::vector<std::pair<uint64_t, uint64_t>> idnum;
    std::vector<Bits> dpv;
    uint64_t p = 1;
    for (size_t d = 0; d < model.size(); d++) {
      for (const auto& words : model[d].pos) {
        for (const auto& w : words)
          if (!w.empty()) lists[wid_of_.at(w)].push_back(p);
        p++;
      }
      piv.push_back(p);
      idnum.push_back({model[d].id, d + 1});
      dpv.push_back(model[d].offs);
    }
    // DSV is in order of id, with DNV beside it giving each document's number, whereas PIV and DPV
    // stay in order of number.
    std::sort(idnum.begin(), idnum.end());
    Bits wsv, dsv;
    std::vector<Bits> wus;
    std::vector<uint64_t> dnv;
    for (auto& [w, ps] : lists) {
      std::sort(ps.begin(), ps.end());
      ps.erase(std::unique(ps.begin(), ps.end()), ps.end());
      wsv.push_back(w);
      wus.push_back(ps);
    }
    for (auto [id, num] : idnum) {
      dsv.push_back(id);
      dnv.push_back(num);
    }
    ASSERT_EQ(o.PIV, piv);
    ASSERT_EQ(o.WSV, wsv);
    ASSERT_EQ(o.WUS, wus);
    ASSERT_EQ(o.DSV, dsv);
    ASSERT_EQ(o.DNV, dnv);
    ASSERT_EQ(o.DPV, dpv);
    ASSERT_TRUE(o.LFV.empty() && o.LDV.empty() && o.LRV.empty() && o.LPV.empty());
    EXPECT_EQ(txt_info(vxv_, 65), static_cast<int64_t>(model.size()));
    EXPECT_EQ(txt_info(vxv_, 66), static_cast<int64_t>(wsv.size()));
    EXPECT_EQ(txt_info(vxv_, 67), static_cast<int64_t>(p - 1));
  };
  for (int step = 0; step < 80; step++) {
    // An empty model forces a load, since the removal branch takes a remainder by the model's
    // size.
    if (model.empty() || rng() % 3) {
      std::vector<std::optional<std::string>> docs;
      std::vector<uint64_t> ids;
      std::vector<Doc> added;
      const int n = 1 + rng() % 4;
      // The two limits spread the batches over both sides of the 99-word split counted below.
      const int maxtok = rng() % 2 ? 8 : 60;
      for (int k = 0; k < n; k++) {
        uint64_t id;
        do id = 1 + rng() % 300;
        while (used.count(id));
        used.insert(id);
        ids.push_back(id);
        // A null document still needs its id, because docs and ids run in parallel, but it never
        // enters the model, and its id may be drawn again.
        if (rng() % 10 == 0) {
          docs.push_back(std::nullopt);
          used.erase(id);
          continue;
        }
        Doc d{id, {}, {}};
        std::string text = rng() % 2 ? " " : "";
        const int ntok = rng() % 8 == 0 ? 0 : rng() % (maxtok + 1);
        for (int t = 0; t < ntok; t++) {
          const Tok& tok = vocab[rng() % vocab.size()];
          const uint64_t at = text.size() + 1;
          text += tok.text;
          text += rng() % 3 ? " " : ", ";
          d.offs.push_back(at);
          // Tokens with two positions end in "n't", so the second starts three bytes before the
          // token's end: "isn't" at 7 gives 9.
          if (tok.pos.size() == 2) d.offs.push_back(at + std::strlen(tok.text) - 3);
          for (const auto& ws : tok.pos) d.pos.push_back(ws);
        }
        // A text without words, even one of no bytes, still takes one position. The empty word
        // only holds that place: check counts the position but expects no list for it.
        if (d.pos.empty()) d.pos.push_back({""});
        docs.push_back(text);
        added.push_back(d);
      }
      parse(docs, ids);
      // Pending until merged, unless every document was null.
      if (!added.empty()) {
        EXPECT_EQ(txt_info(vxv_, 65), -1);
      }
      const auto wids = add_words();
      (wids.size() <= 99 ? small : big)++;
      merge(wids);
      for (auto& d : added) model.push_back(d);
    } else {
      // A run of neighbours by document number, sometimes two apart.
      const size_t first = rng() % model.size();
      // The count is capped by the documents left from first on, so the run stays inside the
      // model.
      const size_t cnt = 1 + rng() % std::min<size_t>(3, model.size() - first);
      std::set<size_t> pick;
      for (size_t k = 0; k < cnt; k++) pick.insert(first + k);
      if (rng() % 2) pick.insert(rng() % model.size());
      Bits ids;
      for (size_t k : pick) ids.push_back(model[k].id);
      // The picks are in order of document number, which need not be the order of ids; remove is
      // given ids in ascending order.
      std::sort(ids.begin(), ids.end());
      remove(ids);
      // Erasing from the highest index down keeps the remaining picks valid.
      for (auto it = pick.rbegin(); it != pick.rend(); ++it) {
        used.erase(model[*it].id);
        model.erase(model.begin() + static_cast<long>(*it));
      }
    }
    check(step);
    // A failed ASSERT inside check only leaves the lambda, so the loop has to stop here itself.
    if (HasFatalFailure()) return;
  }
  EXPECT_GT(small, 5u);
  EXPECT_GT(big, 5u);
  // Removing everything leaves the new object's state.
  Bits all;
  for (const Doc& d : model) all.push_back(d.id);
  std::sort(all.begin(), all.end());
  remove(all);
  model.clear();
  check(-1);
  EXPECT_TRUE(read().WUS.empty());
}
};

TEST_F(TxtDiffTest, NoStemming) { run(0); }
TEST_F(TxtDiffTest, Stemming) { run(1); }

TEST_F(TxtTest, NamesJoinWords) {
  make_names({"vanderWaals", "vantHoff", "delaCruz"});
  make(0);
  // Names are matched with blanks and apostrophes dropped, and only at a word's end: "Cruzado"
  // begins with "Cruz" but does not complete the name. Where no name fits, the words are cut as
  // usual.
  const struct {
    std::string text;
    std::vector<std::string> words;
  } cases[] = {
      {"van der Waals rule", {"vanderWaals", "rule"}},
      {"van't Hoff", {"vantHoff"}},
      {"van't Hooft", {"van't", "va", "n't", "Hooft"}},
      {"de la Cruz", {"delaCruz"}},
      {"de la Cruzado", {"de", "la", "Cruzado"}},
      {"van " + std::string(100, 'q') + " x", {"van", std::string(100, 'q'), "x"}},
  };
  for (const auto& c : cases) {
    parse({c.text}, {1}, true);
    EXPECT_EQ(word_list(), c.words) << c.text;
    // A fresh object for each case, as a further parse would add to the pending load.
    make(0);
  }
  parse({"  van der Waals"}, {1}, true);
  // A joined name takes one position, at the offset of its first word.
  EXPECT_EQ(read().LPV, (std::vector<std::vector<uint64_t>>{{3}}));
}

TEST_F(TxtTest, CheckNameStaysInItsBuffer) {
  // A name that begins with every concatenation takes the search through
  // all four passes; the fourth is cut at the buffer's end.
  const std::string w30(30, 'k');
  make_names({"vanderWaals", "van" + w30 + w30 + w30 + w30 + "tail"});
  const std::string text = "van " + w30 + " " + w30 + " " + w30 + " " + w30 + " tail";
  Cursor c(text);
  CP_WORD& cw = c.cw;
  ASSERT_EQ(copy_word(&cw), 3u);
  const uint64_t from = cw.from;
  // No name matches in full, so the cursor must be left as copy_word left it: same length, same
  // place, and "van" at the front of the buffer. Otherwise the words tried for the name would be
  // skipped.
  EXPECT_EQ(check_name(&names_, copy_word, &cw), 3u);
  EXPECT_EQ(cw.from, from);
  EXPECT_EQ(cw.catf, 0u);
  EXPECT_EQ(c.word(3), "van");
  // The last usable byte shows that the concatenation really reached the buffer's end, which gives
  // the guard check its meaning.
  EXPECT_EQ(c.buf[TXT_OUTLEN - 1], 'k');
  EXPECT_TRUE(c.guard_intact());
}

TEST_F(TxtTest, MegabyteOfRandomBytes) {
  make(1);
  std::mt19937 rng(11);
  std::string doc(1 << 20, '\0');
  // Three bytes in four come from a small set that often forms words, numbers and apostrophe
  // endings; the rest take any value, including zero.
  for (char& c : doc) c = static_cast<char>(rng() % 4 ? "ab e1.-'\n"[rng() % 9] : rng());
  const uint32_t maxlen = parse({doc}, {1});
  EXPECT_LE(maxlen, TXT_OUTLEN);
  EXPECT_EQ(read().LFV.size(), 1u);
}

}  // namespace

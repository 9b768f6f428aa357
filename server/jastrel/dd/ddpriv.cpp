// Privilege entries: what an authorization id holds on one object, read from
// the privilege catalog tables as system requests.
#include <cstring>
#include <utility>
#include <vector>

#include "server/jastrel/dd/dd.h"
#include "server/jastrel/dd/ddload.h"
#include "server/jastrel/util/cache.h"
#include "server/jastrel/util/except.h"

namespace {

constexpr int64_t kDbaPrivs = 1840;

struct PrivLetter {
  int64_t bit;
  char letter;
};
constexpr PrivLetter kLetters[] = {
    {ddPRIV_DBA, 'B'},        {ddPRIV_INSERT, 'I'},     {ddPRIV_DELETE, 'D'},     {ddPRIV_UPDATE, 'U'},
    {ddPRIV_SELECT, 'S'},     {ddPRIV_REFERENCES, 'R'}, {ddPRIV_EXECUTE, 'E'},    {ddPRIV_USAGE, 'G'},
    {ddPRIV_TRIGGER, 'T'},    {ddPRIV_BLANK, ' '},      {ddPRIV_OWNER, 'A'},      {ddPRIV_COL_SELECT, 'S'},
    {ddPRIV_COL_INSERT, 'I'}, {ddPRIV_COL_UPDATE, 'U'}, {ddPRIV_COL_REFERENCES, 'R'},
};
// The one-letter texts, NUL-terminated, in the order of kLetters.
constexpr const char* kTexts[] = {"B", "I", "D", "U", "S", "R", "E", "G", "T", " ", "A", "S", "I", "U", "R"};
static_assert(sizeof kTexts / sizeof kTexts[0] == sizeof kLetters / sizeof kLetters[0]);

// The query of an object type and the catalog table it reads.
struct ObjectQuery {
  int64_t queryId;
  const char* systable;
};
ObjectQuery objectQuery(int64_t type, int64_t colSeq) {
  switch (type) {
    case semSchemaObj: return {4880, "system.schemaprivs"};
    case semTableObj: return {5460, "system.tabprivs"};
    case semColumnObj: return {colSeq == 0 ? 881 : 880, "system.colprivs"};
    case semRoutineObj: return {4280, "system.routineprivs"};
    case semDomainObj: return {2280, "system.domainprivs"};
    default: return {0, nullptr};
  }
}

bool grantable(const char* g) { return g[0] == 'Y'; }

ddPriv* ddLoadObjectPrivs(envblock* env, const ddPriv& key) {
  return static_cast<ddPriv*>(ddLoad(env, -1, true, [&](ddLoadState& load) -> void* {
    ddPriv entry{key.lAuthId, key.lObjId, key.sObjectType, key.sColumnSeq, 0, 0};
    int64_t authId = key.lAuthId;
    int64_t objId = key.lObjId;
    int64_t colSeq = key.sColumnSeq;
    char g[2] = {};
    QUERYH h = catRunQueryMultRows(env, kDbaPrivs, 1, integerT, &authId, 8, 1, characterT | 1, g);
    while (h && catGetNextRow(env, h)) {
      entry.lPrivMask |= ddPRIV_DBA;
      if (grantable(g)) entry.lGrantOpMask |= ddPRIV_DBA;
    }
    if (key.sObjectType != semDBA && !(entry.lPrivMask & ddPRIV_DBA)) {
      const ObjectQuery q = objectQuery(key.sObjectType, key.sColumnSeq);
      if (!q.systable) excJump(env->exceptions, excError(env, -280, "unknown object type"));
      XASSERT(colSeq >= 0);
      // Rows first: the query is over before a bad letter raises.
      std::vector<std::pair<char, char>> rows;
      char p[2] = {};
      if (q.queryId == 880)
        h = catRunQueryMultRows(env, q.queryId, 3, integerT, &objId, 8, integerT, &colSeq, 8, integerT, &authId, 8,
                                2, characterT | 1, p, characterT | 1, g);
      else
        h = catRunQueryMultRows(env, q.queryId, 2, integerT, &objId, 8, integerT, &authId, 8, 2, characterT | 1, p,
                                characterT | 1, g);
      while (h && catGetNextRow(env, h)) rows.emplace_back(p[0], g[0]);
      for (const auto& [letter, grant] : rows) {
        const char text[2] = {letter, '\0'};
        const int64_t bit = ddPrivStringToBitMask(text, key.sObjectType == semColumnObj);
        if (bit == 0)
          excJump(env->exceptions, excCatalog(env, static_cast<uint64_t>(key.lObjId), q.systable,
                                              "unknown privilege letter"));
        entry.lPrivMask |= bit;
        if (grant == 'Y') entry.lGrantOpMask |= bit;
      }
    }
    bool isNew = false;
    void* obj = ddNewObject(load, ddUserCache(env), sizeof(ddPriv), ddPRIV_OBJ, 4 * sizeof(int64_t), &entry, 0, 1,
                            &isNew);
    if (!isNew) return obj;
    ddCopyAroundKey(obj, &entry, sizeof entry, 0, 4 * sizeof(int64_t));
    ddValidate(load, obj);
    return obj;
  }));
}

}  // namespace

ddPriv* ddLookupPriv(envblock* env, int64_t sObjectType, int64_t lAuthId, int64_t lObjectId, int64_t sColumnSeq) {
  XASSERT((lAuthId >= 0) && (sObjectType >= 0) && (lObjectId >= 0) && (sColumnSeq >= 0));
  const ddPriv key{lAuthId, lObjectId, sObjectType, sColumnSeq, 0, 0};
  // Privilege entries live only in the request's own cache: x_DDCache is
  // never asked (the lookup is on every CALL and every checked statement).
  if (env->pDDCache) {
    utlDictCacheUse(env);
    if (void* obj = caLookup(env, env->pDDCache, 4 * sizeof(int64_t), &key, ddPRIV_OBJ, 0))
      return static_cast<ddPriv*>(obj);
  }
  return ddLoadObjectPrivs(env, key);
}

const char* ddPrivBitMaskToString(int64_t MaskElement) {
  const char* text = nullptr;
  for (size_t i = 0; i < sizeof kLetters / sizeof kLetters[0] && !text; i++)
    if (kLetters[i].bit == MaskElement) text = kTexts[i];
  XASSERT(text != nullptr);
  return text;
}

int64_t ddPrivStringToBitMask(const char* letter, bool bColumn) {
  for (const PrivLetter& l : kLetters) {
    if (l.letter != letter[0]) continue;
    const bool columnBit = (l.bit & ddPRIV_COL_MASK) != 0;
    const bool hasColumnForm = letter[0] == 'S' || letter[0] == 'I' || letter[0] == 'U' || letter[0] == 'R';
    if (columnBit == (bColumn && hasColumnForm)) return l.bit;
  }
  return 0;
}

// SQL types against the engine: value kind, built-in temporary domain and
// display size of each type code; the type codes of client type numbers.
#include <cstdio>
#include <cstdlib>

#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/except.h"

namespace {

constexpr uint32_t kDayInterval = 10;  // an interval of this precision is a plain count

// One type's answers; the kind is 0 for nullT.
struct TypeRow {
  ARG kind;
  DID dom;
  int64_t disp;
};

// The abort keeps the promise of noreturn even where the assertion lets control pass; rowOf has no
// return value for its default case.
[[noreturn]] void unsupported() {
  XASSERT(!"Unsupported data type");
  abort();
}

// Selects by class, with length and precision stripped, and looks at the full code again only
// where a parameter changes the answer. Its three callers settle undeterminedT first.
TypeRow rowOf(WdbDataType type) {
  switch (TypeType(type)) {
    case nullT:
      return {0, TEMP_DOM_INTEGER, 12};
    case unsignedT:
      return {WDB_KIND_NATURAL, TEMP_DOM_NATURAL, 21};
    case smallintT:
    case integerT:
      return {WDB_KIND_INTEGER, TEMP_DOM_INTEGER, 12};
    case floatT:
    case double_floatT:
    case decimalT:
      return {WDB_KIND_NUMSTR, TEMP_DOM_NUMSTR, 82};
    case dateT:
      return {WDB_KIND_DATETIME, TEMP_DOM_DATETIME, 12};
    case timeT:
      return {WDB_KIND_DATETIME_TZ, TEMP_DOM_DATIMETZ, 18};
    case timestampT:
      return {WDB_KIND_DATETIME_TZ, TEMP_DOM_DATIMETZ, 27};
    case intervalT:
      // Precision changes kind and domain but not the width: intervalT | 0x0A00 is an integer,
      // intervalDaysT an interval, and both show as 25.
      if (WdbTypePrecision(type) == kDayInterval) return {WDB_KIND_INTEGER, TEMP_DOM_INTEGER, 25};
      return {WDB_KIND_INTERVAL, TEMP_DOM_INTERVAL, 25};
    case characterT:
    case varcharT: {
      // Length 0 is shown like length 1, so the width is 2; length 10 gives 11.
      const int64_t len = WdbTypeLength(type);
      return {WDB_KIND_NATIVE, TEMP_DOM_NATIVE, len == 0 ? 2 : len + 1};
    }
    case binaryT:
    case varbinaryT: {
      const int64_t len = WdbTypeLength(type);
      // Without a length the value is a LOB. Short values share a floor of 17, which meets len + 1
      // at 16, so the width never shrinks as the length grows.
      if (len == 0) return {WDB_KIND_LOB, TEMP_DOM_LOB, 17};
      return {WDB_KIND_NATIVE, TEMP_DOM_NATIVE, len <= 15 ? 17 : len + 1};
    }
    default:  // booleanT, rowT, cursorT and codes of no type
      unsupported();
  }
}

}  // namespace

DID utlGetDomainId(envblock* /*env*/, WdbDataType type) {
  if (type == undeterminedT) return 0;
  return rowOf(type).dom;
}

// nullT passes and gives 0; an undetermined type aborts, so it must be resolved before this call.
ARG utlQlType2N(WdbDataType type) {
  if (type == undeterminedT) unsupported();
  return rowOf(type).kind;
}

int64_t utlGetDispSize(WdbDataType type) {
  // Same width as a varchar of 4056: 4056 + 1.
  if (type == undeterminedT) return 4057;
  return rowOf(type).disp;
}

// The meaning of iLen depends on the type number: a length for 6, 9 and 23, packed precision and
// scale for 8, ignored for the rest.
WdbDataType utlUserToEngType(envblock* env, int64_t iUserType, int64_t iLen) {
  const auto string = [](WdbDataType cls, int64_t len) {
    // The mask keeps the length from spilling into the class bits.
    return cls | (static_cast<WdbDataType>(len) & WDB_VARTYPE_MASK);
  };
  switch (iUserType) {
    case 0: return nullT;
    case 1: return smallintT;
    case 2: return integerT;
    case 3: return double_floatT;
    case 4: return dateT;
    case 6: return string(characterT, iLen);
    case 7: return timeT;
    case 8: return decimalT | (static_cast<WdbDataType>(iLen) & 0xFFFF);  // precision << 8 | scale
    case 9: return string(varcharT, iLen);
    case 10: return string(varcharT, WDB_VARCHAR_DEFLEN);
    case 11: return timestampT;
    case 15: return floatT;
    case 21: return unsignedT;
    case 23: return string(binaryT, iLen);
    default:
      // An unknown number raises an error the caller can handle, unlike the aborts above; its text
      // is left in errvl1.
      std::snprintf(env->errvl1, sizeof env->errvl1, "%ld", static_cast<long>(iUserType));
      excJump(env->exceptions, excError(env, -11, "cannot convert user type"));
      excTerminate(nullptr, nullptr);
  }
}

// Writes the length on every path, so the pointer must be valid. It does not strictly invert
// utlUserToEngType: a binaryT with a length becomes 6, which maps back to characterT.
int64_t utlEngToUserType(envblock* /*envptr*/, WdbDataType type, int64_t* length) {
  const WdbDataType cls = TypeType(type);
  const int64_t fixed = WdbFixedSize(type);
  const int64_t varLength = WdbTypeLength(type);
  switch (cls) {
    case decimalT:
    case intervalT:
      // With a precision, the packed low bits go out as they are: decimalT | 0x1202 gives 8 with
      // length 0x1202. Without one, the value is reported as a double of length 8.
      if (WdbTypePrecision(type) != 0) {
        *length = type & 0xFFFF;
        return 8;
      }
      *length = 8;
      return 3;
    case characterT:
      *length = varLength ? varLength : 1;
      return 6;
    case binaryT:
      *length = varLength;
      return varLength ? 6 : 23;
    case varcharT:
      *length = varLength ? varLength : 1;
      return 9;
    case varbinaryT:
      *length = varLength;
      return 9;
    default:
      break;
  }
  // Matches the full code, not the class, so a code with stray parameter bits ends in the default.
  switch (type) {
    case nullT:
      *length = 8;
      return 2;
    case smallintT: *length = fixed; return 1;
    case integerT: *length = fixed; return 2;
    case unsignedT: *length = fixed; return 21;
    case floatT: *length = fixed; return 15;
    case double_floatT: *length = fixed; return 3;
    case timeT: *length = fixed; return 7;
    case dateT: *length = fixed; return 4;
    case timestampT: *length = fixed; return 11;
    case booleanT:
      assert_warn("can't convert type into engine type");
      *length = fixed;
      return -2;
    default:
      *length = 0;
      // No error for an unmatched code: it comes back unchanged as the type number, with length 0.
      return static_cast<int64_t>(type);
  }
}

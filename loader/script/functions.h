// The built-in functions of the script language: the table the parser
// consults for every call, the completion of short calls with default
// arguments, the wording of a refused call, and the action classes.
#pragma once

#include <stdint.h>

#include "loader/script/expr.h"
#include "loader/script/messages.h"

namespace loader {

using CEFactory = CEAct* (*)(CExprSpace& space, int32_t args);

struct CEFuncEntry {
  const char* pszName;
  int32_t nMinArgs;
  int32_t nMaxArgs;
  CEFactory pFactory;  // null for LOOKUP (the parser makes its action)
  int32_t aMasks[kMaxActionArgs];
};

constexpr int32_t kBuiltinFunctions = 55;
// The 55 built-in rows in the parser's order.
const CEFuncEntry* GetFunctionTable();
// The row of a name, compared without regard to case; null when unknown.
const CEFuncEntry* FindFunction(const char* name);
// Pushes the default arguments after `written` arguments of a call (INSTR,
// INSTRREV and CMP 1; REPLACE -1 and 1, or 1; MID -1; DATE "yyyy-mm-dd";
// TIME "hh:mm:ss"; LOOKUP empty texts up to nine). Returns the count then.
int32_t CompleteCallArguments(CExp& exp, CExprSpace& space, const CEFuncEntry& entry,
                              int32_t written);
// The message record of a call whose argument types were refused (compile
// status 7): the row found by the action's name, its masks and the given ones.
void DescribeRefusedCall(const CEStatusRecord& status, ArgTypeStatus* out);

// ------------------------------------------------------------ actions
// One typing case of a function: argument masks, evaluation, result type.
struct CEFuncCase {
  uint32_t masks[kMaxActionArgs];
  EvalFunc func;
  uint32_t result;
};
struct CEFuncSpec {
  const char* name;  // GetName
  int32_t args;      // GetArgCount: the row's maximum
  bool handlesNulls;
  const CEFuncCase* cases;
  int32_t caseCount;
};

// A function's action: the first case whose masks all share a bit with the
// arguments' masks chooses the evaluation.
class CEBuiltinAct : public CEAct {
 public:
  explicit CEBuiltinAct(const CEFuncSpec& entry) : m_Spec(entry) {}
  int32_t GetArgCount() const override { return m_Spec.args; }
  bool HandlesNulls() const override { return m_Spec.handlesNulls; }
  EvalFunc GetEvalFunc(uint32_t* resultType, const uint32_t* masks) const override;
  const char* GetName() const override { return m_Spec.name; }

 private:
  const CEFuncSpec& m_Spec;
};

enum BuiltinId : int {
  kFnInStr, kFnInStrRev, kFnExtractWord, kFnReplace, kFnLCase, kFnUCase, kFnLeft, kFnRight,
  kFnMid, kFnLTrim, kFnRTrim, kFnTrim, kFnLPad, kFnRPad, kFnPad, kFnSpace, kFnString,
  kFnStrRev, kFnLen, kFnValF, kFnValI, kFnStr, kFnCmp, kFnIsNull, kFnIsNumeric, kFnPow,
  kFnExp, kFnLogN, kFnSqr, kFnAbs, kFnTan, kFnAtn, kFnCos, kFnSin, kFnSign, kFnTrunc,
  kFnRound,
  // dates, times and European number texts
  kFnDate, kFnTime, kFnConvertDate, kFnConvertTime, kFnConvertTS, kFnAdjustTS,
  kFnDateInterval, kFnTimeInterval, kFnTSInterval, kFnIsENF, kFnValENF, kFnValENI,
  kFnStrENF, kFnNFtoENF, kFnENFtoNF,
  // key generation, until it is built
  kFnGenKey,
  kBuiltinIdCount
};
const CEFuncSpec& BuiltinSpec(int id);
const CEFuncSpec& DateFunctionSpec(int id);  // the ids from kFnDate to kFnENFtoNF

template <int Id>
class CEFuncAct final : public CEBuiltinAct {
 public:
  CEFuncAct() : CEBuiltinAct(BuiltinSpec(Id)) {}
};
using CEInStrAct = CEFuncAct<kFnInStr>;
using CEInStrRevAct = CEFuncAct<kFnInStrRev>;
using CEExtractWordAct = CEFuncAct<kFnExtractWord>;
using CEReplaceAct = CEFuncAct<kFnReplace>;
using CELCaseAct = CEFuncAct<kFnLCase>;
using CEUCaseAct = CEFuncAct<kFnUCase>;
using CELeftAct = CEFuncAct<kFnLeft>;
using CERightAct = CEFuncAct<kFnRight>;
using CEMidAct = CEFuncAct<kFnMid>;
using CELTrimAct = CEFuncAct<kFnLTrim>;
using CERTrimAct = CEFuncAct<kFnRTrim>;
using CETrimAct = CEFuncAct<kFnTrim>;
using CELPadAct = CEFuncAct<kFnLPad>;
using CERPadAct = CEFuncAct<kFnRPad>;
using CEPadAct = CEFuncAct<kFnPad>;
using CESpaceAct = CEFuncAct<kFnSpace>;
using CEStringAct = CEFuncAct<kFnString>;
using CEStrRevAct = CEFuncAct<kFnStrRev>;
using CELenAct = CEFuncAct<kFnLen>;
using CEValFAct = CEFuncAct<kFnValF>;
using CEValIAct = CEFuncAct<kFnValI>;
using CEStrAct = CEFuncAct<kFnStr>;
using CECmpAct = CEFuncAct<kFnCmp>;
using CEIsNullAct = CEFuncAct<kFnIsNull>;
using CEIsNumericAct = CEFuncAct<kFnIsNumeric>;
using CEPowAct = CEFuncAct<kFnPow>;
using CEExpAct = CEFuncAct<kFnExp>;
using CELogNAct = CEFuncAct<kFnLogN>;
using CESqrAct = CEFuncAct<kFnSqr>;
using CEAbsAct = CEFuncAct<kFnAbs>;
using CETanAct = CEFuncAct<kFnTan>;
using CEAtnAct = CEFuncAct<kFnAtn>;
using CECosAct = CEFuncAct<kFnCos>;
using CESinAct = CEFuncAct<kFnSin>;
using CESignAct = CEFuncAct<kFnSign>;
using CETruncAct = CEFuncAct<kFnTrunc>;
using CERoundAct = CEFuncAct<kFnRound>;
using CEDateAct = CEFuncAct<kFnDate>;
using CETimeAct = CEFuncAct<kFnTime>;
using CEConvertDateAct = CEFuncAct<kFnConvertDate>;
using CEConvertTimeAct = CEFuncAct<kFnConvertTime>;
using CEConvertTSAct = CEFuncAct<kFnConvertTS>;
using CEAdjustTSAct = CEFuncAct<kFnAdjustTS>;
using CEDateIntervalAct = CEFuncAct<kFnDateInterval>;
using CETimeIntervalAct = CEFuncAct<kFnTimeInterval>;
using CETSIntervalAct = CEFuncAct<kFnTSInterval>;
using CEIsENFAct = CEFuncAct<kFnIsENF>;
using CEValENFAct = CEFuncAct<kFnValENF>;
using CEValENIAct = CEFuncAct<kFnValENI>;
using CEStrENFAct = CEFuncAct<kFnStrENF>;
using CENFtoENFAct = CEFuncAct<kFnNFtoENF>;
using CEENFtoNFAct = CEFuncAct<kFnENFtoNF>;

// GENKEY and GENKEYCOL: the written count of texts (or columns), each
// hashed with a separator after it; a 19-character key.
constexpr int32_t kGenKeyLength = 19;
class CEGenKeyAct final : public CEAct {
 public:
  explicit CEGenKeyAct(int32_t args) : m_nArgs(args) {}
  int32_t GetArgCount() const override { return m_nArgs; }
  EvalFunc GetEvalFunc(uint32_t* resultType, const uint32_t* masks) const override;
  const char* GetName() const override { return "GenKey"; }

 private:
  int32_t m_nArgs;
};
// The MD5 digest of the bytes through the keys' digest context.
bool KeyMd5(const void* data, size_t length, unsigned char digest[16]);
// The digest read as a 128-bit number, first byte least significant, in 19
// base-128 digits of the key alphabet, least significant first.
void KeyDigestToText(const unsigned char digest[16], char* out);

// The loader's date and time pictures that CONVERTDATE, CONVERTTIME,
// DATEINTERVAL and TIMEINTERVAL write and read with. The driver sets them
// at start-up, before any evaluation; until then they are the client
// settings DatePic and TimePic.
void SetScriptDateTimePictures(const char* datePicture, const char* timePicture);

// Shared by the function units.
int WriteFloatText(double value, char* out);  // "%e" with at least three exponent digits
// VALF's reading of a text: 0 with the double, 3 for the null marker, 100.
int ReadFloatArgument(const char* text, int32_t length, double* out);
int FloatToInt(double value, int32_t* out);  // truncated; 5 outside the int range

}  // namespace loader

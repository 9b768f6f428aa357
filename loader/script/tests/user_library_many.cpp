// The 1,024 further functions of the user library with many functions,
// u00000 to u33333 in base four.
#include <stdint.h>

struct Value;

extern "C" {

#define U_F(n) \
  int32_t u##n(Value* r, Value*) { return r ? 0 : 1; }
#define U_4(n) U_F(n##0) U_F(n##1) U_F(n##2) U_F(n##3)
#define U_16(n) U_4(n##0) U_4(n##1) U_4(n##2) U_4(n##3)
#define U_64(n) U_16(n##0) U_16(n##1) U_16(n##2) U_16(n##3)
#define U_256(n) U_64(n##0) U_64(n##1) U_64(n##2) U_64(n##3)
U_256(0) U_256(1) U_256(2) U_256(3)

}  // extern "C"

// The login's credentials: a client login taken apart (user field and the
// 128-byte password blocks unscrambled with the client connection's token)
// and put together again for an engine connection's token.
//
// The key of a block is the connection key (the control table's
// `Connection`, upper-cased) or, with notice bit 0, the built-in key
// (LOGINKEY of the manager section, else the key the client library and the
// server share). Nothing here locks; credentials never reach a trace.
#pragma once

struct MsgCon;

// Notice bits of a login request.
constexpr int kNoticeFixedKey = 1;
constexpr int kNoticeOsUser = 8;
constexpr int kNoticeMultiName = 16;
constexpr int kNoticeNewPassword = 32;
constexpr int kNoticeDomain = 64;
constexpr int kNoticeExtra = 128;

constexpr int kLoginBlock = 128;
constexpr int kLoginUserText = 1024;

// Every output may be null; texts are heap copies the caller frees (null
// when absent), lengths 128 per block found. 0, or -1 when a password block
// cannot be read.
int MsgConExtractUserPasswd(const MsgCon* msg, int* isOSUser, char** user, char** user2, char** domain,
                            char** extra, char** passwd, int* passwdLen, char** passwd2, int* passwd2Len,
                            char** newPasswd, int* newPasswdLen, const char* connectionKey,
                            const char* clientToken);
// Composes the user field into `userText` (1024 bytes) and the scrambled
// blocks into `blocks` (384 bytes, or the request's own area); `*notices`
// is read for bit 0 and replaced by the composed notices. The block bytes
// written (0, 128, 256, 384), or -1 (a failed block, or a user field that
// would not fit: the login is refused, never cut).
int MsgConReplaceUserPasswd(char* userText, void* blocks, int* notices, int clientComVersion, int bSwap,
                            int isOSUser, const char* user, const char* user2, const char* domain,
                            const char* extra, const char* passwd, int passwdLen, const char* passwd2,
                            int passwd2Len, const char* newPasswd, int newPasswdLen, const char* connectionKey,
                            const char* engineToken);
// One block: unscrambled into a heap text (128, or -1 when `r` is not a
// positive multiple of 128), and scrambled (128, or -1).
int MsgConDecryptBlock(const MsgCon* msg, const void* p, int r, char** text, int* length, const char* connectionKey,
                       const char* clientToken);
int MsgConEncryptBlock(void* dest, int clientComVersion, int bSwap, const char* text, const char* key,
                       const char* token, int upperCaseKey);

// The built-in key into `key` (at least 129 bytes): LOGINKEY of the manager
// section when set, else the shared one. The caller wipes it.
void LoginBuiltInKey(char* key);
// Frees a credential text after wiping it.
void LoginFreeSecret(char** text);

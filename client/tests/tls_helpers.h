// Test certificates made at test time with OpenSSL: a CA, certificates it
// signs, written as PEM files into a folder. No key material is stored.
#pragma once

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <string>

// Owns the key and the certificate and frees both in its destructor. The OpenSSL free functions
// accept null, so a pair that was never filled can go out of scope. Copying is deleted because two
// owners would free the same objects twice.
struct TestKeyPair {
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
  TestKeyPair() = default;
  TestKeyPair(const TestKeyPair&) = delete;
  TestKeyPair& operator=(const TestKeyPair&) = delete;
  ~TestKeyPair() {
    EVP_PKEY_free(key);
    X509_free(cert);
  }
};

// X509_add_ext stores its own copy of the extension, so the one built here is freed at once.
// Position -1 appends it after those already present.
inline void AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// issuer null: self-signed CA. notAfterDays below 0: already expired.
inline void MakeCertificate(TestKeyPair* out, const char* commonName, const TestKeyPair* issuer,
                            const char* subjectAltName, long notAfterDays = 30) {
  out->key = EVP_EC_gen("P-256");
  out->cert = X509_new();
  // The field counts from zero: 2 means X.509 version 3, which extensions require.
  X509_set_version(out->cert, 2);
  static long serial = 1;
  ASN1_INTEGER_set(X509_get_serialNumber(out->cert), ++serial);
  // With notAfterDays -1 the validity runs from ten days ago to one day ago, a well-formed period
  // that has ended. Otherwise it starts an hour back, so the certificate is already valid when
  // used.
  X509_gmtime_adj(X509_getm_notBefore(out->cert), notAfterDays < 0 ? -10L * 86400 : -3600);
  X509_gmtime_adj(X509_getm_notAfter(out->cert), notAfterDays * 86400);
  X509_NAME* name = X509_get_subject_name(out->cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
  X509_set_issuer_name(out->cert, issuer ? X509_get_subject_name(issuer->cert) : name);
  X509_set_pubkey(out->cert, out->key);
  X509* issuerCert = issuer ? issuer->cert : out->cert;
  if (!issuer) {
    AddExtension(out->cert, issuerCert, NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(out->cert, issuerCert, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    AddExtension(out->cert, issuerCert, NID_basic_constraints, "CA:FALSE");
    AddExtension(out->cert, issuerCert, NID_ext_key_usage, "serverAuth");
    if (subjectAltName) AddExtension(out->cert, issuerCert, NID_subject_alt_name, subjectAltName);
  }
  // Signing comes last because the signature covers the names, dates, key and extensions set
  // above.
  X509_sign(out->cert, issuer ? issuer->key : out->key, EVP_sha256());
}

inline void WritePem(const std::string& path, const TestKeyPair& pair, bool withKey) {
  FILE* f = std::fopen(path.c_str(), "w");
  PEM_write_X509(f, pair.cert);
  if (withKey) PEM_write_PrivateKey(f, pair.key, nullptr, nullptr, 0, nullptr, nullptr);
  std::fclose(f);
}

// Keys for the server's tests, made and used with OpenSSL as a browser's
// Web Crypto would: Ed25519, or ECDSA P-256 signing r then s.
#pragma once

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>

#include <string>

#include "net/wire.h"

namespace testkeys {

// Each object owns its Pair, made in the constructor and freed in the destructor; copying is
// deleted because two owners would free the same key twice.
struct Key {
  explicit Key(net::KeyKind kind) : Kind(kind) {
    Pair = kind == net::KeyKind::Ed25519 ? EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519")
                                         : EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    // Room for either form: 32 raw bytes for Ed25519, or 65 for an uncompressed P-256 point (0x04,
    // then X and Y).
    unsigned char raw[80];
    size_t length = sizeof raw;
    if (kind == net::KeyKind::Ed25519) EVP_PKEY_get_raw_public_key(Pair, raw, &length);
    else EVP_PKEY_get_octet_string_param(Pair, OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY, raw, sizeof raw, &length);
    Public.assign(reinterpret_cast<char*>(raw), length);
  }
  ~Key() { EVP_PKEY_free(Pair); }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;

  std::string Sign(const std::string& message) const {
    const bool ed = Kind == net::KeyKind::Ed25519;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    // Ed25519 hashes internally, so its digest must be null, and it signs only in one call, hence
    // EVP_DigestSign without updates.
    EVP_DigestSignInit(ctx, nullptr, ed ? nullptr : EVP_sha256(), nullptr, Pair);
    unsigned char out[160];
    size_t length = sizeof out;
    const auto* bytes = reinterpret_cast<const unsigned char*>(message.data());
    EVP_DigestSign(ctx, out, &length, bytes, message.size());
    EVP_MD_CTX_free(ctx);
    if (ed) return std::string(reinterpret_cast<char*>(out), length);
    // OpenSSL gives ECDSA signatures as DER of varying length; d2i moves the pointer it is given,
    // so it gets its own.
    const unsigned char* der = out;
    ECDSA_SIG* sig = d2i_ECDSA_SIG(nullptr, &der, static_cast<long>(length));
    unsigned char rs[64];
    // Padding keeps both halves at 32 bytes: a 31-byte r gains a leading zero, and s still starts
    // at byte 32.
    BN_bn2binpad(ECDSA_SIG_get0_r(sig), rs, 32);
    BN_bn2binpad(ECDSA_SIG_get0_s(sig), rs + 32, 32);
    ECDSA_SIG_free(sig);
    return std::string(reinterpret_cast<char*>(rs), sizeof rs);
  }
  // The proof of this key for a challenge.
  net::KeyProof Proof(const std::string& challenge) const {
    return {static_cast<uint8_t>(Kind), Public, Sign(net::ProofMessage(challenge))};
  }

  net::KeyKind Kind;
  EVP_PKEY* Pair = nullptr;
  std::string Public;
};

}  // namespace testkeys

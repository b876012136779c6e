// A lobby client's key: the challenge the server sends after a hello that
// says the client has one, and the check of the client's signed answer
// with OpenSSL's libcrypto (the only file of the server that uses it for
// keys). A person so known is known by their key's fingerprint, formed as
// the ssh door forms one: the same key is the same person by either door.
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <sys/random.h>

#include <memory>

#include "server/internal.h"

namespace server {

namespace {

// Turns a signed challenge into a person's fingerprint, or into a reason for refusing.
// IssueChallenge fills the caller's KeyChallenge with random bytes and the time. CheckProof later
// takes those bytes out, so each challenge gets one attempt, then builds an OpenSSL key, verifies
// the signature over net::ProofMessage and returns the fingerprint. An empty return means refusal,
// with the reason in why. The challenge is the only state kept between the two calls, and the
// caller owns it.
constexpr size_t Ed25519Key = 32, P256Point = 65, SignatureBytes = 64;

// One deleter for the four OpenSSL types used here; the pointer's type picks the overload, so
// early returns need no cleanup of their own.
struct Free {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
  void operator()(EVP_PKEY_CTX* ctx) const { EVP_PKEY_CTX_free(ctx); }
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
  void operator()(ECDSA_SIG* sig) const { ECDSA_SIG_free(sig); }
};
template <class T>
using Owned = std::unique_ptr<T, Free>;

const unsigned char* Bytes(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

// Null means refused: an unknown kind, a wrong length or a point OpenSSL rejects. The length is
// checked before the raw bytes are read, as the Ed25519 call is told 32 whatever the string holds.
Owned<EVP_PKEY> PublicKey(const net::KeyProof& proof) {
  if (proof.Kind == static_cast<uint8_t>(net::KeyKind::Ed25519)) {
    if (proof.Public.size() != Ed25519Key) return nullptr;
    return Owned<EVP_PKEY>(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, Bytes(proof.Public), Ed25519Key));
  }
  // Only the uncompressed form is taken: 0x04, then x and y of 32 bytes each, 65 in all.
  if (proof.Kind != static_cast<uint8_t>(net::KeyKind::EcdsaP256) || proof.Public.size() != P256Point ||
      proof.Public[0] != 0x04)
    return nullptr;
  // The point is decoded, and so checked to be on the curve, as the key is made.
  Owned<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
  // The parameters hold pointers, not copies, and want writable memory, so group and point are
  // locals that outlive EVP_PKEY_fromdata.
  char group[] = "prime256v1";
  std::string point = proof.Public;
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, group, 0),
      OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size()),
      OSSL_PARAM_construct_end(),
  };
  EVP_PKEY* key = nullptr;
  if (ctx == nullptr || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
      EVP_PKEY_fromdata(ctx.get(), &key, EVP_PKEY_PUBLIC_KEY, params) != 1)
    return nullptr;
  // Owned before the check below, so a key that fails it is freed on return.
  Owned<EVP_PKEY> owned(key);
  Owned<EVP_PKEY_CTX> check(EVP_PKEY_CTX_new(key, nullptr));
  if (check == nullptr || EVP_PKEY_public_check(check.get()) != 1) return nullptr;
  return owned;
}

// Web Crypto's ECDSA signature (r then s, 32 bytes each) as OpenSSL's DER.
bool DerSignature(const std::string& raw, std::string& der) {
  // Reads 64 bytes of raw without checking; Verified has tested the length before calling.
  Owned<ECDSA_SIG> sig(ECDSA_SIG_new());
  BIGNUM* r = BN_bin2bn(Bytes(raw), 32, nullptr);
  BIGNUM* s = BN_bin2bn(Bytes(raw) + 32, 32, nullptr);
  // ECDSA_SIG_set0 takes over r and s only when it succeeds. Until then they are ours to free, and
  // BN_free accepts a null.
  if (sig == nullptr || r == nullptr || s == nullptr || ECDSA_SIG_set0(sig.get(), r, s) != 1) {
    BN_free(r);
    BN_free(s);
    return false;
  }
  // Starting from null makes i2d_ECDSA_SIG allocate the buffer, hence the OPENSSL_free once it is
  // copied.
  unsigned char* out = nullptr;
  const int length = i2d_ECDSA_SIG(sig.get(), &out);
  if (length <= 0) return false;
  der.assign(reinterpret_cast<char*>(out), static_cast<size_t>(length));
  OPENSSL_free(out);
  return true;
}

// Both kinds arrive as 64 raw bytes; only the ECDSA one is re-encoded, as DER.
bool Verified(EVP_PKEY* key, const net::KeyProof& proof, const std::string& message) {
  if (proof.Signature.size() != SignatureBytes) return false;
  const bool ed = proof.Kind == static_cast<uint8_t>(net::KeyKind::Ed25519);
  std::string signature = proof.Signature;
  if (!ed && !DerSignature(proof.Signature, signature)) return false;
  Owned<EVP_MD_CTX> ctx(EVP_MD_CTX_new());
  // Ed25519 hashes internally and must be given no digest, while ECDSA is told SHA-256. For the
  // same reason the message goes through the one-shot EVP_DigestVerify.
  if (ctx == nullptr || EVP_DigestVerifyInit(ctx.get(), nullptr, ed ? nullptr : EVP_sha256(), nullptr, key) != 1)
    return false;
  return EVP_DigestVerify(ctx.get(), Bytes(signature), signature.size(), Bytes(message), message.size()) == 1;
}

// Appends a big-endian 32-bit length, then the text: "ssh-ed25519" is 11 bytes, so it is preceded
// by 00 00 00 0B.
void SshString(std::string& out, std::string_view text) {
  const uint32_t n = static_cast<uint32_t>(text.size());
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(n >> shift & 0xFF));
  out.append(text);
}

}  // namespace

bool IssueChallenge(KeyChallenge& challenge, uint64_t nowMs) {
  std::string bytes(net::ChallengeBytes, '\0');
  // A short read counts as failure, and the challenge is written only after a full one, so a
  // failure leaves it as it was.
  if (getrandom(bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) return false;
  challenge.Bytes = std::move(bytes);
  challenge.IssuedMs = nowMs;
  return true;
}

// Hashes the key in SSH's wire form, so field order and lengths must stay exact: an Ed25519 blob
// is 4 + 11 + 4 + 32 = 51 bytes. Any other kind is labelled P-256, so CheckProof calls this only
// after PublicKey has accepted the proof.
std::string ProofFingerprint(const net::KeyProof& proof) {
  std::string blob;
  if (proof.Kind == static_cast<uint8_t>(net::KeyKind::Ed25519)) {
    SshString(blob, "ssh-ed25519");
  } else {
    SshString(blob, "ecdsa-sha2-nistp256");
    SshString(blob, "nistp256");
  }
  SshString(blob, proof.Public);
  unsigned char hash[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(blob.data(), blob.size(), hash, &length, EVP_sha256(), nullptr) != 1) return {};
  // Base64 gives 4 characters for every 3 bytes begun, plus a terminating zero. SHA-256's 32 bytes
  // make 44 characters, and 43 once the "=" is dropped, as OpenSSH prints them.
  unsigned char text[4 * (EVP_MAX_MD_SIZE + 2) / 3 + 1];
  std::string base64(reinterpret_cast<char*>(text), static_cast<size_t>(EVP_EncodeBlock(text, hash, static_cast<int>(length))));
  while (!base64.empty() && base64.back() == '=') base64.pop_back();
  return "SHA256:" + base64;
}

std::string CheckProof(KeyChallenge& challenge, const net::KeyProof& proof, uint64_t nowMs, std::string& why) {
  const std::string bytes = std::move(challenge.Bytes);
  // A moved-from string has no promised content, so it is emptied explicitly; a second answer then
  // finds no challenge.
  challenge.Bytes.clear();  // used once, whatever the answer
  if (bytes.empty()) {
    why = "no challenge is waiting for an answer";
    return {};
  }
  // The subtraction is unsigned: a nowMs earlier than IssuedMs wraps to a huge age and reads as
  // expired.
  if (nowMs - challenge.IssuedMs > ChallengeLifeMs) {
    why = "the challenge expired";
    return {};
  }
  const Owned<EVP_PKEY> key = PublicKey(proof);
  if (key == nullptr) {
    why = "not a key this server takes (Ed25519 or ECDSA P-256)";
    return {};
  }
  if (!Verified(key.get(), proof, net::ProofMessage(bytes))) {
    why = "the signature does not match the key and the challenge";
    return {};
  }
  const std::string fingerprint = ProofFingerprint(proof);
  if (fingerprint.empty()) why = "the key's fingerprint could not be made";
  return fingerprint;
}

}  // namespace server

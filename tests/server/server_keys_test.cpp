// A lobby client's key: its proof against the server's challenge is taken
// for a good signature of either kind and refused for everything else (a
// forged or wrong signature, one made for another challenge, another kind
// of key, a point off the curve, a challenge expired or answered before),
// and a key's fingerprint is the one ssh gives the same key.
#include <gtest/gtest.h>
#include <libssh/libssh.h>

#include <functional>
#include <string>

#include "server/internal.h"
#include "server/test_keys.h"

namespace {

using testkeys::Key;

std::string Challenge(char fill) { return std::string(net::ChallengeBytes, fill); }

TEST(ServerKeys, ProofsAreTakenOrRefused) {
  const Key ed(net::KeyKind::Ed25519), ec(net::KeyKind::EcdsaP256);
  struct Case {
    const char* name;
    const Key& key;
    std::function<void(net::KeyProof&)> change;  // on a good proof of the challenge
    uint64_t answeredAfterMs;
    const char* refusal;  // nullptr: taken
  };
  const auto keep = [](net::KeyProof&) {};
  const Case cases[] = {
      {"Ed25519", ed, keep, 10, nullptr},
      {"ECDSA P-256", ec, keep, 10, nullptr},
      {"answered at the end of its life", ed, keep, server::ChallengeLifeMs, nullptr},
      {"expired", ed, keep, server::ChallengeLifeMs + 1, "expired"},
      {"a signature's bit flipped", ed, [](net::KeyProof& p) { p.Signature[5] ^= 1; }, 10, "does not match"},
      {"an ECDSA signature's bit flipped", ec, [](net::KeyProof& p) { p.Signature[40] ^= 4; }, 10, "does not match"},
      {"signed for another challenge", ed, [&](net::KeyProof& p) { p.Signature = ed.Sign(net::ProofMessage(Challenge('x'))); }, 10, "does not match"},
      {"the bare challenge signed", ec, [&](net::KeyProof& p) { p.Signature = ec.Sign(Challenge('a')); }, 10, "does not match"},
      {"another key's signature", ed, [&](net::KeyProof& p) { p.Public = Key(net::KeyKind::Ed25519).Public; }, 10, "does not match"},
      {"an Ed25519 key said to be ECDSA", ed, [](net::KeyProof& p) { p.Kind = 2; }, 10, "not a key"},
      {"an ECDSA key said to be Ed25519", ec, [](net::KeyProof& p) { p.Kind = 1; }, 10, "not a key"},
      {"an unknown kind", ed, [](net::KeyProof& p) { p.Kind = 3; }, 10, "not a key"},
      {"a point off the curve", ec, [](net::KeyProof& p) { p.Public[64] ^= 1; }, 10, "not a key"},
      {"a compressed point", ec, [](net::KeyProof& p) { p.Public = p.Public.substr(0, 33); p.Public[0] = 2; }, 10, "not a key"},
      {"a signature cut short", ed, [](net::KeyProof& p) { p.Signature.pop_back(); }, 10, "does not match"},
      {"junk for a signature", ec, [](net::KeyProof& p) { p.Signature = std::string(64, '\xff'); }, 10, "does not match"},
      {"zeros for a signature", ec, [](net::KeyProof& p) { p.Signature = std::string(64, '\0'); }, 10, "does not match"},
  };
  for (const Case& c : cases) {
    server::KeyChallenge challenge;
    ASSERT_TRUE(server::IssueChallenge(challenge, 1000));
    net::KeyProof proof = c.key.Proof(challenge.Bytes);
    c.change(proof);
    std::string why;
    const std::string fingerprint = server::CheckProof(challenge, proof, 1000 + c.answeredAfterMs, why);
    if (c.refusal == nullptr) {
      EXPECT_EQ(fingerprint.rfind("SHA256:", 0), 0u) << c.name << ": " << why;
    } else {
      EXPECT_EQ(fingerprint, "") << c.name;
      EXPECT_NE(why.find(c.refusal), std::string::npos) << c.name << ": " << why;
    }
    // Used once, whatever the answer.
    EXPECT_EQ(server::CheckProof(challenge, c.key.Proof(Challenge('a')), 1010, why), "") << c.name;
    EXPECT_NE(why.find("no challenge"), std::string::npos) << c.name;
  }
}

TEST(ServerKeys, ChallengesDiffer) {
  server::KeyChallenge one, two;
  ASSERT_TRUE(server::IssueChallenge(one, 1));
  ASSERT_TRUE(server::IssueChallenge(two, 1));
  EXPECT_EQ(one.Bytes.size(), net::ChallengeBytes);
  EXPECT_NE(one.Bytes, two.Bytes);
}

// The same key by the page and by ssh is one person: libssh's fingerprint
// of the key's ssh blob is the server's.
TEST(ServerKeys, FingerprintIsSshs) {
  for (net::KeyKind kind : {net::KeyKind::Ed25519, net::KeyKind::EcdsaP256}) {
    const Key key(kind);
    const net::KeyProof proof{static_cast<uint8_t>(kind), key.Public, ""};
    const bool ed = kind == net::KeyKind::Ed25519;
    std::string blob;
    const auto put = [&](std::string_view s) {
      for (int shift = 24; shift >= 0; shift -= 8) blob.push_back(static_cast<char>(s.size() >> shift & 0xFF));
      blob.append(s);
    };
    put(ed ? "ssh-ed25519" : "ecdsa-sha2-nistp256");
    if (!ed) put("nistp256");
    put(key.Public);
    unsigned char text[256];
    const int length = EVP_EncodeBlock(text, reinterpret_cast<const unsigned char*>(blob.data()), static_cast<int>(blob.size()));
    ssh_key sshKey = nullptr;
    ASSERT_EQ(ssh_pki_import_pubkey_base64(std::string(reinterpret_cast<char*>(text), length).c_str(),
                                           ed ? SSH_KEYTYPE_ED25519 : SSH_KEYTYPE_ECDSA_P256, &sshKey),
              SSH_OK);
    unsigned char* hash = nullptr;
    size_t hashLength = 0;
    ASSERT_EQ(ssh_get_publickey_hash(sshKey, SSH_PUBLICKEY_HASH_SHA256, &hash, &hashLength), SSH_OK);
    char* shown = ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, hashLength);
    EXPECT_EQ(server::ProofFingerprint(proof), shown) << (ed ? "Ed25519" : "P-256");
    ssh_string_free_char(shown);
    ssh_clean_pubkey_hash(&hash);
    ssh_key_free(sshKey);
  }
}

}  // namespace

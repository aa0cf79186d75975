/*
 * Tests the domain-separated SHA-256 hasher and the document fingerprints built on it. Each
 * expected hash input is rebuilt by hand, and SHA-256 of it is compared with the hasher's digest.
 * The helpers part and concat spell out that input: the framed domain prefix, the framed kind
 * given to begin, then each added piece in order. add frames bytes with an 8-byte big-endian
 * length, while the fixed-width integers and add_raw go in unframed. The tests also pin the life
 * cycle: begin, add, finish, after which the hasher is inactive until begun again.
 */
#include "lumivar_core/digest/domain_hasher.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "lumivar_core/digest/fingerprint.hpp"
#include "lumivar_core/digest/sha256.hpp"
#include "lumivar_core/encoding/hex_testing.hpp"

namespace lumivar {
namespace {

using testing::from_hex;

// The hash input written out by hand: 8-byte big-endian length, then the bytes.
ByteString part(std::string_view bytes) {
  ByteString out;
  // Writes the size most significant byte first: for "ab" this yields seven zero bytes, then 0x02,
  // then the two characters.
  for (int i = 7; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(bytes.size() >> (8 * i)));
  out.insert(out.end(), bytes.begin(), bytes.end());
  return out;
}

// Joins the pieces in the order given, so the expected input reads left to right as the hasher
// receives it.
ByteString concat(std::initializer_list<ByteString> pieces) {
  ByteString out;
  for (const ByteString& piece : pieces) out.insert(out.end(), piece.begin(), piece.end());
  return out;
}

// Standard SHA-256 vectors, so a mismatch in the tests below can be told apart from a broken
// primitive.
TEST(Sha256, KnownVectors) {
  EXPECT_BYTES_EQ(from_hex("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"), sha256(""));
  EXPECT_BYTES_EQ(from_hex("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"), sha256("abc"));
}

TEST(DomainHasher, FramesPrefixKindAndParts) {
  ByteString prefix = part("lumivar.sha256.domain.v1");
  // Compares the first 16 bytes: the 8-byte length field and the start of the prefix text.
  EXPECT_BYTES_EQ(from_hex("00 00 00 00 00 00 00 18 6c 75 6d 69 76 61 72 2e"), ByteView(prefix).first(16));

  DomainHasher hasher("lumivar.final_state.v1");
  hasher.add("schema.id");
  // Fixed-width integers are written big-endian with no length in front, matching the single
  // unframed hex piece below.
  hasher.add_u16_be(1);
  hasher.add_u16_be(0x0203);
  hasher.add_u32_be(0x04050607);
  hasher.add_u64_be(0x08090A0B0C0D0E0FULL);
  hasher.add_raw(ByteString{0xEE});
  // An empty view still contributes its 8-byte zero length, which is the ByteString(8, 0) in the
  // expected input.
  hasher.add(ByteView{});
  hasher.add(ByteString{0, 1});
  ByteString framed =
      concat({prefix, part("lumivar.final_state.v1"), part("schema.id"),
              from_hex("0001 0203 04050607 08090a0b0c0d0e0f ee"), ByteString(8, 0), part(std::string("\0\1", 2))});
  EXPECT_BYTES_EQ(sha256(framed), hasher.finish());
  EXPECT_FALSE(hasher.active());

  // Begun again, the hasher starts from scratch.
  hasher.begin("k");
  EXPECT_BYTES_EQ(sha256(concat({prefix, part("k")})), hasher.finish());
}

// Each add is length-framed, so one two-byte part and two one-byte parts feed different inputs to
// SHA-256 and must give different digests.
TEST(DomainHasher, PartBoundariesChangeTheDigest) {
  DomainHasher one("k");
  one.add("ab");
  DomainHasher two("k");
  two.add("a");
  two.add("b");
  EXPECT_NE(one.finish(), two.finish());
}

// The moved-to hasher keeps the begun state and the moved-from one is inactive. Once begun again,
// both hash the prefix plus part("k").
TEST(DomainHasher, MovedFromHasherCanBeginAgain) {
  DomainHasher source("k");
  DomainHasher target = std::move(source);
  EXPECT_FALSE(source.active());  // NOLINT(bugprone-use-after-move): the moved-from state is defined
  source.begin("k");
  EXPECT_EQ(source.finish(), target.finish());
}

// A default-constructed hasher was never begun, so add and finish throw FatalError instead of
// returning an error result.
TEST(DomainHasher, UseBeforeBeginIsFatal) {
  DomainHasher hasher;
  EXPECT_THROW(hasher.add("x"), FatalError);
  EXPECT_THROW((void)hasher.finish(), FatalError);
}

// The fingerprint input is the prefix, the kind lumivar.canonical_json.v1, the caller's domain,
// then the canonical JSON text, each length-framed in that order.
TEST(FingerprintDocument, HashesDomainAndCanonicalJson) {
  JsonObject object;
  object.emplace("a", 1);
  JsonValue document(std::move(object));
  ByteString framed =
      concat({part("lumivar.sha256.domain.v1"), part("lumivar.canonical_json.v1"), part("d"), part(R"({"a":1})")});
  Result<Sha256Digest> digest = fingerprint_document("d", document);
  ASSERT_TRUE(digest.has_value());
  EXPECT_BYTES_EQ(sha256(framed), *digest);
  // Computed independently of this code base.
  EXPECT_BYTES_EQ(from_hex("88277264f0d44a8ff15256db466af5dbff0589d5b6dae21fb52f8099dabe3b51"), *digest);
  // Hashing the already serialized JSON text gives the same digest as serializing the document.
  EXPECT_EQ(fingerprint_canonical_json("d", R"({"a":1})").value(), *digest);
}

// Each failure comes back as an error result carrying a fixed message.
TEST(FingerprintDocument, Failures) {
  const JsonValue nan(std::numeric_limits<double>::quiet_NaN());
  struct Case {
    std::string_view domain;
    JsonValue document;
    const char* message;
  };
  const Case cases[] = {
      {"", JsonValue(1), "fingerprint domain must not be empty"},
      // The domain is checked before the document is looked at.
      {"", nan, "fingerprint domain must not be empty"},
      {"d", nan, "cannot convert value to canonical JSON: non-finite float"},
  };
  for (const Case& c : cases) {
    Result<Sha256Digest> digest = fingerprint_document(c.domain, c.document);
    ASSERT_FALSE(digest.has_value());
    EXPECT_EQ(digest.error().message, c.message);
  }
  // The text-based entry point rejects an empty domain with the same message.
  EXPECT_EQ(fingerprint_canonical_json("", "1").error().message, "fingerprint domain must not be empty");
}

}  // namespace
}  // namespace lumivar

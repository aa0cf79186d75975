/*
 * Pins the snapshot's wire format. The tests check the payload digest against an independently
 * built JSON tree, the exact compact text and its round trip, the reader's error messages with
 * positions, and the engine evidence digest against hand-written canonical JSON. sample_snapshot
 * gives every member a non-default value, so a member dropped by the writer or reader shows up as
 * a mismatch. payload_tree rebuilds the payload through the generic JSON types, a second path that
 * write_snapshot_payload is compared against.
 */
#include "chip8_bundle/session_snapshot/session_snapshot.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "lumivar_core/digest/fingerprint.hpp"
#include "lumivar_core/encoding/canonical_json.hpp"

namespace chip8::bundle {
namespace {

using lumivar::JsonArray;
using lumivar::JsonObject;
using lumivar::JsonValue;

// Fills the digest with consecutive values starting at first. For example, first 200 gives 200
// through 231, as the expected payload_digest text shows.
lumivar::ContentDigest digest_of(std::uint8_t first) {
  lumivar::ContentDigest digest;
  for (std::size_t k = 0; k < digest.value.size(); ++k) digest.value[k] = static_cast<std::uint8_t>(first + k);
  return digest;
}

// Every member away from its default, a string that needs escaping and
// schedule entries whose members sort differently from their declared order.
Chip8SessionSnapshot sample_snapshot() {
  Chip8SessionSnapshot snapshot;
  snapshot.format = "chip8.session.snapshot";
  snapshot.version = 5;
  Chip8SessionSnapshotPayload& p = snapshot.payload;
  p.request_digest = digest_of(1);
  p.artifact = {.byte_len = 96, .digest = digest_of(40)};
  p.bundle_version = "0.1.0";
  p.machine_version = "chip8-family-semantics.v1";
  p.emulator_version = "chip8_core/0.1.0+lumivar-scheduled-input.v2.visual-ecology.v4";
  // The quote and backslash force the writer to escape.
  p.variant = "x\"o\\chip";
  // The largest u64 checks that a seed passes through JSON numbers without loss.
  p.effective_seed = 18446744073709551615u;
  p.initial_state_digest = digest_of(80);
  // Byte values at one-, two- and three-digit edges, up to the largest a byte holds.
  p.engine_state = {0, 1, 9, 10, 99, 100, 255};
  p.engine_cycle_count = 41;
  p.engine_frame_count = 3;
  p.cycles_into_frame = 5;
  p.engine_evidence = digest_of(120);
  // The second entry uses key 15, the highest accepted. The reader test raises it to 16 to reach
  // the range error.
  p.scheduled_inputs = {{.ordinal = 0, .frame = 1, .key = 3, .active = true},
                        {.ordinal = 7, .frame = 2, .key = 15, .active = false}};
  // A cursor of 1 marks the first entry as consumed and the second as pending.
  p.next_scheduled_input = 1;
  p.event_projection_accumulator_active = false;
  p.next_sequence = 12;
  p.lifecycle = SessionLifecycle::Incremental;
  snapshot.payload_digest = digest_of(200);
  return snapshot;
}

// The payload as a generic tree, built member by member from the shared
// records' JSON forms.
JsonValue payload_tree(const Chip8SessionSnapshotPayload& p) {
  JsonArray schedule;
  for (const ScheduledKeyInput& input : p.scheduled_inputs) schedule.push_back(to_json(input));
  JsonObject object;
  object.emplace("request_digest", lumivar::to_json(p.request_digest));
  object.emplace("artifact", lumivar::to_json(p.artifact));
  object.emplace("bundle_version", p.bundle_version);
  object.emplace("machine_version", p.machine_version);
  object.emplace("emulator_version", p.emulator_version);
  object.emplace("variant", p.variant);
  object.emplace("effective_seed", p.effective_seed);
  object.emplace("initial_state_digest", lumivar::to_json(p.initial_state_digest));
  object.emplace("engine_state", lumivar::bytes_to_json(p.engine_state));
  object.emplace("engine_cycle_count", p.engine_cycle_count);
  object.emplace("engine_frame_count", p.engine_frame_count);
  // Widened explicitly to 64 bits before it becomes a JSON number, since the writer emits it with
  // write_u64.
  object.emplace("cycles_into_frame", std::uint64_t{p.cycles_into_frame});
  object.emplace("engine_evidence", lumivar::to_json(p.engine_evidence));
  object.emplace("scheduled_inputs", JsonValue(std::move(schedule)));
  object.emplace("next_scheduled_input", p.next_scheduled_input);
  object.emplace("event_projection_accumulator_active", p.event_projection_accumulator_active);
  object.emplace("next_sequence", p.next_sequence);
  object.emplace("lifecycle", std::string(spelling(p.lifecycle)));
  return JsonValue(std::move(object));
}

TEST(SessionSnapshotFormat, PayloadDigestHashesTheCanonicalJsonOfThePayload) {
  const Chip8SessionSnapshotPayload payload = sample_snapshot().payload;
  lumivar::JsonWriter writer(lumivar::JsonStyle::canonical);
  write_snapshot_payload(writer, payload, lumivar::MemberOrder::KeyOrder);
  // The canonical writer's output must equal the shared canonical encoder's bytes for the generic
  // tree, including key order and escaping.
  EXPECT_EQ(writer.view(), *lumivar::canonical_json_bytes(payload_tree(payload)));

  const auto expected = lumivar::fingerprint_document(kSnapshotPayloadDomain, payload_tree(payload));
  // The digest must equal the fingerprint of that tree under the payload domain.
  EXPECT_EQ(snapshot_payload_digest(payload)->value, *expected);
}

TEST(SessionSnapshotFormat, TextIsCompactJsonInMemberOrderAndReadsBack) {
  const Chip8SessionSnapshot snapshot = sample_snapshot();
  const std::string text = snapshot_text(snapshot);
  const std::string digest_200 =
      R"({"algorithm":"sha256","value":[200,201,202,203,204,205,206,207,208,209,210,211,212,213,214,215,)"
      R"(216,217,218,219,220,221,222,223,224,225,226,227,228,229,230,231]})";
  const std::string_view expected_tail = R"("variant":"x\"o\\chip","effective_seed":18446744073709551615,)";
  // Fragments are checked instead of the whole text; each fragment fixes which members sit next to
  // each other and in what order.
  EXPECT_TRUE(text.starts_with(R"({"format":"chip8.session.snapshot","version":5,"payload":{"request_digest":)"))
      << text;
  EXPECT_NE(text.find(R"(,"artifact":{"byte_len":96,"digest":{"algorithm":"sha256","value":[40,)"), std::string::npos);
  EXPECT_NE(text.find(expected_tail), std::string::npos) << text;
  EXPECT_NE(text.find(R"("engine_state":[0,1,9,10,99,100,255],"engine_cycle_count":41,"engine_frame_count":3,)"
                      R"("cycles_into_frame":5,"engine_evidence":)"),
            std::string::npos);
  EXPECT_NE(text.find(R"("scheduled_inputs":[{"ordinal":0,"frame":1,"key":3,"active":true},)"
                      R"({"ordinal":7,"frame":2,"key":15,"active":false}],"next_scheduled_input":1,)"
                      R"("event_projection_accumulator_active":false,"next_sequence":12,)"
                      R"("lifecycle":"incremental"},"payload_digest":)" +
                      digest_200 + "}"),
            std::string::npos)
      << text;

  auto read = read_session_snapshot(text);
  ASSERT_TRUE(read) << read.error().message;
  // Reading gives back the written snapshot member for member, payload_digest included.
  EXPECT_EQ(*read, snapshot);
  // White space between tokens and after the document is accepted.
  auto spaced = read_session_snapshot(" {\"version\" : 5,\n \"format\": \"chip8.session.snapshot\" , " +
                                      text.substr(text.find("\"payload\"")) + "\n\t");
  // This text puts version before format, so the reader also accepts outer members out of order.
  ASSERT_TRUE(spaced) << spaced.error().message;
  EXPECT_EQ(spaced->payload, snapshot.payload);
}

TEST(SessionSnapshotFormat, ReaderRefusals) {
  const std::string text = snapshot_text(sample_snapshot());
  // Only the first occurrence of from is replaced.
  const auto replaced = [&text](std::string_view from, std::string_view to) {
    std::string changed = text;
    changed.replace(changed.find(from), from.size(), to);
    return changed;
  };
  // Gives the 1-based column of the part's last character: its 0-based start plus its length. For
  // example, a part starting at index 10 with length 8 gives column 18.
  const auto column_after = [](const std::string& changed, std::string_view part) {
    return std::to_string(changed.find(part) + part.size());
  };
  struct Case {
    std::string text;
    std::string message;
  };
  // paused is not one of the lifecycle spellings.
  const std::string paused = replaced(R"("incremental")", R"("paused")");
  const std::string short_key = replaced(R"("key":15)", R"("key":16)");
  const std::string extra = replaced(R"("lifecycle")", R"("colour":1,"lifecycle")");
  // 256 does not fit in a byte of engine_state.
  const std::string byte_256 = replaced("[0,1,9,", "[0,256,9,");
  // Dropping format leaves the object incomplete; the error is reported at the closing brace,
  // whose column equals the text's length.
  const std::string no_format = replaced(R"("format":"chip8.session.snapshot",)", "");
  const Case cases[] = {
      {paused, "unknown variant `paused`, expected one of `fresh`, `incremental`, `terminal` at line 1 column " +
                   column_after(paused, R"("paused")")},
      {short_key, "CHIP-8 key must be between 0 and 15 at line 1 column " + column_after(short_key, R"("key":16)")},
      {extra,
       "unknown field `colour`, expected one of `request_digest`, `artifact`, `bundle_version`, "
       "`machine_version`, `emulator_version`, `variant`, `effective_seed`, `initial_state_digest`, "
       "`engine_state`, `engine_cycle_count`, `engine_frame_count`, `cycles_into_frame`, "
       "`engine_evidence`, `scheduled_inputs`, `next_scheduled_input`, "
       "`event_projection_accumulator_active`, `next_sequence`, `lifecycle` at line 1 column " +
           column_after(extra, R"("colour")")},
      {byte_256, "invalid value: integer `256`, expected u8 at line 1 column " + column_after(byte_256, "[0,256")},
      {no_format, "missing field `format` at line 1 column " + std::to_string(no_format.size())},
      {text + "x", "trailing characters at line 1 column " + std::to_string(text.size() + 1)},
  };
  // Each case must fail with exactly its message, position included.
  for (const Case& c : cases) {
    auto read = read_session_snapshot(c.text);
    ASSERT_FALSE(read) << c.message;
    EXPECT_EQ(read.error().message, c.message);
  }
}

TEST(SessionSnapshotFormat, EngineEvidenceIsTheTimeoutSummaryOfTheCounters) {
  // The expected values fingerprint hand-written canonical JSON, with keys in byte order,
  // independently of engine_evidence_digest's tree.
  const auto expected = [](std::string_view canonical) {
    return *lumivar::fingerprint_canonical_json(kEngineEvidenceDomain, canonical);
  };
  EXPECT_EQ(engine_evidence_digest(41, 3)->value,
            expected(R"({"capabilities":[],"common":{"boot_success":true,"cycles":41,"frames":3,)"
                     R"("termination":"Timeout"}})"));
  // Zero counters turn boot_success to false, which changes the digest.
  EXPECT_EQ(engine_evidence_digest(0, 0)->value,
            expected(R"({"capabilities":[],"common":{"boot_success":false,"cycles":0,"frames":0,)"
                     R"("termination":"Timeout"}})"));
}

}  // namespace
}  // namespace chip8::bundle

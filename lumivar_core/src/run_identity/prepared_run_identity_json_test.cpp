/*
 * Round-trips one prepared identity through pretty JSON: the written text must read back equal and
 * pass the check. Then a one-byte edit inside the artifact's canonical_value must still read but
 * fail the check.
 */
#include "lumivar_core/run_identity/prepared_run_identity_json.hpp"

#include <gtest/gtest.h>

#include "lumivar_core/run_identity/prepared_run.hpp"
#include "lumivar_core/run_identity/prepared_run_identity_writer.hpp"
#include "lumivar_core/run_identity/run_contract_testing.hpp"

namespace lumivar {
namespace {

PreparedRunIdentity test_identity() {
  // The artifact bytes begin with 0x12, which is 18, the integer the text edit below searches for.
  auto run = prepare_run("run", testing::test_run_contract(), ByteString{0x12, 0x00}, testing::test_configuration({}),
                         InputSchedule{input_schedule_schema(), {testing::test_key_entry(3, 1, true)}},
                         ExecutionControls{9, std::nullopt, {testing::test_limit("test.limit.b", 1)}});
  // On failure the message from prepare_run is printed.
  EXPECT_TRUE(run) << run.error().message;
  return run->identity;
}

TEST(PreparedRunIdentityJson, WrittenFormReadsBackToAnIdentityThatChecks) {
  const PreparedRunIdentity identity = test_identity();
  // A non-empty interface makes the read exercise the live-input map path.
  ASSERT_FALSE(identity.prepared_input_interface.live_inputs.empty());
  JsonWriter writer(JsonStyle::pretty);
  ASSERT_TRUE(write_json(writer, identity, MemberOrder::DocumentOrder));
  auto read = read_required_document<PreparedRunIdentity>(writer.view(), read_prepared_run_identity);
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(*read, identity);
  EXPECT_TRUE(check_prepared_run_identity(*read));

  // A changed artifact byte still reads, and the check finds it.
  std::string text(writer.view());
  // The pattern depends on the pretty style's newline and six-space indent, which tie it to the
  // first element of the canonical_value array.
  const std::size_t at = text.find("\"canonical_value\": [\n      18,");
  ASSERT_NE(at, std::string::npos) << text;
  // Changing 18 to 19 keeps a valid byte, so the shape still reads, but the parts no longer yield
  // the stored canonical bytes.
  text.replace(text.find("18,", at), 3, "19,");
  auto changed = read_required_document<PreparedRunIdentity>(text, read_prepared_run_identity);
  ASSERT_TRUE(changed) << changed.error().message;
  EXPECT_FALSE(check_prepared_run_identity(*changed));
}

}  // namespace
}  // namespace lumivar

/*
 * Tests write_json in both member orders against the identity tree built by a testing helper. In
 * canonical style, key order must match the canonical JSON bytes of that tree exactly. In compact
 * style, document order must parse back to the same tree while its members appear in declaration
 * order in the text.
 */
#include "lumivar_core/run_identity/prepared_run_identity_writer.hpp"

#include <gtest/gtest.h>

#include <string>

#include "lumivar_core/encoding/canonical_json.hpp"
#include "lumivar_core/json/json_reader.hpp"
#include "lumivar_core/run_identity/prepared_run.hpp"
#include "lumivar_core/run_identity/prepared_run_identity_testing.hpp"
#include "lumivar_core/run_identity/run_contract_testing.hpp"

namespace lumivar {
namespace {

// The identity has a two-byte ROM, one scheduled entry, a frame limit of 9, no step limit and one
// bundle limit. EXPECT_TRUE is used instead of ASSERT_TRUE because gtest's ASSERT macros cannot be
// used in a function that returns a value.
PreparedRunIdentity test_identity() {
  auto run = prepare_run("run", testing::test_run_contract(), ByteString{0x12, 0x00}, testing::test_configuration({}),
                         InputSchedule{input_schedule_schema(), {testing::test_key_entry(3, 1, true)}},
                         ExecutionControls{9, std::nullopt, {testing::test_limit("test.limit.b", 1)}});
  EXPECT_TRUE(run) << run.error().message;
  return run->identity;
}

TEST(PreparedRunIdentityWriter, KeyOrderIsTheCanonicalJsonOfTheTree) {
  const PreparedRunIdentity identity = test_identity();
  JsonWriter writer(JsonStyle::canonical);
  ASSERT_TRUE(write_json(writer, identity, MemberOrder::KeyOrder));
  // Byte-for-byte equality shows that key order at every level, including schedule entries and
  // live inputs, is the canonical order.
  EXPECT_EQ(writer.view(), *canonical_json_bytes(testing::prepared_run_identity_tree(identity)));
}

TEST(PreparedRunIdentityWriter, DocumentOrderCarriesTheSameContent) {
  const PreparedRunIdentity identity = test_identity();
  JsonWriter writer(JsonStyle::compact);
  ASSERT_TRUE(write_json(writer, identity, MemberOrder::DocumentOrder));
  const std::string text(writer.view());
  auto tree = parse_json(text);
  ASSERT_TRUE(tree) << tree.error().message;
  // Parsing the text back to the tree compares content only, so the text is then searched for
  // member order.
  EXPECT_EQ(*tree, testing::prepared_run_identity_tree(identity));
  // Members in document order, not key order.
  EXPECT_TRUE(text.starts_with(R"({"artifact_identity":{"schema":{"id":"test.rom","version":{"major":1,"minor":0,)"
                               R"("patch":0}},"encoding":"raw_bytes","canonical_value":[18,0]},"machine_identity":)"
                               R"({"machine_id":"testmachine","bundle_version":"1.0.0",)"))
      << text;
  EXPECT_NE(text.find(R"("resolved_input_schedule":{"schema":)"), std::string::npos);
  // Entry (3, 1, true) is written with ordinal 3 first and frame 1 as its coordinate, in document
  // order.
  EXPECT_NE(text.find(R"({"ordinal":3,"coordinate":{"kind":"frame","value":{"frame":1}},"input_id":"test.key.a",)"),
            std::string::npos);
  EXPECT_NE(text.find(R"("test.key.b":{"input_id":"test.key.b","payload_schema":)"), std::string::npos);
  EXPECT_NE(text.find(R"("coordinate_policy":{"schema":{"id":"lumivar.coordinate.frame",)"), std::string::npos);
  // The step limit, absent in test_identity, is written as null.
  EXPECT_NE(text.find(R"("execution_controls":{"frame_limit":9,"step_limit":null,"bundle_limits":[)"),
            std::string::npos);
  EXPECT_NE(text.find(R"(]},"canonical_bytes":[)"), std::string::npos);  // the last member
}

}  // namespace
}  // namespace lumivar

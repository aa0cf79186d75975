/*
 * Tests PythonSinkSet against FakeDelivery, which records the kind and text of every call and can
 * fail one chosen call with a preset fault. The tests cover limit checks, batching by item count
 * and by bytes, records that travel alone, and the recording of the first failure followed by
 * refusal. They also cover capability lists, size-only deliveries that must match text deliveries
 * call for call, and a set without sinks.
 */
#include "lumivar_recorder/python_sink/python_sink_set.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace lumivar::recorder {
namespace {

// Records every delivery; fails the delivery numbered `fail_at` (from 0) as if
// sink `fail_sink` had raised.
class FakeDelivery final : public PythonDelivery {
 public:
  // Reads texts unless told otherwise, like the default PythonDelivery.
  explicit FakeDelivery(std::uint64_t sinks, bool reads_texts = true) : sinks_(sinks), reads_texts_(reads_texts) {}

  std::uint64_t sink_count() const override { return sinks_; }
  bool reads_texts() const override { return reads_texts_; }
  std::optional<DeliveryFault> deliver(PythonCallbackKind kind, std::string_view text) override {
    deliveries.push_back({kind, std::string(text)});
    // The call is recorded before the index is compared, so a failed delivery still appears in
    // `deliveries`. The default fault names sink 1.
    if (fail_at && deliveries.size() - 1 == *fail_at) return fault;
    return std::nullopt;
  }

  struct Delivery {
    PythonCallbackKind kind;
    std::string text;
  };
  std::vector<Delivery> deliveries;
  std::optional<std::size_t> fail_at;
  DeliveryFault fault{1, "ValueError", "ValueError: boom"};

 private:
  std::uint64_t sinks_;
  bool reads_texts_;
};

// 32 items and 262144 bytes (256 × 1024) per batch.
constexpr PythonBatchLimits kLimits{32, 262144};

// event_record(7) gives {"kind":"event","record":{"n":7}}. Records with the same number of digits
// in n have the same length.
std::string event_record(int n) { return R"({"kind":"event","record":{"n":)" + std::to_string(n) + "}}"; }

// Counts occurrences of {"kind" as records. This holds because the test records contain it only
// where a record begins.
std::size_t items_in(const std::string& batch_text) {
  if (batch_text == "[]") return 0;
  std::size_t count = 0;
  for (std::size_t at = batch_text.find("{\"kind\""); at != std::string::npos;
       at = batch_text.find("{\"kind\"", at + 1)) {
    ++count;
  }
  return count;
}

TEST(PythonSinkSet, RefusesZeroLimits) {
  FakeDelivery delivery(1);
  for (PythonBatchLimits limits : {PythonBatchLimits{0, 10}, PythonBatchLimits{10, 0}}) {
    auto set = PythonSinkSet::create(delivery, limits);
    ASSERT_FALSE(set);
    EXPECT_EQ(set.error().message, "Python batch item and logical-byte limits must be non-zero");
  }
}

// run_started goes alone (1). The 100 events flush at the item cap three times (32, 32, 32),
// leaving 4. run_finished flushes those 4 and then itself (1), for 102 items in 6 batches.
TEST(PythonSinkSet, BatchesOfThirtyTwoThenTheFinalRecordAlone) {
  FakeDelivery delivery(1);
  auto set = PythonSinkSet::create(delivery, kLimits).value();
  ASSERT_TRUE(set.emit(true, R"({"kind":"run_started","record":{}})"));
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(set.emit(false, event_record(i)));
  ASSERT_TRUE(set.emit(true, R"({"kind":"run_finished","record":{}})"));

  std::vector<std::size_t> sizes;
  for (const auto& d : delivery.deliveries) sizes.push_back(items_in(d.text));
  EXPECT_EQ(sizes, (std::vector<std::size_t>{1, 32, 32, 32, 4, 1}));
  // The first event batch starts with event 0, so records keep their emission order.
  EXPECT_EQ(delivery.deliveries[1].text.substr(0, 40), R"([{"kind":"event","record":{"n":0}},{"kin)");
  EXPECT_EQ(delivery.deliveries.back().text, R"([{"kind":"run_finished","record":{}}])");
  const auto& report = set.report();
  EXPECT_EQ(report.status, PythonSinkStatus::kComplete);
  EXPECT_EQ(report.batches_delivered, 6u);
  EXPECT_EQ(report.items_delivered, 102u);
  EXPECT_EQ(report.peak_batch_items, 32u);
}

// Event 1 is pending when the 300000-byte record arrives. Adding it would pass the 262144-byte
// limit, so event 1 is flushed first. The big record then reaches the limit and is flushed alone,
// and event 2 waits for the explicit flush, giving 3 deliveries.
TEST(PythonSinkSet, OversizedRecordTravelsAlone) {
  FakeDelivery delivery(1);
  auto set = PythonSinkSet::create(delivery, kLimits).value();
  const std::string big = R"({"kind":"event","record":")" + std::string(300000, 'x') + "\"}";
  ASSERT_TRUE(set.emit(false, event_record(1)));
  ASSERT_TRUE(set.emit(false, big));
  ASSERT_TRUE(set.emit(false, event_record(2)));
  ASSERT_TRUE(set.flush());
  ASSERT_EQ(delivery.deliveries.size(), 3u);
  EXPECT_EQ(delivery.deliveries[1].text, "[" + big + "]");
  EXPECT_EQ(set.report().peak_batch_logical_bytes, big.size());
  EXPECT_EQ(set.report().logical_bytes_delivered, big.size() + event_record(1).size() + event_record(2).size());
}

// With the limit at 2L+1 for records of length L, two records (2L) stay under it, and a third
// would make 3L > 2L+1. So five records flush as 2, 2 and then 1 at the final flush.
TEST(PythonSinkSet, ByteLimitFlushesBeforeARecordThatWouldPassIt) {
  FakeDelivery delivery(1);
  const std::string record = event_record(0);  // every record has the same length
  auto set = PythonSinkSet::create(delivery, {32, 2 * record.size() + 1}).value();
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(set.emit(false, event_record(i)));
  ASSERT_TRUE(set.flush());
  std::vector<std::size_t> sizes;
  for (const auto& d : delivery.deliveries) sizes.push_back(items_in(d.text));
  EXPECT_EQ(sizes, (std::vector<std::size_t>{2, 2, 1}));
}

// The 32nd event reaches the item cap and triggers the first delivery, which fails as sink 1. That
// gives a batch of 32 with 32 × 1 items counted as already delivered, and nothing counted as
// delivered overall.
TEST(PythonSinkSet, FailureOfTheSecondSinkIsRecordedAndLaterEmissionsRefused) {
  FakeDelivery delivery(2);
  delivery.fail_at = 0;
  auto set = PythonSinkSet::create(delivery, kLimits).value();
  for (int i = 0; i < 31; ++i) ASSERT_TRUE(set.emit(false, event_record(i)));
  auto refused = set.emit(false, event_record(31));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "Python emission batch callback failed");

  const auto& report = set.report();
  EXPECT_EQ(report.status, PythonSinkStatus::kFailed);
  ASSERT_TRUE(report.failure);
  EXPECT_EQ(report.failure->sink_index, 1u);
  EXPECT_EQ(report.failure->sink_identity, "python-sink-1");
  EXPECT_EQ(report.failure->batch_size, 32u);
  EXPECT_EQ(report.failure->successfully_delivered_items, 32u);
  EXPECT_EQ(report.batches_delivered, 0u);
  EXPECT_EQ(report.items_delivered, 0u);

  // After the failure, emit returns the stored fault and deliver_list returns silently. Neither
  // calls the delivery again, so only the one failed call is recorded.
  auto later = set.emit(false, event_record(99));
  ASSERT_FALSE(later);
  EXPECT_EQ(later.error().message, "Python sink delivery previously failed: ValueError: ValueError: boom");
  set.deliver_list(PythonCallbackKind::kCapabilityOutputs, std::vector<std::string>{"{}"});
  EXPECT_EQ(delivery.deliveries.size(), 1u);
}

TEST(PythonSinkSet, ParseFailureNamesNoSink) {
  FakeDelivery delivery(2);
  delivery.fail_at = 0;
  delivery.fault = DeliveryFault{std::nullopt, "JSONDecodeError", "JSONDecodeError: bad"};
  auto set = PythonSinkSet::create(delivery, kLimits).value();
  // The first flush has nothing pending. The record's own flush is delivery 0, which fails with no
  // sink index, so the index stays at its default of 0 and no identity is set.
  ASSERT_FALSE(set.emit(true, R"({"kind":"run_started","record":{}})"));
  const auto& failure = *set.report().failure;
  EXPECT_EQ(failure.sink_index, 0u);
  EXPECT_FALSE(failure.sink_identity);
  EXPECT_EQ(failure.successfully_delivered_items, 0u);
}

// The pending event is flushed as delivery 0 before the list goes out as delivery 1. With two
// sinks every count doubles: 2 × 2 batches and 2 × (1 + 2) items.
TEST(PythonSinkSet, CapabilityListsFlushFirstAndCountTheirElements) {
  FakeDelivery delivery(2);
  auto set = PythonSinkSet::create(delivery, kLimits).value();
  ASSERT_TRUE(set.emit(false, event_record(1)));
  const std::vector<std::string> outputs{R"({"schema":1,"value":2})", R"({"schema":3,"value":4})"};
  set.deliver_list(PythonCallbackKind::kCapabilityOutputs, outputs);
  ASSERT_EQ(delivery.deliveries.size(), 2u);
  EXPECT_EQ(delivery.deliveries[1].kind, PythonCallbackKind::kCapabilityOutputs);
  EXPECT_EQ(delivery.deliveries[1].text, "[" + outputs[0] + "," + outputs[1] + "]");
  const auto& report = set.report();
  EXPECT_EQ(report.batches_delivered, 4u);  // two deliveries, two sinks each
  EXPECT_EQ(report.items_delivered, 2u * (1 + 2));
  EXPECT_EQ(report.logical_bytes_delivered, 2u * (event_record(1).size() + outputs[0].size() + outputs[1].size()));
}

TEST(PythonSinkSet, CapabilityEncodingFailureIsASerializationError) {
  FakeDelivery delivery(1);
  auto set = PythonSinkSet::create(delivery, kLimits).value();
  // Nothing is pending, so the flush delivers nothing and the failure is recorded without calling
  // the delivery.
  set.fail_list_encoding(PythonCallbackKind::kCapabilityReceipts, 3,
                         "canonical structured values reject non-finite floats");
  const auto& failure = *set.report().failure;
  EXPECT_EQ(failure.callback, PythonCallbackKind::kCapabilityReceipts);
  EXPECT_EQ(failure.exception_type, "SerializationError");
  EXPECT_EQ(failure.batch_size, 3u);
  EXPECT_FALSE(failure.sink_identity);
  EXPECT_TRUE(delivery.deliveries.empty());
}

// A delivery that reads no texts is given the records' sizes alone: it is
// called as often, with the same kinds, and the report is the same.
TEST(PythonSinkSet, SizesAloneBatchAndReportAsTheTexts) {
  // Values of n stepping by 1013 vary the record lengths. Together with an oversized record and
  // two records that travel alone, this reaches every flush path under a 4096-byte limit.
  std::vector<std::pair<bool, std::string>> records = {{true, R"({"kind":"run_started","record":{}})"}};
  for (int i = 0; i < 70; ++i) records.emplace_back(false, event_record(i * 1013));
  records.emplace_back(false, R"({"kind":"event","record":")" + std::string(300000, 'x') + "\"}");
  for (int i = 0; i < 5; ++i) records.emplace_back(false, event_record(i));
  records.emplace_back(true, R"({"kind":"run_finished","record":{}})");
  const std::vector<std::string> outputs{R"({"schema":1,"value":2})"};

  FakeDelivery texts(2);
  FakeDelivery sizes(2, false);
  auto by_text = PythonSinkSet::create(texts, {32, 4096}).value();
  auto by_size = PythonSinkSet::create(sizes, {32, 4096}).value();
  for (const auto& [alone, text] : records) {
    ASSERT_TRUE(by_text.emit(alone, text));
    // The size-only set is fed exactly the text lengths, so any difference in batching comes from
    // the set and not from the input.
    ASSERT_TRUE(by_size.emit_size(alone, text.size()));
  }
  by_text.deliver_list(PythonCallbackKind::kCapabilityOutputs, outputs);
  by_size.deliver_list(PythonCallbackKind::kCapabilityOutputs, outputs);

  ASSERT_EQ(sizes.deliveries.size(), texts.deliveries.size());
  for (std::size_t i = 0; i < texts.deliveries.size(); ++i) {
    EXPECT_EQ(sizes.deliveries[i].kind, texts.deliveries[i].kind);
    EXPECT_EQ(sizes.deliveries[i].text, "");
  }
  const PythonSinkDeliveryReport& a = by_text.report();
  const PythonSinkDeliveryReport& b = by_size.report();
  EXPECT_EQ(b.batches_delivered, a.batches_delivered);
  EXPECT_EQ(b.items_delivered, a.items_delivered);
  EXPECT_EQ(b.logical_bytes_delivered, a.logical_bytes_delivered);
  EXPECT_EQ(b.peak_batch_items, a.peak_batch_items);
  EXPECT_EQ(b.peak_batch_logical_bytes, a.peak_batch_logical_bytes);
  // Guards against a trivial pass: with many batches, matching reports mean the limits were
  // applied the same way.
  EXPECT_GT(a.batches_delivered, 10u);
}

// With zero sinks, every call is a no-op and the status stays not requested, even after an
// explicit flush.
TEST(PythonSinkSet, WithoutSinksNothingIsDelivered) {
  FakeDelivery delivery(0);
  auto set = PythonSinkSet::create(delivery, kLimits).value();
  ASSERT_TRUE(set.emit(true, R"({"kind":"run_started","record":{}})"));
  ASSERT_TRUE(set.emit(false, event_record(1)));
  set.deliver_list(PythonCallbackKind::kCapabilityOutputs, std::vector<std::string>{"{}"});
  ASSERT_TRUE(set.flush());
  EXPECT_TRUE(delivery.deliveries.empty());
  EXPECT_EQ(set.report().status, PythonSinkStatus::kNotRequested);
  EXPECT_EQ(set.report().items_delivered, 0u);
}

}  // namespace
}  // namespace lumivar::recorder

/*
 * Batches records for Python sinks behind a PythonDelivery. Both emit and emit_size pass through
 * emit_record to add_record. add_record keeps the pending texts (only when the delivery reads
 * them) along with item and logical-byte counts. flush joins the pending texts into one JSON array
 * and delivers it as an emission batch. deliver_list and fail_list_encoding flush first, so
 * capability lists follow the emissions sent before them. The first fault is stored in report_,
 * and every later call then either returns an error or returns without delivering.
 */
#include "lumivar_recorder/python_sink/python_sink_set.hpp"

#include <algorithm>
#include <format>
#include <limits>
#include <utility>

namespace lumivar::recorder {
namespace {

// Stops at the maximum instead of wrapping: max-1 plus 5 gives max, so counters and the pending
// byte total stick at the ceiling.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

std::string_view status_text(PythonSinkStatus status) {
  switch (status) {
    case PythonSinkStatus::kNotRequested: return "not_requested";
    case PythonSinkStatus::kComplete: return "complete";
    case PythonSinkStatus::kFailed: return "failed";
  }
  // Reached only for a value outside the three enumerators, which is reported as failed.
  return "failed";
}

// Elements are pasted verbatim between brackets and commas, so each must already be a JSON text.
// {"{}", "[1]"} gives "[{},[1]]". The reservation counts one separator per element, one more than
// the commas need.
std::string join_as_array(std::span<const std::string> elements) {
  std::size_t size = 2;
  for (const std::string& element : elements) size += element.size() + 1;
  std::string text;
  text.reserve(size);
  text += '[';
  for (std::size_t i = 0; i < elements.size(); ++i) {
    if (i > 0) text += ',';
    text += elements[i];
  }
  text += ']';
  return text;
}

}  // namespace

JsonValue to_json(const PythonSinkDeliveryReport& report) {
  JsonObject object;
  object.emplace("status", std::string(status_text(report.status)));
  object.emplace("sink_count", report.sink_count);
  object.emplace("batches_delivered", report.batches_delivered);
  object.emplace("items_delivered", report.items_delivered);
  object.emplace("logical_bytes_delivered", report.logical_bytes_delivered);
  object.emplace("peak_batch_items", report.peak_batch_items);
  object.emplace("peak_batch_logical_bytes", report.peak_batch_logical_bytes);
  if (report.failure) {
    const PythonSinkFailure& failure = *report.failure;
    JsonObject f;
    f.emplace("sink_index", failure.sink_index);
    // Null when the fault came before any sink was called, for example a parse or encoding
    // failure.
    f.emplace("sink_identity", failure.sink_identity ? JsonValue(*failure.sink_identity) : JsonValue());
    f.emplace("callback", std::string(callback_text(failure.callback)));
    f.emplace("batch_size", failure.batch_size);
    f.emplace("successfully_delivered_items", failure.successfully_delivered_items);
    f.emplace("exception_type", failure.exception_type);
    f.emplace("exception_message", failure.exception_message);
    object.emplace("failure", std::move(f));
  } else {
    object.emplace("failure", JsonValue());
  }
  return object;
}

Result<PythonSinkSet> PythonSinkSet::create(PythonDelivery& delivery, PythonBatchLimits limits) {
  // A zero limit of either kind is refused at creation, not at the first record.
  if (limits.max_batch_items == 0 || limits.max_batch_logical_bytes == 0) {
    return fail("Python batch item and logical-byte limits must be non-zero");
  }
  return PythonSinkSet(delivery, limits);
}

PythonSinkSet::PythonSinkSet(PythonDelivery& delivery, PythonBatchLimits limits)
    : delivery_(&delivery), limits_(limits) {
  // sink_count is read once here. Status starts as complete whenever there are sinks, and only
  // record_failure changes it afterwards.
  report_.sink_count = delivery.sink_count();
  report_.status = report_.sink_count == 0 ? PythonSinkStatus::kNotRequested : PythonSinkStatus::kComplete;
}

Result<void> PythonSinkSet::previously_failed() const {
  const PythonSinkFailure& failure = *report_.failure;
  return fail(
      std::format("Python sink delivery previously failed: {}: {}", failure.exception_type, failure.exception_message));
}

Result<void> PythonSinkSet::emit(bool travels_alone, std::string record_json) {
  // The size is taken before the text is dropped, so a delivery that reads no texts batches by the
  // same byte counts as one that does.
  const std::uint64_t size = record_json.size();
  if (!reads_texts()) record_json = {};
  return emit_record(travels_alone, size, std::move(record_json));
}

Result<void> PythonSinkSet::emit_size(bool travels_alone, std::uint64_t size) {
  if (reads_texts()) fatal("a record's size alone was given to a Python delivery that reads texts");
  return emit_record(travels_alone, size, {});
}

Result<void> PythonSinkSet::emit_record(bool travels_alone, std::uint64_t size, std::string record_json) {
  // With no sinks, records are dropped without error and nothing is counted.
  if (report_.sink_count == 0) return {};
  if (report_.failure) return previously_failed();
  // A record that travels alone flushes what is pending, joins an empty batch and is flushed
  // again, so it is always a one-item batch. Five events followed by run_finished give a batch of
  // 5, then a batch of 1.
  if (!travels_alone) return add_record(size, std::move(record_json));
  if (auto flushed = flush(); !flushed) return flushed;
  if (auto added = add_record(size, std::move(record_json)); !added) return added;
  return flush();
}

Result<void> PythonSinkSet::add_record(std::uint64_t size, std::string record_json) {
  // Flushes before adding only when something is pending and either the item cap is already
  // reached or this record would push the bytes past the limit. A record is never refused for its
  // size; an oversized one just starts an empty batch.
  if (pending_items_ != 0 && (pending_items_ >= limits_.max_batch_items ||
                              saturating_add(pending_logical_bytes_, size) > limits_.max_batch_logical_bytes)) {
    if (auto flushed = flush(); !flushed) return flushed;
  }
  if (reads_texts()) pending_.push_back(std::move(record_json));
  ++pending_items_;
  pending_logical_bytes_ = saturating_add(pending_logical_bytes_, size);
  report_.peak_batch_items = std::max(report_.peak_batch_items, pending_items_);
  report_.peak_batch_logical_bytes = std::max(report_.peak_batch_logical_bytes, pending_logical_bytes_);
  // Flushes after adding once the batch reaches either limit. With a 100-byte limit, 60 pending
  // bytes plus a 50-byte record flushes first (110 > 100); a second 50-byte record then makes
  // exactly 100 and flushes here.
  if (pending_items_ >= limits_.max_batch_items || pending_logical_bytes_ >= limits_.max_batch_logical_bytes ||
      size > limits_.max_batch_logical_bytes) {
    return flush();
  }
  return {};
}

Result<void> PythonSinkSet::flush() {
  if (report_.failure) return previously_failed();
  if (pending_items_ == 0) return {};
  // The counters are reset before the delivery is attempted, so a failed batch is neither retried
  // nor counted as delivered.
  const std::uint64_t item_count = std::exchange(pending_items_, 0);
  const std::uint64_t logical_bytes = std::exchange(pending_logical_bytes_, 0);
  // A delivery that reads no texts gets an empty string in place of the array.
  const std::string text = reads_texts() ? join_as_array(pending_) : std::string();
  pending_.clear();
  if (auto fault = delivery_->deliver(PythonCallbackKind::kEmissionBatch, text)) {
    record_failure(PythonCallbackKind::kEmissionBatch, item_count, *fault);
    return fail("Python emission batch callback failed");
  }
  count_delivery(item_count, logical_bytes);
  return {};
}

void PythonSinkSet::fail_list_encoding(PythonCallbackKind kind, std::uint64_t item_count, std::string message) {
  if (report_.sink_count == 0 || report_.failure) return;
  // A failing flush has already recorded its own failure, which keeps the first one, so the
  // encoding failure is dropped.
  if (!flush()) return;
  record_failure(kind, item_count, DeliveryFault{std::nullopt, "SerializationError", std::move(message)});
}

void PythonSinkSet::deliver_list(PythonCallbackKind kind, std::span<const std::string> elements) {
  if (report_.sink_count == 0 || report_.failure) return;
  if (!flush()) return;
  std::uint64_t logical_bytes = 0;
  // A list's logical bytes are the sum of its element sizes, without brackets or commas, matching
  // how batch bytes are counted.
  for (const std::string& element : elements) logical_bytes = saturating_add(logical_bytes, element.size());
  if (auto fault = delivery_->deliver(kind, reads_texts() ? join_as_array(elements) : std::string())) {
    record_failure(kind, elements.size(), *fault);
    return;
  }
  count_delivery(elements.size(), logical_bytes);
}

void PythonSinkSet::record_failure(PythonCallbackKind kind, std::uint64_t item_count, const DeliveryFault& fault) {
  PythonSinkFailure failure;
  failure.callback = kind;
  failure.batch_size = item_count;
  if (fault.sink_index) {
    failure.sink_index = *fault.sink_index;
    failure.sink_identity = std::format("python-sink-{}", *fault.sink_index);
    // Assumes every sink before the failing one received the whole batch: item_count times the
    // index, so a 32-item batch failing at sink 1 gives 32. Without a sink index, both this and
    // the index stay 0.
    failure.successfully_delivered_items = item_count * *fault.sink_index;
  }
  failure.exception_type = fault.exception_type;
  failure.exception_message = fault.exception_message;
  report_.failure = std::move(failure);
  report_.status = PythonSinkStatus::kFailed;
}

void PythonSinkSet::count_delivery(std::uint64_t item_count, std::uint64_t logical_bytes) {
  // Each sink counts as one batch delivery, so with 2 sinks a 3-item batch adds 2 batches, 6 items
  // and twice the bytes.
  for (std::uint64_t i = 0; i < report_.sink_count; ++i) {
    report_.batches_delivered = saturating_add(report_.batches_delivered, 1);
    report_.items_delivered = saturating_add(report_.items_delivered, item_count);
    report_.logical_bytes_delivered = saturating_add(report_.logical_bytes_delivered, logical_bytes);
  }
}

}  // namespace lumivar::recorder

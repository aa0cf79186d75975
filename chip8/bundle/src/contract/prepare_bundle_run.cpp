#include "chip8_bundle/contract/prepare_bundle_run.hpp"

#include <format>
#include <optional>
#include <string>
#include <utility>

#include "lumivar_core/configuration/configuration_json.hpp"
#include "lumivar_core/observation/observation_request_json.hpp"
#include "lumivar_core/schedule/input_schedule_json.hpp"

namespace chip8::bundle {
namespace {

std::unexpected<lumivar::Error> invalid_json(std::string_view label, const lumivar::Error& error) {
  return lumivar::fail(std::format("{} is invalid JSON: {}", label, error.message));
}

// One document last read on this thread with the value it gave once its
// checks passed. Reading and checking are pure functions of the text, so the
// same text gives the same value; callers preparing many runs (a search, a
// batch) nearly always pass the same documents, which are then read and
// checked once.
template <class Value>
struct DocumentMemo {
  std::string text;
  std::optional<Value> value;

  const Value* find(std::string_view document) const { return value && text == document ? &*value : nullptr; }
  void keep(std::string_view document, const Value& checked) {
    value.reset();
    text.assign(document);
    value = checked;
  }
};

// The documents last read against the fixed contract on this thread, and the
// observation prepared from the last observation document.
struct PreparationMemo {
  DocumentMemo<lumivar::MachineConfiguration> configuration;  // with the default for null
  DocumentMemo<lumivar::InputSchedule> input_schedule;
  DocumentMemo<lumivar::ExecutionControls> execution_controls;
  DocumentMemo<lumivar::ObservationRequest> observation;
  DocumentMemo<lumivar::PreparedObservation> prepared_observation;
};

// A document's value, and whether it came from the memo (and so was
// readable and passed its checks before).
template <class Value>
struct KnownOrRead {
  Value value;
  bool known = false;
};

// The memo's value when it holds this text, else what `read` gives for it.
template <class Value, class Read>
lumivar::Result<KnownOrRead<Value>> known_or_read(const DocumentMemo<Value>* memo, std::string_view document,
                                                  Read&& read) {
  if (memo != nullptr) {
    if (const Value* value = memo->find(document)) return KnownOrRead<Value>{*value, true};
  }
  lumivar::Result<Value> value = read(document);
  if (!value) return std::unexpected(std::move(value.error()));
  return KnownOrRead<Value>{std::move(*value), false};
}

// A document reader whose failure is reported as the labelled document's.
template <class Read>
auto labelled(std::string_view label, Read read) {
  return [label, read](std::string_view document) -> decltype(read(document)) {
    auto value = read(document);
    if (!value) return invalid_json(label, value.error());
    return value;
  };
}

// The preparation against the contract's run parts and normalizer catalog.
// The registry, null when the bundle has none, is the bundle's live-input
// capability and receives the run's keypad state. The memo, given only with
// the fixed contract, holds the documents last read against it.
lumivar::Result<PreparedRunRecord> prepare_against(const Chip8MachineContract& contract, LiveInputRegistry* registry,
                                                   PreparationMemo* memo, lumivar::ByteView artifact,
                                                   std::string_view run_id, const RunDocumentTexts& documents) {
  // The documents are read in parameter order, so the first unreadable one is
  // the one reported; a document the memo holds was readable and passed its checks.
  auto configuration = known_or_read(memo ? &memo->configuration : nullptr, documents.configuration,
                                     [&](std::string_view document) -> lumivar::Result<lumivar::MachineConfiguration> {
                                       auto given = lumivar::read_machine_configuration_document(document);
                                       if (!given) return invalid_json("configuration", given.error());
                                       if (*given) return std::move(**given);
                                       return lumivar::default_configuration(contract.run.configuration_schema);
                                     });
  if (!configuration) return std::unexpected(std::move(configuration.error()));
  auto input_schedule = known_or_read(memo ? &memo->input_schedule : nullptr, documents.input_schedule,
                                      labelled("input_schedule", lumivar::read_input_schedule_document));
  if (!input_schedule) return std::unexpected(std::move(input_schedule.error()));
  auto execution_controls = known_or_read(memo ? &memo->execution_controls : nullptr, documents.execution_controls,
                                          labelled("execution_controls", lumivar::read_execution_controls_document));
  if (!execution_controls) return std::unexpected(std::move(execution_controls.error()));
  auto observation = known_or_read(memo ? &memo->observation : nullptr, documents.observation,
                                   labelled("observation", lumivar::read_observation_request_document));
  if (!observation) return std::unexpected(std::move(observation.error()));

  PreparedRunRecord record;
  record.artifact.assign(artifact.begin(), artifact.end());
  lumivar::ExecutionRequest& request = record.request;
  request.run_id = std::string(run_id);
  request.machine_id = std::string(contract.machine_id());
  request.artifact = record.artifact;
  request.configuration = std::move(configuration->value);
  request.input_schedule = std::move(input_schedule->value);
  request.observation = std::move(observation->value);
  request.execution_controls = std::move(execution_controls->value);
  if (!observation->known) {
    if (auto checked = lumivar::check_observation_request(request.observation); !checked) {
      return std::unexpected(checked.error());
    }
  }
  if (!configuration->known) {
    if (auto checked = lumivar::check_machine_configuration(request.configuration); !checked) {
      return std::unexpected(checked.error());
    }
  }
  if (!input_schedule->known) {
    if (auto checked = lumivar::check_input_schedule(request.input_schedule); !checked) {
      return std::unexpected(checked.error());
    }
  }
  if (memo != nullptr) {
    if (!configuration->known) memo->configuration.keep(documents.configuration, request.configuration);
    if (!input_schedule->known) memo->input_schedule.keep(documents.input_schedule, request.input_schedule);
    if (!execution_controls->known)
      memo->execution_controls.keep(documents.execution_controls, request.execution_controls);
    if (!observation->known) memo->observation.keep(documents.observation, request.observation);
  }

  const lumivar::PreparedObservation* known_prepared =
      memo != nullptr ? memo->prepared_observation.find(documents.observation) : nullptr;
  if (known_prepared != nullptr) {
    record.prepared_observation = *known_prepared;
  } else {
    auto prepared = lumivar::prepare_observation_or_error(contract.normalizer_catalog, contract.run.input_catalog,
                                                          request.observation);
    if (!prepared) return std::unexpected(prepared.error());
    if (memo != nullptr) memo->prepared_observation.keep(documents.observation, *prepared);
    record.prepared_observation = std::move(*prepared);
  }
  request.prepared_observation_id = record.prepared_observation.identity;

  // The documents were checked above and the machine ID is the contract's own.
  if (auto checked = lumivar::check_execution_request_members(request); !checked) {
    return std::unexpected(checked.error());
  }
  auto prepared_run = lumivar::prepare_run(request.run_id, contract.run, record.artifact, request.configuration,
                                           request.input_schedule, request.execution_controls);
  if (!prepared_run) return std::unexpected(prepared_run.error());
  const bool has_live_input_capability = registry != nullptr;
  if (auto checked = lumivar::check_live_input_support(*prepared_run, has_live_input_capability); !checked) {
    return std::unexpected(checked.error());
  }
  request.prepared_run_identity = prepared_run->identity;
  record.prepared_run = std::move(*prepared_run);
  if (record.prepared_run.input_interface.declares_live_inputs()) {
    record.live_keypad = registry->register_run(record.request.run_id);
  }
  return record;
}

}  // namespace

lumivar::Result<PreparedRunRecord> prepare_bundle_run(const Chip8MachineContract& contract, lumivar::ByteView artifact,
                                                      std::string_view run_id, const RunDocumentTexts& documents) {
  return prepare_against(contract, contract.live_inputs.get(), nullptr, artifact, run_id, documents);
}

lumivar::Result<PreparedRunRecord> prepare_bundle_run(lumivar::ByteView artifact, std::string_view run_id,
                                                      const RunDocumentTexts& documents) {
  // A contract built for this call alone would hold a fresh registry that
  // ends with the call: so does this one.
  LiveInputRegistry registry;
  thread_local PreparationMemo memo;
  return prepare_against(machine_contract(), &registry, &memo, artifact, run_id, documents);
}

}  // namespace chip8::bundle

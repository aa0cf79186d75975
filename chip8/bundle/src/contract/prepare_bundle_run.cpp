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

// The observation last prepared against the fixed contract on this thread,
// with the document it was read from. Reading is deterministic and the
// contract never changes, so the same document prepares the same observation;
// callers preparing many runs nearly always pass the same one.
struct ObservationMemo {
  std::string document;
  std::optional<lumivar::PreparedObservation> prepared;
};

lumivar::Result<lumivar::PreparedObservation> observation_for(const Chip8MachineContract& contract,
                                                              ObservationMemo* memo, std::string_view document,
                                                              const lumivar::ObservationRequest& request) {
  if (memo != nullptr && memo->prepared && memo->document == document) return *memo->prepared;
  auto prepared = lumivar::prepare_observation_or_error(contract.normalizer_catalog, contract.run.input_catalog,
                                                        request);
  if (memo != nullptr && prepared) {
    memo->prepared.reset();
    memo->document.assign(document);
    memo->prepared = *prepared;
  }
  return prepared;
}

// The preparation against the contract's run parts and normalizer catalog.
// The registry, null when the bundle has none, is the bundle's live-input
// capability and receives the run's keypad state. The memo, given only with
// the fixed contract, holds the last observation prepared against it.
lumivar::Result<PreparedRunRecord> prepare_against(const Chip8MachineContract& contract, LiveInputRegistry* registry,
                                                   ObservationMemo* memo, lumivar::ByteView artifact,
                                                   std::string_view run_id, const RunDocumentTexts& documents) {
  // The documents are read in parameter order, so the first unreadable one is
  // the one reported.
  auto given_configuration = lumivar::read_machine_configuration_document(documents.configuration);
  if (!given_configuration) return invalid_json("configuration", given_configuration.error());
  lumivar::MachineConfiguration configuration;
  if (*given_configuration) {
    configuration = std::move(**given_configuration);
  } else {
    auto defaults = lumivar::default_configuration(contract.run.configuration_schema);
    if (!defaults) return std::unexpected(defaults.error());
    configuration = std::move(*defaults);
  }
  auto input_schedule = lumivar::read_input_schedule_document(documents.input_schedule);
  if (!input_schedule) return invalid_json("input_schedule", input_schedule.error());
  auto execution_controls = lumivar::read_execution_controls_document(documents.execution_controls);
  if (!execution_controls) return invalid_json("execution_controls", execution_controls.error());
  auto observation = lumivar::read_observation_request_document(documents.observation);
  if (!observation) return invalid_json("observation", observation.error());

  PreparedRunRecord record;
  record.artifact.assign(artifact.begin(), artifact.end());
  lumivar::ExecutionRequest& request = record.request;
  request.run_id = std::string(run_id);
  request.machine_id = std::string(contract.machine_id());
  request.artifact = record.artifact;
  request.configuration = std::move(configuration);
  request.input_schedule = std::move(*input_schedule);
  request.observation = std::move(*observation);
  request.execution_controls = std::move(*execution_controls);
  if (auto checked = lumivar::check_observation_request(request.observation); !checked) {
    return std::unexpected(checked.error());
  }
  if (auto checked = lumivar::check_machine_configuration(request.configuration); !checked) {
    return std::unexpected(checked.error());
  }
  if (auto checked = lumivar::check_input_schedule(request.input_schedule); !checked) {
    return std::unexpected(checked.error());
  }

  auto prepared_observation = observation_for(contract, memo, documents.observation, request.observation);
  if (!prepared_observation) return std::unexpected(prepared_observation.error());
  request.prepared_observation_id = prepared_observation->identity;
  record.prepared_observation = std::move(*prepared_observation);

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

lumivar::Result<PreparedRunRecord> prepare_bundle_run(const Chip8MachineContract& contract,
                                                      lumivar::ByteView artifact, std::string_view run_id,
                                                      const RunDocumentTexts& documents) {
  return prepare_against(contract, contract.live_inputs.get(), nullptr, artifact, run_id, documents);
}

lumivar::Result<PreparedRunRecord> prepare_bundle_run(lumivar::ByteView artifact, std::string_view run_id,
                                                      const RunDocumentTexts& documents) {
  // A contract built for this call alone would hold a fresh registry that
  // ends with the call: so does this one.
  LiveInputRegistry registry;
  thread_local ObservationMemo memo;
  return prepare_against(machine_contract(), &registry, &memo, artifact, run_id, documents);
}

}  // namespace chip8::bundle

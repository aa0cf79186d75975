/*
 * Checks that an execution request, a prepared run and a prepared observation belong together, and
 * turns the prepared run into SessionParameters. check_session_creation first runs each part's own
 * check. It then compares run ID, machine, observation and, when present, the run identity, and
 * only after that passes the prepared run to session_parameters. session_parameters parses the
 * configuration, requires a frame limit, resolves the key schedule against that limit and looks up
 * the live keypad by run ID. Each step returns the first error unchanged, so a later check never
 * sees input that an earlier one rejected.
 */
#include "chip8_bundle/contract/session_creation_checks.hpp"

#include <utility>

#include "chip8_bundle/contract/machine_contract.hpp"

namespace chip8::bundle {

lumivar::Result<SessionParameters> check_session_creation(const lumivar::PreparedRun& prepared_run,
                                                          const lumivar::ExecutionRequest& request,
                                                          const lumivar::PreparedObservation& prepared_observation,
                                                          const LiveInputRegistry& live_inputs) {
  // Each part's own check comes first, so the comparisons below only run on parts that are valid
  // on their own; the mismatch test relies on this order.
  if (auto checked = lumivar::check_execution_request(request); !checked) return std::unexpected(checked.error());
  if (auto checked = lumivar::check_prepared_run(prepared_run); !checked) return std::unexpected(checked.error());
  if (auto checked = lumivar::check_prepared_observation(prepared_observation); !checked) {
    return std::unexpected(checked.error());
  }
  if (prepared_run.run_id != request.run_id) {
    return lumivar::fail("CHIP-8 prepared run ID does not match the execution request");
  }
  // Both the request and the prepared run must name kMachineId; agreement between the two is not
  // enough.
  if (request.machine_id != prepared_run.machine_id || request.machine_id != kMachineId) {
    return lumivar::fail("CHIP-8 prepared run targets the wrong machine");
  }
  if (request.prepared_observation_id != prepared_observation.identity ||
      request.observation != prepared_observation.request) {
    return lumivar::fail("CHIP-8 prepared observation does not match the execution request");
  }
  // The run identity is compared only when the request carries one; without it this check is
  // skipped.
  if (request.prepared_run_identity && *request.prepared_run_identity != prepared_run.identity) {
    return lumivar::fail("CHIP-8 prepared run identity does not match the execution request");
  }
  return session_parameters(prepared_run, live_inputs);
}

lumivar::Result<SessionParameters> session_parameters(const lumivar::PreparedRun& prepared_run,
                                                      const LiveInputRegistry& live_inputs) {
  // The configuration is parsed first, so a bad configuration is reported even when the frame
  // limit is also missing.
  auto configuration = parse_chip8_configuration(prepared_run.configuration.value);
  if (!configuration) return std::unexpected(configuration.error());
  const lumivar::PreparedExecutionControls& controls = prepared_run.execution_controls;
  // A missing frame limit is rejected rather than treated as unlimited, because the schedule below
  // is resolved against it.
  if (!controls.frame_limit) {
    return lumivar::fail("CHIP-8 publication execution requires an explicit frame_limit");
  }
  auto schedule = resolve_key_schedule(prepared_run.input_schedule.entries, *controls.frame_limit);
  if (!schedule) return std::unexpected(schedule.error());
  // A run ID with no registry entry is not an error: live_keypad is then null and the session
  // takes input from its schedule alone.
  std::shared_ptr<LiveKeypadState> live_keypad = live_inputs.find(prepared_run.run_id);
  return SessionParameters{std::move(*configuration), *controls.frame_limit, controls.step_limit, std::move(*schedule),
                           std::move(live_keypad)};
}

}  // namespace chip8::bundle

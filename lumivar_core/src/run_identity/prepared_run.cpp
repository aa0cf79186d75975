/*
 * Assembles a prepared run from a bundle's run contract and a caller's request, and checks a
 * prepared run read back. prepare_run checks the run ID and machine identity, then prepares each
 * part from its contract section. It builds the run identity from those parts and stores the same
 * parts beside it; the first failing stage's error is returned unchanged. check_prepared_run
 * checks each part and the identity. It then checks that the parts equal the identity's copies and
 * that the machine IDs agree. check_live_input_support ties the interface to the bundle's
 * capability.
 */
#include "lumivar_core/run_identity/prepared_run.hpp"

#include <utility>

#include "lumivar_core/value/schema.hpp"

namespace lumivar {
namespace {

Result<void> check_run_id(std::string_view run_id) {
  // White space alone counts as empty, so a run ID of spaces is rejected like an empty one.
  if (trim_unicode_white_space(run_id).empty()) return fail("prepared run has an empty run ID");
  return {};
}

}  // namespace

Result<PreparedRun> prepare_run(std::string_view run_id, const RunContract& contract, ByteView artifact,
                                const MachineConfiguration& configuration, const InputSchedule& input_schedule,
                                const ExecutionControls& execution_controls) {
  if (auto checked = check_run_id(run_id); !checked) return std::unexpected(checked.error());
  if (auto checked = check_machine_identity(contract.machine); !checked) return std::unexpected(checked.error());
  Result<PreparedArtifactIdentity> artifact_identity = prepare_artifact_identity(contract.artifact, artifact);
  if (!artifact_identity) return std::unexpected(artifact_identity.error());
  Result<PreparedConfiguration> prepared_configuration =
      prepare_configuration(configuration, contract.configuration_schema);
  if (!prepared_configuration) return std::unexpected(prepared_configuration.error());
  Result<ResolvedInputSchedule> resolved_schedule = resolve_input_schedule(input_schedule, contract.input_catalog);
  if (!resolved_schedule) return std::unexpected(resolved_schedule.error());
  // The interface comes from the contract's catalog alone; the caller's schedule has no effect on
  // it.
  Result<PreparedInputInterface> input_interface = prepare_input_interface(contract.input_catalog);
  if (!input_interface) return std::unexpected(input_interface.error());
  Result<PreparedExecutionControls> prepared_controls =
      prepare_execution_controls(execution_controls, contract.execution_limits);
  if (!prepared_controls) return std::unexpected(prepared_controls.error());
  // prepare_run_identity takes its parts by value. The artifact identity is moved in, while the
  // other parts are copied from these lvalues, so the moves into the run below still find them
  // intact.
  Result<PreparedRunIdentity> identity =
      prepare_run_identity(std::move(*artifact_identity), contract.machine, *prepared_configuration, *resolved_schedule,
                           *input_interface, *prepared_controls);
  if (!identity) return std::unexpected(identity.error());
  // machine_id comes from contract.machine, the same source as the identity's machine identity, so
  // the two agree.
  PreparedRun run{std::string(run_id),           std::move(*identity),        std::move(*prepared_configuration),
                  std::move(*resolved_schedule), std::move(*input_interface), std::move(*prepared_controls),
                  contract.machine.machine_id};
  // check_prepared_run(run) holds by construction: the run ID and the machine
  // identity were checked above, every part comes from its preparation
  // function, the identity holds copies of the very parts the run holds and its
  // bytes were just written from them, and both machine IDs come from
  // contract.machine. Running it would only check the parts and write the
  // identity bytes a second time.
  return run;
}

Result<void> check_prepared_run(const PreparedRun& run) {
  if (auto checked = check_run_id(run.run_id); !checked) return checked;
  if (auto checked = check_prepared_configuration(run.configuration); !checked) return checked;
  if (auto checked = check_resolved_input_schedule(run.input_schedule); !checked) return checked;
  if (auto checked = check_input_interface(run.input_interface); !checked) return checked;
  if (auto checked = check_prepared_execution_controls(run.execution_controls); !checked) return checked;
  if (auto checked = check_prepared_run_identity(run.identity); !checked) return checked;
  // Resolved parts equal to the identity's rebuild exactly what
  // check_prepared_run_identity just rebuilt and compared.
  const PreparedRunIdentity& identity = run.identity;
  // The identity check only proves the identity matches its own copies. This comparison ties those
  // copies to the parts the run actually uses.
  const bool same_parts =
      run.configuration == identity.configuration && run.input_schedule == identity.resolved_input_schedule &&
      run.input_interface == identity.prepared_input_interface && run.execution_controls == identity.execution_controls;
  if (!same_parts) {
    // When the parts differ, the identity is rebuilt from the run's own parts. An error from that
    // rebuild is returned as is; if the rebuild succeeds, the mismatch message is returned
    // instead.
    Result<ByteString> rebuilt =
        rebuild_prepared_run_identity_bytes(identity.artifact_identity, identity.machine_identity, run.configuration,
                                            run.input_schedule, run.input_interface, run.execution_controls);
    if (!rebuilt) return std::unexpected(rebuilt.error());
    return fail("prepared run identity does not match resolved execution state");
  }
  // Checked last, after every part and the identity have passed.
  if (run.machine_id != run.identity.machine_identity.machine_id) {
    return fail("prepared run machine ID does not match machine identity");
  }
  return {};
}

Result<void> check_live_input_support(const PreparedRun& run, bool bundle_has_live_input_capability) {
  // A run without live inputs passes whatever the capability flag says; a run with live inputs
  // needs the flag set.
  if (run.input_interface.declares_live_inputs() && !bundle_has_live_input_capability) {
    return fail("prepared run declares live inputs but the bundle exposes no live-input capability");
  }
  return {};
}

}  // namespace lumivar

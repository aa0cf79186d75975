#pragma once
// The evidence of observed machine steps, as the session's execute emits it:
// for every ObservedStep the emulator holds, its native trace events and its
// normalized step events, in execution order, with the causes that link each
// event to its step's anchor event.
//
// The session calls flush() after every instruction it runs one at a time,
// which is where observed steps arise. A call with no observed step pending
// emits nothing.

#include <cstdint>
#include <optional>

#include "chip8_bundle/trace/native_event.hpp"
#include "chip8_bundle/trace/step_trace.hpp"
#include "chip8_core/emulator/emulator.hpp"
#include "chip8_core/machine/cpu.hpp"
#include "lumivar_core/error/error.hpp"
#include "lumivar_core/event/normalized_event.hpp"
#include "lumivar_core/observation/prepared_observation.hpp"

namespace chip8::bundle {

class SessionEvidenceEmitter;

class StepEvidence {
 public:
  // The observation and quirks are borrowed for the evidence's lifetime.
  StepEvidence(const lumivar::PreparedObservation& observation, const QuirkFlags& quirks)
      : request_(observation.request), quirks_(quirks) {}

  // Emits the evidence of the pending observed steps through the emitter
  // (emit_event and emit), taking them from the emulator.
  [[nodiscard]] lumivar::Result<void> flush(Chip8Emulator& emulator, SessionEvidenceEmitter& emitter);

 private:
  struct StepLinks {
    std::optional<std::uint64_t> anchor;         // the latest emitted step_started / instruction_decoded
    std::optional<std::uint64_t> keypad_sample;  // the latest emitted input_sampled of the step
  };

  [[nodiscard]] bool selected(const lumivar::EventKind& kind) const;
  [[nodiscard]] lumivar::AccessDetail detail() const { return request_.normalized_events.access_detail; }

  [[nodiscard]] lumivar::Result<void> assemble(const ObservedStep& step, SessionEvidenceEmitter& emitter);
  [[nodiscard]] lumivar::Result<void> emit_machine_event(const ObservedStep& step, const NativeRecord& record,
                                                         const MachineEvent& machine_event, StepLinks& links,
                                                         SessionEvidenceEmitter& emitter);
  [[nodiscard]] lumivar::Result<void> emit_state_changes(const ObservedStep& step, const NativeRecord& record,
                                                         const StepLinks& links, SessionEvidenceEmitter& emitter);

  const lumivar::ObservationRequest& request_;
  QuirkFlags quirks_;
  InstructionCache instructions_;
};

}  // namespace chip8::bundle

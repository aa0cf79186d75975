/*
 * Turns each observed CHIP-8 step taken from the emulator into normalized events and sends them
 * through the session emitter. Within a step, events go out in a fixed order: step_started,
 * instruction_decoded, a key-wait input sample, the step's adapted machine events, the derived
 * skip, randomness and fault events, and last the state deltas when state diffs are requested. An
 * event is built or sent only when its kind passes the observation's selection. StepLinks keeps
 * the sequences of the latest emitted anchor and keypad sample, and later events of the step cite
 * them as causes, so a cause can only name an event that was already emitted. The first error ends
 * the flush.
 */
#include "chip8_bundle/emulator_session/step_evidence.hpp"

#include <optional>
#include <utility>

#include "chip8_bundle/emulator_session/evidence_emitter.hpp"
#include "chip8_bundle/normalizer/native_adapter.hpp"
#include "chip8_bundle/normalizer/native_evidence_records.hpp"
#include "chip8_bundle/trace/native_event.hpp"
#include "chip8_bundle/trace/step_trace.hpp"
#include "lumivar_core/observation/event_selection.hpp"

namespace chip8::bundle {

namespace {

using lumivar::CausalRelationTag;
using lumivar::EventKind;
using lumivar::EventKindTag;
using lumivar::NormalizedEvent;

// These texts become the evidence string of each cause and reach the emitted output as they are;
// the tests compare them word for word.
constexpr std::string_view kSameStepEvidence = "same CHIP-8 execution step";
constexpr std::string_view kKeyWaitSamplingEvidence = "opcode-less CHIP-8 key-wait sampling step";
constexpr std::string_view kStateDeltaEvidence = "state delta from the same CHIP-8 execution step";
constexpr std::string_view kKeypadSampleEvidence = "keypad sample caused this wait-state transition";

// Control kinds cite their anchor as Control and input samples as Input; everything else,
// extension kinds included, is Data. For example, a call is Control while the stack_changed of the
// same step is Data.
CausalRelationTag relation_for(const EventKind& kind) {
  switch (kind.tag) {
    case EventKindTag::BranchTaken:
    case EventKindTag::Call:
    case EventKindTag::Return:
    case EventKindTag::Interrupt:
    case EventKindTag::Trap: return CausalRelationTag::Control;
    case EventKindTag::InputSampled: return CausalRelationTag::Input;
    default: return CausalRelationTag::Data;
  }
}

// The normalized kind the adapter gives a machine event, known before the
// event is built so that unselected events cost nothing.
EventKind adapted_kind(MachineEvent::Kind kind) {
  using Kind = MachineEvent::Kind;
  // Several machine kinds share one normalized kind, so one selection admits them all: selecting
  // stack_changed lets both StackPush and StackPop through, and display_write covers all eight
  // display kinds.
  switch (kind) {
    case Kind::Jump: return EventKindTag::BranchTaken;
    case Kind::Call: return EventKindTag::Call;
    case Kind::Return: return EventKindTag::Return;
    case Kind::StackPush:
    case Kind::StackPop: return EventKindTag::StackChanged;
    case Kind::ClearScreen:
    case Kind::Draw:
    case Kind::ScrollUp:
    case Kind::ScrollDown:
    case Kind::ScrollLeft:
    case Kind::ScrollRight:
    case Kind::HiresEnabled:
    case Kind::LoresEnabled: return EventKindTag::DisplayWrite;
    case Kind::TimerSet: return EventKindTag::TimerChanged;
    case Kind::MemoryWrite: return EventKindTag::MemoryWrite;
    case Kind::InvalidOpcode: return EventKindTag::Trap;
    case Kind::KeyWaitEntered: return EventKind::extension_kind("chip8.key_wait_entered");
    case Kind::KeyWaitResolved: return EventKindTag::InputSampled;
  }
  // Reached only when kind holds a value that none of the cases names, since the switch has no
  // default.
  lumivar::fatal("machine event kind out of range");
}

void add_cause(NormalizedEvent& event, std::optional<std::uint64_t> source, lumivar::CausalRelation relation,
               std::string_view evidence) {
  // An absent source means the linked event was not selected or not emitted, so the event simply
  // gets no cause instead of one that points at nothing.
  if (!source) return;
  event.causes.push_back(lumivar::Cause{*source, std::move(relation), std::string(evidence)});
}

// Emits the event; returns its sequence when it was emitted.
lumivar::Result<std::optional<std::uint64_t>> send(SessionEvidenceEmitter& emitter, NormalizedEvent&& event) {
  lumivar::Result<EmittedEvent> emitted = emitter.emit_event(std::move(event));
  if (!emitted) return std::unexpected(emitted.error());
  // The emitter can accept an event without emitting it; that returns an empty sequence, not an
  // error, so the caller leaves its links unchanged.
  if (!emitted->emitted) return std::optional<std::uint64_t>{};
  return std::optional<std::uint64_t>{emitted->sequence};
}

}  // namespace

lumivar::Result<void> StepEvidence::flush(Chip8Emulator& emulator, SessionEvidenceEmitter& emitter) {
  // Steps are assembled in the order the emulator recorded them; the first step that fails stops
  // the loop, and the steps after it are not emitted.
  std::vector<ObservedStep> steps = emulator.take_observed_steps();
  for (const ObservedStep& step : steps) {
    if (auto assembled = assemble(step, emitter); !assembled) return assembled;
  }
  return {};
}

bool StepEvidence::selected(const EventKind& kind) const {
  return lumivar::selects(request_.normalized_events.events, kind);
}

lumivar::Result<void> StepEvidence::assemble(const ObservedStep& step, SessionEvidenceEmitter& emitter) {
  // The native record is built once per step and shared by all its events, so every event carries
  // the same step, cycle, frame, pc and instruction.
  const NativeRecord record = step_native_record(step, emitter.run_id(), instructions_);
  StepLinks links;

  // When both anchors are emitted, instruction_decoded overwrites step_started, so later causes
  // cite the decode. In the call test, the register_write at sequence 3 cites 2, not 1.
  if (selected(EventKindTag::StepStarted)) {
    auto sent = send(emitter, step_event(record, EventKindTag::StepStarted));
    if (!sent) return std::unexpected(sent.error());
    if (*sent) links.anchor = *sent;
  }
  // Only fetched steps have an instruction to decode; opcode-less key-wait steps go straight from
  // step_started to their input sample.
  if (step.fetched && selected(EventKindTag::InstructionDecoded)) {
    NormalizedEvent decoded = step_event(record, EventKindTag::InstructionDecoded);
    decoded.reads = decoded_reads(step, quirks_, detail());
    auto sent = send(emitter, std::move(decoded));
    if (!sent) return std::unexpected(sent.error());
    if (*sent) links.anchor = *sent;
  }
  if (selected(EventKindTag::InputSampled)) {
    // key_wait_sample yields an event only on a key-wait sampling step; its cause is the anchor
    // with relation Input.
    if (std::optional<NormalizedEvent> sample = key_wait_sample(step, record, detail())) {
      add_cause(*sample, links.anchor, CausalRelationTag::Input, kKeyWaitSamplingEvidence);
      auto sent = send(emitter, std::move(*sample));
      if (!sent) return std::unexpected(sent.error());
      if (*sent) links.keypad_sample = *sent;
    }
  }
  // Machine events go out in the order they occurred in the step, and any of them may replace the
  // keypad sample link.
  for (const MachineEvent& machine_event : step.events) {
    if (auto adapted = emit_machine_event(step, record, machine_event, links, emitter); !adapted) return adapted;
  }
  // Unlike machine events, derived events are built first and then filtered by their kind. They
  // cite the anchor but never update the links.
  for (auto derive : {&taken_skip, &randomness_sample, &fault_event}) {
    std::optional<NormalizedEvent> derived = derive(step, record);
    if (!derived || !selected(derived->kind)) continue;
    add_cause(*derived, links.anchor, relation_for(derived->kind), kSameStepEvidence);
    if (auto sent = send(emitter, std::move(*derived)); !sent) return std::unexpected(sent.error());
  }
  // State deltas come last, so a wait step's deltas can cite the keypad sample emitted earlier in
  // the same step.
  if (request_.normalized_events.state_diffs) return emit_state_changes(step, record, links, emitter);
  return {};
}

lumivar::Result<void> StepEvidence::emit_machine_event(const ObservedStep& step, const NativeRecord& record,
                                                       const MachineEvent& machine_event, StepLinks& links,
                                                       SessionEvidenceEmitter& emitter) {
  if (!selected(adapted_kind(machine_event.kind))) return {};
  const NativeEvent native = native_event(step, machine_event);
  // The native payload stays on the event only where native evidence of its
  // kind was asked for.
  const bool keep_extensions = native_evidence_selected(request_.native_evidence, native.kind);
  lumivar::Result<NormalizedEvent> adapted =
      keep_extensions ? normalize_native_event(record, native) : normalize_native_event_without_payload(record, native);
  if (!adapted) return std::unexpected(adapted.error());
  apply_state_details(*adapted, machine_event, step, detail());
  add_cause(*adapted, links.anchor, relation_for(adapted->kind), kSameStepEvidence);
  // The kind is read here because adapted is moved into send on the next line.
  const bool input_sample = adapted->kind.tag == EventKindTag::InputSampled;
  auto sent = send(emitter, std::move(*adapted));
  if (!sent) return std::unexpected(sent.error());
  // Only an emitted input sample replaces the link, so a later unselected or unemitted one never
  // clears an earlier sample.
  if (input_sample && *sent) links.keypad_sample = *sent;
  return {};
}

lumivar::Result<void> StepEvidence::emit_state_changes(const ObservedStep& step, const NativeRecord& record,
                                                       const StepLinks& links, SessionEvidenceEmitter& emitter) {
  // A wait step fetched no opcode while the machine was already in a key wait. Only its deltas
  // that write something also cite the keypad sample, after their data cause; in the key-wait
  // test, event 8 cites 6 as data and then 7 as input.
  const bool wait_step = !step.fetched && step.before.key_wait.phase != KeyWait::Phase::None;
  for (NormalizedEvent& change : internal_state_changes(step, record, detail())) {
    if (!selected(change.kind)) continue;
    add_cause(change, links.anchor, CausalRelationTag::Data, kStateDeltaEvidence);
    if (wait_step && !change.writes.empty()) {
      add_cause(change, links.keypad_sample, CausalRelationTag::Input, kKeypadSampleEvidence);
    }
    if (auto sent = send(emitter, std::move(change)); !sent) return std::unexpected(sent.error());
  }
  return {};
}

}  // namespace chip8::bundle

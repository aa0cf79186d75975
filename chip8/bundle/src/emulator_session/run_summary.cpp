/*
 * Maps step statuses and terminations to text and to each other, for run summaries and error
 * messages; a value with no mapping ends the process through lumivar::fatal rather than returning.
 */
#include "chip8_bundle/emulator_session/run_summary.hpp"

#include <format>
#include <string>

#include "lumivar_core/error/error.hpp"

namespace chip8::bundle {

std::string_view spelling(Termination termination) {
  switch (termination) {
    case Termination::Completed: return "Completed";
    case Termination::InvalidOpcode: return "InvalidOpcode";
    case Termination::StackUnderflow: return "StackUnderflow";
    case Termination::StackOverflow: return "StackOverflow";
    case Termination::Timeout: return "Timeout";
    case Termination::WaitingForInput: return "WaitingForInput";
    case Termination::MemoryFault: return "MemoryFault";
  }
  // Reached only for a value outside the enumerators, such as one cast from an unlisted byte.
  lumivar::fatal("termination out of range");
}

Termination termination_of(StepStatus status) {
  switch (status.kind) {
    case StepStatus::Kind::Halted: return Termination::Completed;
    case StepStatus::Kind::WaitingForKey: return Termination::WaitingForInput;
    case StepStatus::Kind::InvalidOpcode: return Termination::InvalidOpcode;
    case StepStatus::Kind::StackOverflow: return Termination::StackOverflow;
    case StepStatus::Kind::StackUnderflow: return Termination::StackUnderflow;
    case StepStatus::Kind::MemoryFault: return Termination::MemoryFault;
    case StepStatus::Kind::Ok: break;
  }
  // Ok breaks out of the switch to here, as does any value outside the enumerators.
  lumivar::fatal("an Ok step status ends no run");
}

std::string step_status_debug_text(StepStatus status) {
  std::string text(step_status_name(status.kind));
  if (status.kind == StepStatus::Kind::InvalidOpcode) {
    text += std::format("({})", status.opcode);
  } else if (status.kind == StepStatus::Kind::MemoryFault) {
    text += std::format("({})", status.first_invalid_address);
  }
  return text;
}

// Timeout and WaitingForInput count as clean endings along with Completed; every fault termination
// is a crash.
bool is_crash(Termination termination) {
  return termination != Termination::Completed && termination != Termination::Timeout &&
         termination != Termination::WaitingForInput;
}

}  // namespace chip8::bundle

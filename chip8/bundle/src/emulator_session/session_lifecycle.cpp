/*
 * Turns a lifecycle value into its text form, treating a value past the spelling table as a fatal
 * broken invariant.
 */
#include "chip8_bundle/emulator_session/session_lifecycle.hpp"

#include "lumivar_core/error/error.hpp"

namespace chip8::bundle {

std::string_view spelling(SessionLifecycle lifecycle) {
  const auto index = static_cast<std::size_t>(lifecycle);
  if (index >= kSessionLifecycleSpellings.size()) lumivar::fatal("session lifecycle out of range");
  return kSessionLifecycleSpellings[index];
}

}  // namespace chip8::bundle

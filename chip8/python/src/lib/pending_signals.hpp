#pragma once
// The session's cancellation check answered by the interpreter: pending signals
// are handled (PyErr_CheckSignals runs their Python handlers), and a handler
// that raises, as the default SIGINT handler raises KeyboardInterrupt, stops
// the run. Its exception is kept for execute_prepared to raise once the session
// has stopped.

#include "chip8_bundle/emulator_session/cancellation.hpp"
#include "chip8_python/lib/py_ref.hpp"

namespace chip8::python {

class PendingSignals final : public chip8::bundle::CancellationCheck {
 public:
  bool cancelled() override {
    if (PyErr_CheckSignals() == 0) return false;
    raised_ = PyRef(PyErr_GetRaisedException());
    return true;
  }

  // The exception a signal handler raised, or null when none stopped the run.
  PyRef take_raised() { return std::move(raised_); }

 private:
  PyRef raised_;
};

}  // namespace chip8::python

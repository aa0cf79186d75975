#pragma once
// PythonDelivery over real sink objects: one json.loads per delivery, then the
// named method on every sink with the same parsed object.
//
// An exception a delivery meets is recorded and cleared like any other, but
// one that is not an Exception (KeyboardInterrupt, SystemExit, GeneratorExit)
// is also kept: execute_prepared raises it again once the run is settled, so
// Ctrl-C in a sink stops the call.

#include <vector>

#include "chip8_python/lib/py_ref.hpp"
#include "lumivar_recorder/python_sink/python_delivery.hpp"

namespace chip8::python {

class InterpreterDelivery final : public lumivar::recorder::PythonDelivery {
 public:
  // Takes new references to the sink objects.
  explicit InterpreterDelivery(std::vector<PyRef> sinks) : sinks_(std::move(sinks)) {}

  std::uint64_t sink_count() const override { return sinks_.size(); }
  std::optional<lumivar::recorder::DeliveryFault> deliver(lumivar::recorder::PythonCallbackKind kind,
                                                          std::string_view json_text) override;

  // The kept KeyboardInterrupt, SystemExit or GeneratorExit, if any; null otherwise.
  PyRef take_interruption() { return std::move(interruption_); }

 private:
  // The fault of the exception currently raised, which is cleared (and kept
  // when it is an interruption).
  lumivar::recorder::DeliveryFault take_fault(std::optional<std::uint64_t> sink_index);

  std::vector<PyRef> sinks_;
  PyRef loads_;  // json.loads, looked up at the first delivery
  PyRef interruption_;
};

// json.loads, imported and looked up now; null with the exception set when
// either step fails.
PyRef json_loads();

// json.loads(argument); null with the exception set on failure.
PyRef call_json_loads(PyObject* loads, PyObject* argument);

}  // namespace chip8::python

#include "chip8_python/lib/run_functions.hpp"

#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "chip8_bundle/contract/machine_contract.hpp"
#include "chip8_bundle/contract/prepare_bundle_run.hpp"
#include "chip8_bundle/emulator_session/chip8_session.hpp"
#include "lumivar_recorder/run_result/run_result.hpp"
#include "chip8_python/lib/argument_binding.hpp"
#include "chip8_python/lib/error_text.hpp"
#include "chip8_python/lib/interpreter_delivery.hpp"
#include "chip8_python/lib/pending_signals.hpp"
#include "chip8_python/lib/py_ref.hpp"
#include "lumivar_core/emission/budgeted_sink.hpp"
#include "lumivar_core/value/byte_string.hpp"
#include "lumivar_recorder/file_system/file_system.hpp"
#include "lumivar_recorder/publication/file_sink.hpp"
#include "lumivar_recorder/python_sink/python_batch_sink.hpp"
#include "lumivar_recorder/python_sink/python_sink_set.hpp"

namespace chip8::python {
namespace {

// Fixed delivery settings of the Python bundle.
constexpr lumivar::recorder::PythonBatchLimits kPythonBatchLimits{32, 262144};
constexpr const char* kProducerVersion = "chip8-python-bundle";
constexpr lumivar::recorder::RecorderLimits kRecorderLimits{
    .max_block_logical_bytes = 0x100000,
    .max_segment_records = 256,
    .max_segment_logical_bytes = 0x200000,
    .max_buffered_bytes_per_channel = 0x100000,
};

PyObject* raise_value_error(std::string_view message) { return set_error_text(PyExc_ValueError, message); }

PyObject* raise_runtime_error(std::string_view message) { return set_error_text(PyExc_RuntimeError, message); }

// Raises `exception` (stolen) as it is and returns nullptr.
PyObject* raise_again(PyRef exception) {
  PyErr_SetRaisedException(exception.release());
  return nullptr;
}

// The interpreter's recursion check around one call: a sink that calls
// execute_prepared again without end meets RecursionError (which its own
// delivery records) before the native stack runs out.
class RecursionGuard {
 public:
  RecursionGuard() : entered_(Py_EnterRecursiveCall(" in execute_prepared") == 0) {}
  RecursionGuard(const RecursionGuard&) = delete;
  RecursionGuard& operator=(const RecursionGuard&) = delete;
  ~RecursionGuard() {
    if (entered_) Py_LeaveRecursiveCall();
  }
  // False with RecursionError set when the call must not go deeper.
  explicit operator bool() const { return entered_; }

 private:
  bool entered_;
};

// The items of `sinks` as new references; false with TypeError (or the
// iteration's own exception) set.
bool convert_sinks(PyObject* sinks, std::vector<PyRef>& out) {
  if (PyUnicode_Check(sinks)) {
    return raise_argument_error("sinks", "a str cannot be taken as a sequence of sinks");
  }
  if (!PySequence_Check(sinks)) return raise_cast_error("sinks", sinks, "Sequence");
  PyRef iterator(PyObject_GetIter(sinks));
  if (!iterator) return false;
  while (PyObject* item = PyIter_Next(iterator.get())) out.emplace_back(item);
  return !PyErr_Occurred();
}

}  // namespace

PyObject* call_prepare_run(const PrepareRunArguments& arguments) {
  const chip8::bundle::RunDocumentTexts documents{
      arguments.configuration_json,
      arguments.input_schedule_json,
      arguments.execution_controls_json,
      arguments.observation_json,
  };
  auto record = chip8::bundle::prepare_bundle_run(lumivar::as_bytes(arguments.artifact), arguments.run_id, documents);
  if (!record) return raise_value_error(record.error().message);
  return wrap_prepared_run(std::make_shared<const chip8::bundle::PreparedRunRecord>(std::move(*record)));
}

PyObject* call_execute_prepared(const ExecutePreparedArguments& arguments) {
  const RecursionGuard recursion;
  if (!recursion) return nullptr;
  const chip8::bundle::PreparedRunRecord& record = *arguments.prepared;
  const chip8::bundle::Chip8MachineContract& contract = chip8::bundle::machine_contract();
  auto session = chip8::bundle::create_session(arguments.prepared, *contract.live_inputs);
  if (!session) return raise_value_error(session.error().message);

  std::vector<PyRef> sinks;
  if (!convert_sinks(arguments.sinks, sinks)) return nullptr;
  InterpreterDelivery delivery(std::move(sinks));
  auto python_sinks = lumivar::recorder::PythonSinkSet::create(delivery, kPythonBatchLimits);
  if (!python_sinks) return raise_runtime_error(python_sinks.error().message);
  lumivar::recorder::PythonBatchSink python_batch_sink(*python_sinks);
  std::optional<lumivar::recorder::FileSink> file_sink;
  if (arguments.output_path) {
    file_sink.emplace(lumivar::recorder::posix_file_system(),
                      lumivar::recorder::FileSinkSettings{*arguments.output_path, kRecorderLimits, kProducerVersion});
  }
  lumivar::recorder::FileSink* const file_recorder = file_sink ? &*file_sink : nullptr;
  auto stream = lumivar::BudgetedSink::create(record.request.observation, record.request.run_id,
                                              std::string(contract.machine_id()), kProducerVersion,
                                              lumivar::DownstreamSinks{file_recorder, &python_batch_sink});
  if (!stream) return raise_runtime_error(stream.error().message);

  PendingSignals signals;
  const auto summary = session->execute(*stream, &signals);
  // A signal handler that raised (Ctrl-C) stopped the run: its exception goes
  // to the caller and nothing of the run is settled or published.
  if (PyRef raised = signals.take_raised()) return raise_again(std::move(raised));
  const lumivar::recorder::RunResult result =
      lumivar::recorder::settle_run(summary, *stream, *python_sinks, file_recorder, arguments.output_path);
  // KeyboardInterrupt, SystemExit or GeneratorExit from a sink: recorded and
  // settled like any sink exception, then raised instead of returning the result.
  if (PyRef interruption = delivery.take_interruption()) return raise_again(std::move(interruption));
  auto text = lumivar::recorder::run_result_json(result);
  if (!text) return raise_runtime_error(text.error().message);

  PyRef loads = json_loads();
  if (!loads) return nullptr;
  PyRef argument(PyUnicode_FromStringAndSize(text->data(), static_cast<Py_ssize_t>(text->size())));
  if (!argument) return nullptr;
  PyRef parsed = call_json_loads(loads.get(), argument.get());
  if (!parsed) return nullptr;
  if (!PyDict_Check(parsed.get())) {
    return raise_runtime_error("internal run-result conversion did not produce a mapping");
  }
  return parsed.release();
}

}  // namespace chip8::python

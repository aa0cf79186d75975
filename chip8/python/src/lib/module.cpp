// The lumivar_chip8 extension module: its initialisation, the registered class
// and functions, and the crossing of each call into the system's C++.

#include <array>
#include <format>
#include <string>

#include "chip8_python/lib/argument_binding.hpp"
#include "chip8_python/lib/bundle_descriptor.hpp"
#include "chip8_python/lib/fatal_error.hpp"
#include "chip8_python/lib/heap_reuse.hpp"
#include "chip8_python/lib/prepared_bundle_run.hpp"
#include "chip8_python/lib/py_ref.hpp"
#include "chip8_python/lib/python.hpp"
#include "chip8_python/lib/run_functions.hpp"
#include "lumivar_core/error/error.hpp"

namespace chip8::python {
namespace {

// prepare_run reads bound by index: the artifact at 0, then the five texts at 1 to 5 in exactly
// this order.
constexpr std::array<Parameter, 6> kPrepareRunParameters{{
    {"artifact", true},
    {"run_id", true},
    {"configuration_json", true},
    {"input_schedule_json", true},
    {"execution_controls_json", true},
    {"observation_json", true},
}};

// Only output_path may be left out; its slot then stays NULL, which execute_prepared treats the
// same as None.
constexpr std::array<Parameter, 3> kExecutePreparedParameters{{
    {"prepared", true},
    {"sinks", true},
    {"output_path", false},
}};

// Converts a bound argument that must be a str into UTF-8 text.
bool convert_text(const char* parameter, PyObject* object, std::string_view& out) {
  if (!PyUnicode_Check(object)) return raise_cast_error(parameter, object, "str");
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(object, &size);
  if (data == nullptr) return false;  // lone surrogates: the interpreter's UnicodeEncodeError
  // The view points into the str's own UTF-8 buffer, so it is valid only as long as that str
  // object lives.
  out = std::string_view(data, static_cast<std::size_t>(size));
  return true;
}

PyObject* prepare_run(PyObject* /*module*/, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
  return guard_fatal([&]() -> PyObject* {
    std::array<PyObject*, kPrepareRunParameters.size()> bound{};
    if (!bind_arguments("prepare_run", kPrepareRunParameters, args, nargsf, kwnames, bound)) {
      return nullptr;
    }
    PrepareRunArguments arguments;
    PyObject* artifact = bound[0];
    // The comma expression raises the TypeError and still yields nullptr, because raise_cast_error
    // returns bool.
    if (!PyBytes_Check(artifact)) return raise_cast_error("artifact", artifact, "bytes"), nullptr;
    // The view borrows the bytes object's buffer, which the call's arguments keep alive until
    // call_prepare_run returns.
    arguments.artifact = std::string_view(PyBytes_AsString(artifact), static_cast<std::size_t>(PyBytes_Size(artifact)));
    std::string_view* texts[] = {&arguments.run_id, &arguments.configuration_json, &arguments.input_schedule_json,
                                 &arguments.execution_controls_json, &arguments.observation_json};
    for (std::size_t i = 0; i < std::size(texts); ++i) {
      // texts[i] belongs to parameter i + 1, because parameter 0 is the artifact.
      if (!convert_text(kPrepareRunParameters[i + 1].name, bound[i + 1], *texts[i])) return nullptr;
    }
    return call_prepare_run(arguments);
  });
}

PyObject* execute_prepared(PyObject* /*module*/, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
  return guard_fatal([&]() -> PyObject* {
    std::array<PyObject*, kExecutePreparedParameters.size()> bound{};
    if (!bind_arguments("execute_prepared", kExecutePreparedParameters, args, nargsf, kwnames, bound)) {
      return nullptr;
    }
    const PreparedRunHandle* prepared = prepared_run_of(bound[0]);
    // A NULL handle that comes with an exception already set passes that exception on; without
    // one, the argument simply has the wrong type.
    if (prepared == nullptr) {
      if (PyErr_Occurred()) return nullptr;
      return raise_cast_error("prepared", bound[0], "PreparedBundleRun"), nullptr;
    }
    // output_path is copied into a std::string rather than kept as a view into the str.
    ExecutePreparedArguments arguments{*prepared, bound[1], std::nullopt};
    PyObject* output_path = bound[2];
    // An omitted output_path and an explicit None both mean no output path.
    if (output_path != nullptr && output_path != Py_None) {
      std::string_view path;
      if (!convert_text("output_path", output_path, path)) return nullptr;
      arguments.output_path = std::string(path);
    }
    return call_execute_prepared(arguments);
  });
}

PyObject* bundle_provider(PyObject* /*module*/, PyObject* /*unused*/) {
  return guard_fatal([]() -> PyObject* {
    const std::string text = bundle_descriptor_text();
    return PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
  });
}

// Each docstring is the text signature alone, so introspection reports the
// parameters and there is no further help text.
PyMethodDef kPrepareRunDef = {"prepare_run", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(prepare_run)),
                              METH_FASTCALL | METH_KEYWORDS,
                              "prepare_run(artifact, run_id, configuration_json, input_schedule_json, "
                              "execution_controls_json, observation_json)\n--\n\n"};
// The cast through a plain function pointer stores the fastcall function as a PyCFunction;
// METH_FASTCALL | METH_KEYWORDS tells the interpreter which signature to call it with.
PyMethodDef kExecutePreparedDef = {
    "execute_prepared", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(execute_prepared)),
    METH_FASTCALL | METH_KEYWORDS, "execute_prepared(prepared, sinks, output_path=None)\n--\n\n"};
// Under METH_NOARGS the second argument is always NULL.
PyMethodDef kBundleProviderDef = {"bundle_provider", bundle_provider, METH_NOARGS, "bundle_provider()\n--\n\n"};

PyModuleDef kModuleDef = {
    PyModuleDef_HEAD_INIT,
    "lumivar_chip8",
    "",  // empty module docstring
    0,   // no per-module state
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

// Adds `value` (stolen) as attribute `name` and appends `name` to __all__.
bool add_member(PyObject* module, PyObject* all, const char* name, PyObject* value) {
  // A NULL value means creating it failed with an exception already set, so the failure is passed
  // up unchanged.
  if (value == nullptr) return false;
  // PyModule_Add steals value even when it fails, so no reference is left to release here.
  if (PyModule_Add(module, name, value) < 0) return false;
  PyRef text(PyUnicode_FromString(name));
  if (!text) return false;
  // Once the attribute is added, a failed append would leave the module and __all__ disagreeing.
  // So the ordinary exception is cleared and turned into the fatal error instead.
  if (PyList_Append(all, text.get()) < 0) {
    PyErr_Clear();
    std::string message = std::format("could not append {} to __all__", name);
    try {
      lumivar::fatal(message);
    } catch (...) {
      raise_current_as_fatal();
    }
    return false;
  }
  return true;
}

PyObject* create_module() {
  PyRef module(PyModule_Create2(&kModuleDef, PYTHON_API_VERSION));
  if (!module) return nullptr;
  PyRef all(PyList_New(0));
  if (!all) return nullptr;
  // PyModule_AddObjectRef takes its own reference, so all still holds one and stays usable by
  // add_member.
  if (PyModule_AddObjectRef(module.get(), "__all__", all.get()) < 0) return nullptr;
  PyObject* name = PyModule_GetNameObject(module.get());
  // PyModule_GetNameObject returns a new reference; name_holder drops it on every exit, and each
  // function keeps its own reference as its module name.
  PyRef name_holder(name);
  if (name == nullptr) return nullptr;
  // The chain stops at the first failure; the partly built module is then dropped by its PyRef and
  // never returned.
  if (!add_member(module.get(), all.get(), "PreparedBundleRun", Py_XNewRef(prepared_bundle_run_type())) ||
      !add_member(module.get(), all.get(), "prepare_run", PyCFunction_NewEx(&kPrepareRunDef, nullptr, name)) ||
      !add_member(module.get(), all.get(), "execute_prepared",
                  PyCFunction_NewEx(&kExecutePreparedDef, nullptr, name)) ||
      !add_member(module.get(), all.get(), "bundle_provider", PyCFunction_NewEx(&kBundleProviderDef, nullptr, name))) {
    return nullptr;
  }
  // release hands the new reference to the import machinery.
  return module.release();
}

}  // namespace
}  // namespace chip8::python

// The module binds itself to the first interpreter that imports it; a second
// import there gets the same module object, any other interpreter ImportError.
PyMODINIT_FUNC PyInit_lumivar_chip8(void) {
  return chip8::python::guard_fatal([]() -> PyObject* {
    // Both statics persist across imports and are set only after creation succeeds, so a failed
    // first import leaves the module unbound and able to be tried again.
    static PyObject* cached_module = nullptr;
    static int64_t bound_interpreter = -1;
    const int64_t current = PyInterpreterState_GetID(PyInterpreterState_Get());
    // A negative id comes with an exception already set.
    if (current < 0) return nullptr;
    if (bound_interpreter >= 0 && current != bound_interpreter) {
      PyErr_SetString(PyExc_ImportError,
                      "lumivar_chip8 is bound to the interpreter that first imported it and "
                      "cannot be imported in another interpreter");
      return nullptr;
    }
    // A repeated import in the bound interpreter returns another reference to the cached module
    // instead of building a new one.
    if (cached_module != nullptr) return Py_NewRef(cached_module);
    // The heap policy is applied once, before the first module is built.
    chip8::python::keep_freed_heap_for_reuse();
    PyObject* module = chip8::python::create_module();
    if (module == nullptr) return nullptr;
    bound_interpreter = current;
    // The cache holds its own reference, so the module outlives its removal from sys.modules.
    cached_module = Py_NewRef(module);
    return module;
  });
}

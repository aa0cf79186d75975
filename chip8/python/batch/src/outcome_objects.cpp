#include "chip8_batch_python/outcome_objects.hpp"

#include <cstdint>
#include <string>
#include <variant>

#include "chip8_python/lib/py_ref.hpp"

namespace chip8::python::batch {
namespace {

PyObject* text_object(std::string_view text) {
  return PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
}

PyObject* bytes_object(const std::uint8_t* data, std::size_t size) {
  return PyBytes_FromStringAndSize(reinterpret_cast<const char*>(data), static_cast<Py_ssize_t>(size));
}

// Sets key to value (stolen); false with an exception set.
bool set_item(PyObject* dict, const char* key, PyObject* value) {
  PyRef owned(value);
  return owned && PyDict_SetItemString(dict, key, owned.get()) == 0;
}

PyObject* tree_object(const lumivar::JsonValue& value);

PyObject* array_object(const lumivar::JsonArray& array) {
  PyRef list(PyList_New(static_cast<Py_ssize_t>(array.size())));
  if (!list) return nullptr;
  for (std::size_t i = 0; i < array.size(); ++i) {
    PyObject* item = tree_object(array[i]);
    if (item == nullptr) return nullptr;
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), item);
  }
  return list.release();
}

// Members in the tree's key order, the order of the canonical JSON text.
PyObject* object_object(const lumivar::JsonObject& object) {
  PyRef dict(PyDict_New());
  if (!dict) return nullptr;
  for (const auto& [key, member] : object) {
    PyRef name(text_object(key));
    PyRef item(tree_object(member));
    if (!name || !item || PyDict_SetItem(dict.get(), name.get(), item.get()) != 0) return nullptr;
  }
  return dict.release();
}

PyObject* tree_object(const lumivar::JsonValue& value) {
  return std::visit(
      [](const auto& v) -> PyObject* {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::nullptr_t>) return Py_NewRef(Py_None);
        else if constexpr (std::is_same_v<T, bool>) return PyBool_FromLong(v ? 1 : 0);
        else if constexpr (std::is_same_v<T, std::uint64_t>) return PyLong_FromUnsignedLongLong(v);
        else if constexpr (std::is_same_v<T, std::int64_t>) return PyLong_FromLongLong(v);
        else if constexpr (std::is_same_v<T, double>) return PyFloat_FromDouble(v);
        else if constexpr (std::is_same_v<T, std::string>) return text_object(v);
        else if constexpr (std::is_same_v<T, lumivar::JsonArray>) return array_object(v);
        // Held bytes become a bytes object: the framebuffer's pixels are the
        // only value the session keeps as a byte-array node.
        else if constexpr (std::is_same_v<T, lumivar::ByteString>) return bytes_object(v.data(), v.size());
        else return object_object(v);
      },
      value.value);
}

// {"schema": {"id": ..., "version": {"major", "minor", "patch"}}, "value": ...}
PyObject* output_object(const lumivar::CapabilityOutput& output) {
  PyRef version(PyDict_New());
  if (!version || !set_item(version.get(), "major", PyLong_FromUnsignedLong(output.schema.version.major)) ||
      !set_item(version.get(), "minor", PyLong_FromUnsignedLong(output.schema.version.minor)) ||
      !set_item(version.get(), "patch", PyLong_FromUnsignedLong(output.schema.version.patch))) {
    return nullptr;
  }
  PyRef schema(PyDict_New());
  if (!schema || !set_item(schema.get(), "id", text_object(output.schema.id)) ||
      !set_item(schema.get(), "version", version.release())) {
    return nullptr;
  }
  PyRef dict(PyDict_New());
  if (!dict || !set_item(dict.get(), "schema", schema.release())) return nullptr;
  if (!set_item(dict.get(), "value", tree_object(output.value))) return nullptr;
  return dict.release();
}

template <class T, class Convert>
PyObject* list_of(const std::vector<T>& items, Convert&& convert) {
  PyRef list(PyList_New(static_cast<Py_ssize_t>(items.size())));
  if (!list) return nullptr;
  for (std::size_t i = 0; i < items.size(); ++i) {
    PyObject* item = convert(items[i]);
    if (item == nullptr) return nullptr;
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), item);
  }
  return list.release();
}

PyObject* coverage_object(const chip8::batch::DetailedCoverage& coverage) {
  PyRef dict(PyDict_New());
  if (!dict || !set_item(dict.get(), "executed", bytes_object(coverage.executed.data(), coverage.executed.size())) ||
      !set_item(dict.get(), "written", bytes_object(coverage.written.data(), coverage.written.size())) ||
      !set_item(dict.get(), "transitions", list_of(coverage.transitions, [](const auto& edge) {
                  return Py_BuildValue("(HH)", edge.first, edge.second);
                }))) {
    return nullptr;
  }
  return dict.release();
}

const char* exception_name(chip8::batch::JobErrorKind kind) {
  switch (kind) {
    case chip8::batch::JobErrorKind::kValueError: return "ValueError";
    case chip8::batch::JobErrorKind::kRuntimeError: return "RuntimeError";
  }
  return "RuntimeError";
}

}  // namespace

PyObject* outcome_object(std::string_view run_id, const chip8::batch::JobOutcome& outcome) {
  PyRef dict(PyDict_New());
  if (!dict || !set_item(dict.get(), "run_id", text_object(run_id))) return nullptr;
  if (outcome.error) {
    PyRef error(PyDict_New());
    if (!error || !set_item(error.get(), "type", PyUnicode_FromString(exception_name(outcome.error->kind))) ||
        !set_item(error.get(), "message", text_object(outcome.error->message)) ||
        !set_item(dict.get(), "error", error.release()) || !set_item(dict.get(), "result", Py_NewRef(Py_None))) {
      return nullptr;
    }
  } else if (!set_item(dict.get(), "error", Py_NewRef(Py_None)) ||
             !set_item(dict.get(), "result", tree_object(outcome.run_result))) {
    return nullptr;
  }
  PyRef counts(PyDict_New());
  if (!counts) return nullptr;
  for (const auto& [kind, count] : outcome.record_counts) {
    if (!set_item(counts.get(), kind.c_str(), PyLong_FromUnsignedLongLong(count))) return nullptr;
  }
  if (!set_item(dict.get(), "capability_outputs", list_of(outcome.capability_outputs, output_object)) ||
      !set_item(dict.get(), "capability_receipts", list_of(outcome.capability_receipts, tree_object)) ||
      !set_item(dict.get(), "record_counts", counts.release()) ||
      !set_item(dict.get(), "detailed_coverage",
                outcome.coverage ? coverage_object(*outcome.coverage) : Py_NewRef(Py_None))) {
    return nullptr;
  }
  return dict.release();
}

}  // namespace chip8::python::batch

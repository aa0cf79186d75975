#include "chip8_python/lib/error_text.hpp"

#include "chip8_python/lib/py_ref.hpp"

namespace chip8::python {

PyObject* set_error_text(PyObject* type, std::string_view text) noexcept {
  PyRef message(PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace"));
  // Without the str (out of memory) the interpreter's own exception stays set.
  if (message) PyErr_SetObject(type, message.get());
  return nullptr;
}

}  // namespace chip8::python

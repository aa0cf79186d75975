#pragma once
// Raising Python exceptions with the system's message texts.

#include <string_view>

#include "chip8_python/lib/python.hpp"

namespace chip8::python {

// Sets an exception of `type` whose message is `text`. The str is built from
// the text and its length, so a message quoting a name read from a document
// reaches Python whole even when the name holds a NUL; bytes that are not UTF-8
// (never produced by the readers) become U+FFFD. Returns nullptr, the value a
// failing function hands back.
PyObject* set_error_text(PyObject* type, std::string_view text) noexcept;

}  // namespace chip8::python

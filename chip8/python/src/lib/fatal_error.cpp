/*
 * Converts the C++ exception being handled into the module's FatalInternalError. Its message comes
 * from what() when the exception has one, and from a fixed text otherwise. The exception type is
 * created on first use. Any failure while building the report aborts the process, so no C++
 * exception leaves the noexcept boundary.
 */
#include "chip8_python/lib/fatal_error.hpp"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <string>

#include "chip8_python/lib/error_text.hpp"
#include "lumivar_core/error/error.hpp"

namespace chip8::python {
namespace {

constexpr const char* kGenericFatalText = "lumivar_chip8 hit an internal error without a description";

// Created on first use and kept for the life of the process. Every module
// function runs under the interpreter lock, so the lazy creation cannot race.
PyObject* fatal_error_type() {
  static PyObject* type = nullptr;
  if (type == nullptr) {
    type = PyErr_NewExceptionWithDoc("lumivar_chip8.FatalInternalError",
                                     "A broken internal invariant of lumivar_chip8. Derived from BaseException, like "
                                     "SystemExit, so that handlers for Exception do not catch it.",
                                     PyExc_BaseException, nullptr);
  }
  return type;
}

[[noreturn]] void abort_during_conversion() {
  std::fputs("lumivar_chip8: fatal internal error while reporting a fatal internal error\n", stderr);
  std::abort();
}

}  // namespace

void raise_current_as_fatal() noexcept {
  std::string text;
  try {
    try {
      // Rethrowing the active exception lets the catch clauses pick its kind, which is why callers
      // must be inside a catch block.
      throw;
    } catch (const lumivar::FatalError& error) {
      text = error.what();
    } catch (const std::bad_alloc&) {
      text = "out of memory";
    } catch (const std::exception& error) {
      text = error.what();
    } catch (...) {
    }
    // An empty what(), or an exception of unknown type, gets the generic text.
    if (text.empty()) text = kGenericFatalText;
    PyObject* type = fatal_error_type();
    if (type == nullptr) abort_during_conversion();
    set_error_text(type, text);
  } catch (...) {
    abort_during_conversion();
  }
}

}  // namespace chip8::python

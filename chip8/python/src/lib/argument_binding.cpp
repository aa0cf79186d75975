/*
 * Turns a vectorcall's positional and keyword arguments into one borrowed slot per declared
 * parameter, and raises TypeError in the interpreter's own wording when they do not fit.
 * bind_arguments places the positionals first and then each keyword, found by a linear name
 * search. Only after that does it check the positional count and the required slots, so an unknown
 * or repeated keyword is reported before a surplus of positionals. The raise helpers build the
 * per-parameter conversion errors and return false, so a caller can return their result as its own
 * failure.
 */
#include "chip8_python/lib/argument_binding.hpp"

#include <format>
#include <string>
#include <vector>

#include "chip8_python/lib/error_text.hpp"
#include "chip8_python/lib/py_ref.hpp"

namespace chip8::python {
namespace {

// "'a'", "'a' and 'b'", "'a', 'b', and 'c'": the interpreter's English joining.
std::string join_missing(const std::vector<const char*>& names) {
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) {
      // Exactly two names take no comma, as in "'a' and 'b'"; three or more put ", and " before
      // the last, as in "'a', 'b', and 'c'".
      if (names.size() == 2) {
        out += " and ";
      } else {
        out += (i + 1 == names.size()) ? ", and " : ", ";
      }
    }
    out += '\'';
    out += names[i];
    out += '\'';
  }
  return out;
}

void raise_too_many_positional(const char* function_name, std::span<const Parameter> parameters, Py_ssize_t given) {
  // Example: parameters (a required, b optional) with 3 given. Here required 1 < total 2, so the
  // message reads "takes from 1 to 2 positional arguments but 3 were given".
  std::size_t required = 0;
  for (const Parameter& p : parameters) required += p.required ? 1 : 0;
  const std::size_t total = parameters.size();
  std::string takes;
  bool plural;
  if (required < total) {
    takes = std::format("from {} to {}", required, total);
    plural = true;
  } else {
    takes = std::format("{}", total);
    plural = total != 1;
  }
  set_error_text(PyExc_TypeError, std::format("{}() takes {} positional argument{} but {} {} given", function_name,
                                              takes, plural ? "s" : "", given, given == 1 ? "was" : "were"));
}

// holder keeps the type-name str alive, so the returned UTF-8 pointer is valid only while the
// caller keeps holder.
const char* type_name_of(PyObject* object, PyRef& holder) {
  holder = PyRef(PyType_GetName(Py_TYPE(object)));
  if (!holder) return nullptr;
  return PyUnicode_AsUTF8(holder.get());
}

}  // namespace

bool bind_arguments(const char* function_name, std::span<const Parameter> parameters, PyObject* const* args,
                    Py_ssize_t nargsf, PyObject* kwnames, std::span<PyObject*> bound) {
  const Py_ssize_t nargs = PyVectorcall_NARGS(nargsf);
  const Py_ssize_t count = static_cast<Py_ssize_t>(parameters.size());
  for (PyObject*& slot : bound) slot = nullptr;
  // Only the first count positionals are copied, so bound is never overrun; the surplus is
  // reported after the keywords are checked.
  for (Py_ssize_t i = 0; i < nargs && i < count; ++i) bound[static_cast<std::size_t>(i)] = args[i];

  const Py_ssize_t nkw = kwnames == nullptr ? 0 : PyTuple_GET_SIZE(kwnames);
  for (Py_ssize_t k = 0; k < nkw; ++k) {
    PyObject* keyword = PyTuple_GET_ITEM(kwnames, k);
    std::size_t index = parameters.size();
    for (std::size_t j = 0; j < parameters.size(); ++j) {
      if (PyUnicode_EqualToUTF8(keyword, parameters[j].name)) {
        index = j;
        break;
      }
    }
    if (index == parameters.size()) {
      PyErr_Format(PyExc_TypeError, "%s() got an unexpected keyword argument '%U'", function_name, keyword);
      return false;
    }
    // A slot already filled by a positional or by an earlier keyword means the same parameter was
    // given twice.
    if (bound[index] != nullptr) {
      PyErr_Format(PyExc_TypeError, "%s() got multiple values for argument '%U'", function_name, keyword);
      return false;
    }
    // Keyword values follow the positionals in args, so keyword k sits at args[nargs + k].
    bound[index] = args[nargs + k];
  }

  if (nargs > count) {
    raise_too_many_positional(function_name, parameters, nargs);
    return false;
  }

  std::vector<const char*> missing;
  for (std::size_t j = 0; j < parameters.size(); ++j) {
    if (parameters[j].required && bound[j] == nullptr) missing.push_back(parameters[j].name);
  }
  if (!missing.empty()) {
    set_error_text(PyExc_TypeError, std::format("{}() missing {} required positional argument{}: {}", function_name,
                                                missing.size(), missing.size() == 1 ? "" : "s", join_missing(missing)));
    return false;
  }
  return true;
}

bool raise_cast_error(const char* parameter, PyObject* actual, const char* expected) {
  PyRef holder;
  const char* actual_name = type_name_of(actual, holder);
  // When the type name cannot be fetched, that failure's exception stays set and is the one the
  // caller sees.
  if (actual_name == nullptr) return false;
  PyErr_Format(PyExc_TypeError, "argument '%s': '%s' object cannot be cast as '%s'", parameter, actual_name, expected);
  return false;
}

bool raise_argument_error(const char* parameter, std::string_view detail) {
  set_error_text(PyExc_TypeError, std::format("argument '{}': {}", parameter, detail));
  return false;
}

}  // namespace chip8::python

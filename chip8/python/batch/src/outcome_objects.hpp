#pragma once
// A batch job's outcome as Python objects, built straight from the C++ values
// and, for the run result and the receipts, from their canonical JSON texts:
// the same dicts, lists and scalars execute_prepared's result and a collecting
// sink hold for the run, except that the framebuffer's pixel bytes are a bytes
// object instead of a list of integers.

#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "chip8_batch/job/batch_job.hpp"
#include "lumivar_core/json/json_reader.hpp"
#include "chip8_python/lib/py_ref.hpp"
#include "chip8_python/lib/python.hpp"

namespace chip8::python::batch {

// Builds the Python objects of outcomes. Object keys and short string values
// repeat from job to job ("status", "omitted", ...), so each is made once and
// shared: a batch then allocates, hashes and frees each of them once instead
// of once per job. Outcomes of one batch mostly have the same shape, so the
// string at each position of an outcome is nearly always the one at the same
// position of the previous outcome: that one is tried first, and only a
// different string is looked up by hash. Likewise most objects and arrays of
// the run result's and the receipts' texts are spelt exactly as in the
// previous outcome: such a container is copied from a private model of it
// instead of being read again (see RememberedContainer). Used and destroyed
// with the interpreter lock held.
class OutcomeObjects {
 public:
  OutcomeObjects() = default;
  OutcomeObjects(const OutcomeObjects&) = delete;
  OutcomeObjects& operator=(const OutcomeObjects&) = delete;

  // A new reference, or NULL with an exception set. Keys:
  //   run_id, error (None, or {"type": exception name, "message": text}),
  //   result (execute_prepared's run result; None for an error),
  //   capability_outputs, capability_receipts (lists, empty for an error),
  //   record_counts (record kind to count of the records delivered),
  //   detailed_coverage (None, or {"executed": bytes, "written": bytes,
  //   "transitions": list of (from, to) tuples}).
  PyObject* outcome(std::string_view run_id, const chip8::batch::JobOutcome& outcome);

 private:
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };

  // A new reference to the str of `text`, shared when it is a key or short.
  PyObject* shared_text(std::string_view text);
  // A new reference to a bytes object of `size` bytes at `data`: the one the
  // previous outcome had at the same place when its bytes are the same.
  // Bytes objects are immutable, so sharing one is safe, and a batch of
  // candidates that leave the same screen holds its pixels once.
  PyObject* shared_bytes(const std::uint8_t* data, std::size_t size);
  // Sets dict[key] = value, stealing value; false with an exception set.
  bool set_item(PyObject* dict, std::string_view key, PyObject* value);
  PyObject* tree(const lumivar::JsonValue& value);
  // The objects of a canonical JSON text this system wrote, read without an
  // intermediate tree; NULL with SystemError should it not read.
  PyObject* text(std::string_view json);
  PyObject* read(lumivar::JsonReader& reader);
  PyObject* read_container(lumivar::JsonReader& reader);
  PyObject* array(const lumivar::JsonArray& array);
  PyObject* object(const lumivar::JsonObject& object);
  PyObject* output(const lumivar::CapabilityOutput& output);
  PyObject* coverage(const chip8::batch::DetailedCoverage& coverage);

  // A shared string, and the text it was made from.
  struct SharedText {
    std::string text;
    PyObject* object = nullptr;  // borrowed from texts_
  };

  // An object or array of the texts of an earlier outcome, by its ordinal:
  // the containers of an outcome's texts are numbered in reading order. The
  // canonical text of a container is self-delimiting, so when the text still
  // to read begins with `text`, the container there is that same value. It is
  // read once more the first time its text repeats and a private copy of it
  // becomes `model`; later repeats are deep copies of the model. The model is
  // never handed out, so what a caller does to a result cannot reach the next
  // one; containers that change from job to job never get one.
  struct RememberedContainer {
    std::string text;
    std::size_t containers_within = 0;  // ordinals it spans after its own
    std::size_t strings_within = 0;     // string positions it spans
    PyRef model;
  };

  std::unordered_map<std::string, PyRef, TextHash, std::equal_to<>> texts_;
  std::vector<RememberedContainer> containers_;
  // The bytes objects of the previous outcomes by their order in an outcome.
  std::array<PyRef, 4> previous_bytes_;
  std::size_t bytes_position_ = 0;
  std::size_t ordinal_ = 0;
  // The text being read; containers are matched against what is left of it.
  std::string_view current_text_;
  // The shared strings of the previous outcome by position (up to a bound),
  // and the position within the current one.
  std::vector<SharedText> previous_;
  std::size_t position_ = 0;
};

}  // namespace chip8::python::batch

/*
 * Turns batch job outcomes into Python result dicts while reusing objects made for earlier
 * outcomes. Short strings go through shared_text, which keeps a bounded text-to-object cache and
 * also remembers which string came at each position of the previous outcome; bytes values are
 * matched by position the same way. JSON texts are read token by token, and each container is
 * remembered by its ordinal: once the same text has been seen twice at that ordinal, later
 * outcomes get a deep copy of a stored model and skip the text. outcome() resets the position and
 * ordinal counters, so each outcome must be converted through it.
 */
#include "chip8_batch_python/outcome_objects.hpp"

#include <cstdint>
#include <cstring>
#include <string>
#include <variant>

namespace chip8::python::batch {
namespace {

// Strings up to this length are shared, as long as the cache holds fewer
// than kMaxSharedTexts of them; longer or later ones are made per use. Run
// IDs and messages vary per job, so the bound keeps the cache from growing
// with the batch.
constexpr std::size_t kMaxSharedTextBytes = 32;
constexpr std::size_t kMaxSharedTexts = 1024;
// Positions of an outcome whose shared string is remembered for the next one.
constexpr std::size_t kMaxPredictedPositions = 4096;
// Containers of an outcome's texts remembered for the next outcomes.
constexpr std::size_t kMaxRememberedContainers = 1024;

PyObject* text_object(std::string_view text) {
  return PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
}

PyObject* bytes_object(const std::uint8_t* data, std::size_t size) {
  return PyBytes_FromStringAndSize(reinterpret_cast<const char*>(data), static_cast<Py_ssize_t>(size));
}

// If a conversion fails, the partly filled list is released with its unset slots still NULL, which
// list deallocation tolerates, and the failing conversion's error stands.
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

// The texts are this system's own canonical JSON, so one that does not read
// is a broken invariant, reported as the module's internal error.
PyObject* unreadable(const lumivar::Error& error) {
  PyErr_Format(PyExc_SystemError, "lumivar._batch: internal error: a result text does not read: %s",
               error.message.c_str());
  return nullptr;
}

// A copy of `value` sharing only its immutable parts (strings, numbers, None
// and booleans): every dict and list in it is new. Dicts are copied whole,
// which the interpreter does by copying their tables, and then their
// containers replaced by copies.
PyObject* deep_copy(PyObject* value) {
  if (PyDict_CheckExact(value)) {
    PyRef copy(PyDict_Copy(value));
    if (!copy) return nullptr;
    Py_ssize_t at = 0;
    PyObject* key = nullptr;
    PyObject* member = nullptr;
    while (PyDict_Next(value, &at, &key, &member)) {
      if (!PyDict_CheckExact(member) && !PyList_CheckExact(member)) continue;
      PyRef member_copy(deep_copy(member));
      if (!member_copy || PyDict_SetItem(copy.get(), key, member_copy.get()) != 0) return nullptr;
    }
    return copy.release();
  }
  if (PyList_CheckExact(value)) {
    const Py_ssize_t size = PyList_GET_SIZE(value);
    PyRef copy(PyList_New(size));
    if (!copy) return nullptr;
    for (Py_ssize_t i = 0; i < size; ++i) {
      PyObject* item = PyList_GET_ITEM(value, i);
      PyObject* item_copy = PyDict_CheckExact(item) || PyList_CheckExact(item) ? deep_copy(item) : Py_NewRef(item);
      if (item_copy == nullptr) return nullptr;
      PyList_SET_ITEM(copy.get(), i, item_copy);
    }
    return copy.release();
  }
  return Py_NewRef(value);
}

const char* exception_name(chip8::batch::JobErrorKind kind) {
  switch (kind) {
    case chip8::batch::JobErrorKind::kValueError: return "ValueError";
    case chip8::batch::JobErrorKind::kRuntimeError: return "RuntimeError";
  }
  // Reached only for a kind outside the two enumerators, which falls back to RuntimeError.
  return "RuntimeError";
}

}  // namespace

// Texts over 32 bytes are never shared and take no position, so positions count only short texts.
// If the previous outcome's third short text was "ok" and this one's third is "ok" too, that
// object is returned with no hash lookup. When the cache is full and lacks the text, a fresh
// object is returned and the position is not recorded.
PyObject* OutcomeObjects::shared_text(std::string_view text) {
  if (text.size() > kMaxSharedTextBytes) return text_object(text);
  const std::size_t position = position_++;
  if (position < previous_.size() && previous_[position].text == text) {
    return Py_NewRef(previous_[position].object);
  }
  PyObject* object = nullptr;
  if (const auto found = texts_.find(text); found != texts_.end()) {
    object = found->second.get();
  } else if (texts_.size() >= kMaxSharedTexts) {
    return text_object(text);
  } else {
    PyRef made(text_object(text));
    if (!made) return nullptr;
    object = made.get();
    texts_.emplace(std::string(text), std::move(made));
  }
  // Only the first 4096 positions are predicted; the entry keeps a copy of the text to compare and
  // the object owned by texts_.
  if (position < kMaxPredictedPositions) {
    if (position >= previous_.size()) previous_.resize(position + 1);
    previous_[position] = SharedText{std::string(text), object};
  }
  return Py_NewRef(object);
}

// No cache here: a value is reused only when the previous outcome's bytes at the same position
// have equal size and contents.
PyObject* OutcomeObjects::shared_bytes(const std::uint8_t* data, std::size_t size) {
  const std::size_t position = bytes_position_++;
  if (position < previous_bytes_.size() && previous_bytes_[position]) {
    PyObject* previous = previous_bytes_[position].get();
    if (static_cast<std::size_t>(PyBytes_GET_SIZE(previous)) == size &&
        std::memcmp(PyBytes_AS_STRING(previous), data, size) == 0) {
      return Py_NewRef(previous);
    }
  }
  PyObject* made = bytes_object(data, size);
  // A new object replaces the remembered one only where previous_bytes_ already has a slot for
  // this position.
  if (made != nullptr && position < previous_bytes_.size()) previous_bytes_[position] = PyRef::borrow(made);
  return made;
}

// Takes ownership of value first, so callers can pass a freshly created object inline: a null
// value fails with the creator's error already set, and a failed key or insert still frees the
// value. Keys go through shared_text, so repeated keys share one string.
bool OutcomeObjects::set_item(PyObject* dict, std::string_view key, PyObject* value) {
  PyRef owned(value);
  if (!owned) return false;
  PyRef name(shared_text(key));
  return name && PyDict_SetItem(dict, name.get(), owned.get()) == 0;
}

PyObject* OutcomeObjects::array(const lumivar::JsonArray& array) {
  return list_of(array, [this](const lumivar::JsonValue& item) { return tree(item); });
}

// Members in the tree's key order, the order of the canonical JSON text.
PyObject* OutcomeObjects::object(const lumivar::JsonObject& object) {
  PyRef dict(PyDict_New());
  if (!dict) return nullptr;
  for (const auto& [key, member] : object) {
    if (!set_item(dict.get(), key, tree(member))) return nullptr;
  }
  return dict.release();
}

// Unsigned and signed integers stay distinct, so values above the int64 range convert exactly.
PyObject* OutcomeObjects::tree(const lumivar::JsonValue& value) {
  return std::visit(
      [this](const auto& v) -> PyObject* {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::nullptr_t>) return Py_NewRef(Py_None);
        else if constexpr (std::is_same_v<T, bool>) return PyBool_FromLong(v ? 1 : 0);
        else if constexpr (std::is_same_v<T, std::uint64_t>) return PyLong_FromUnsignedLongLong(v);
        else if constexpr (std::is_same_v<T, std::int64_t>) return PyLong_FromLongLong(v);
        else if constexpr (std::is_same_v<T, double>) return PyFloat_FromDouble(v);
        else if constexpr (std::is_same_v<T, std::string>) return shared_text(v);
        else if constexpr (std::is_same_v<T, lumivar::JsonArray>) return array(v);
        // Held bytes become a bytes object: the framebuffer's pixels are the
        // only value the session keeps as a byte-array node.
        else if constexpr (std::is_same_v<T, lumivar::ByteString>) return shared_bytes(v.data(), v.size());
        else return object(v);
      },
      value.value);
}

// Records the whole text so read_container can compare raw slices of it; finish then rejects
// anything after the first value.
PyObject* OutcomeObjects::text(std::string_view json) {
  lumivar::JsonReader reader(json);
  current_text_ = json;
  PyRef value(read(reader));
  if (!value) return nullptr;
  if (auto end = reader.finish(); !end) return unreadable(end.error());
  return value.release();
}

// Objects keep the text's member order, which is the canonical key order.
// Scalars other than strings are read as tree values, which allocate nothing.
PyObject* OutcomeObjects::read(lumivar::JsonReader& reader) {
  switch (reader.peek()) {
    case lumivar::JsonToken::string: {
      auto value = reader.read_string_view();
      if (!value) return unreadable(value.error());
      return shared_text(*value);
    }
    case lumivar::JsonToken::array: [[fallthrough]];
    case lumivar::JsonToken::object: return read_container(reader);
    default: {
      auto value = reader.read_value();
      if (!value) return unreadable(value.error());
      return tree(*value);
    }
  }
}

// Example: at ordinal 0 the text {"a":[1]} is read in full the first time and recorded with one
// nested container and one string inside. The next outcome with that text there reads it again and
// stores a deep copy as the model. From the third on, the model is copied, ordinal_ and position_
// each advance by 1 as if the text had been read, and the reader jumps past it.
PyObject* OutcomeObjects::read_container(lumivar::JsonReader& reader) {
  const std::size_t ordinal = ordinal_++;
  const std::size_t first_string = position_;
  const lumivar::JsonReader::Mark start = reader.mark();
  const std::string_view rest = current_text_.substr(start.offset);
  RememberedContainer* known = ordinal < containers_.size() ? &containers_[ordinal] : nullptr;
  // An entry left empty by a resize must not match, since an empty prefix matches anything. A
  // prefix match suffices because a complete JSON container's text ends at its closing bracket.
  const bool repeated = known != nullptr && !known->text.empty() && rest.starts_with(known->text);
  if (repeated && known->model) {
    // Advancing the counters keeps later strings and containers at the positions and ordinals they
    // had when the text was read.
    ordinal_ += known->containers_within;
    position_ += known->strings_within;
    reader.rewind({start.offset + known->text.size(), start.depth});
    // The caller gets a copy, so changes to the returned dicts and lists cannot reach the stored
    // model.
    return deep_copy(known->model.get());
  }

  PyRef value;
  if (reader.peek() == lumivar::JsonToken::array) {
    if (auto begun = reader.begin_array("a sequence"); !begun) return unreadable(begun.error());
    value = PyRef(PyList_New(0));
    if (!value) return nullptr;
    for (bool first = true;; first = false) {
      auto more = reader.next_element(first);
      if (!more) return unreadable(more.error());
      if (!*more) break;
      PyRef item(read(reader));
      if (!item || PyList_Append(value.get(), item.get()) != 0) return nullptr;
    }
  } else {
    if (auto begun = reader.begin_object("a map"); !begun) return unreadable(begun.error());
    value = PyRef(PyDict_New());
    if (!value) return nullptr;
    for (bool first = true;; first = false) {
      auto key = reader.next_key(first);
      if (!key) return unreadable(key.error());
      if (!*key) break;
      // The key's view lasts only until the value is read.
      PyRef name(shared_text(**key));
      if (!name) return nullptr;
      PyRef member(read(reader));
      if (!member || PyDict_SetItem(value.get(), name.get(), member.get()) != 0) return nullptr;
    }
  }

  // Containers past ordinal 1023 are read but never remembered.
  if (ordinal >= kMaxRememberedContainers) return value.release();
  // Reading nested containers may have grown the vector: look the entry up again.
  if (ordinal >= containers_.size()) containers_.resize(ordinal + 1);
  RememberedContainer& entry = containers_[ordinal];
  if (repeated) {
    // Second sighting of the same text: a separate copy becomes the model, since value itself is
    // returned.
    entry.model = PyRef(deep_copy(value.get()));
    if (!entry.model) return nullptr;
  } else {
    // A new or changed text replaces the entry and drops any model, restarting the two-step
    // confirmation; reader.offset() minus the start is the container's length.
    entry.text.assign(rest.substr(0, reader.offset() - start.offset));
    entry.containers_within = ordinal_ - ordinal - 1;
    entry.strings_within = position_ - first_string;
    entry.model = PyRef();
  }
  return value.release();
}

// {"schema": {"id": ..., "version": {"major", "minor", "patch"}}, "value": ...}
PyObject* OutcomeObjects::output(const lumivar::CapabilityOutput& output) {
  PyRef version(PyDict_New());
  if (!version || !set_item(version.get(), "major", PyLong_FromUnsignedLong(output.schema.version.major)) ||
      !set_item(version.get(), "minor", PyLong_FromUnsignedLong(output.schema.version.minor)) ||
      !set_item(version.get(), "patch", PyLong_FromUnsignedLong(output.schema.version.patch))) {
    return nullptr;
  }
  PyRef schema(PyDict_New());
  if (!schema || !set_item(schema.get(), "id", shared_text(output.schema.id)) ||
      !set_item(schema.get(), "version", version.release())) {
    return nullptr;
  }
  PyRef dict(PyDict_New());
  if (!dict || !set_item(dict.get(), "schema", schema.release())) return nullptr;
  if (!set_item(dict.get(), "value", tree(output.value))) return nullptr;
  return dict.release();
}

// Both byte maps go through shared_bytes, so unchanged maps reuse the previous outcome's objects;
// each transition becomes a tuple of two unsigned shorts.
PyObject* OutcomeObjects::coverage(const chip8::batch::DetailedCoverage& coverage) {
  PyRef dict(PyDict_New());
  if (!dict || !set_item(dict.get(), "executed", shared_bytes(coverage.executed.data(), coverage.executed.size())) ||
      !set_item(dict.get(), "written", shared_bytes(coverage.written.data(), coverage.written.size())) ||
      !set_item(dict.get(), "transitions", list_of(coverage.transitions, [](const auto& edge) {
                  return Py_BuildValue("(HH)", edge.first, edge.second);
                }))) {
    return nullptr;
  }
  return dict.release();
}

// Resetting the counters makes positions and ordinals start from zero in every outcome, which is
// what lets shared_text, shared_bytes and read_container match this outcome against the previous
// one.
PyObject* OutcomeObjects::outcome(std::string_view run_id, const chip8::batch::JobOutcome& outcome) {
  position_ = 0;
  ordinal_ = 0;
  bytes_position_ = 0;
  PyRef dict(PyDict_New());
  // The run ID and error message bypass the shared-string cache and take no position.
  if (!dict || !set_item(dict.get(), "run_id", text_object(run_id))) return nullptr;
  if (outcome.error) {
    PyRef error(PyDict_New());
    if (!error || !set_item(error.get(), "type", shared_text(exception_name(outcome.error->kind))) ||
        !set_item(error.get(), "message", text_object(outcome.error->message)) ||
        !set_item(dict.get(), "error", error.release()) || !set_item(dict.get(), "result", Py_NewRef(Py_None))) {
      return nullptr;
    }
  } else if (!set_item(dict.get(), "error", Py_NewRef(Py_None)) ||
             !set_item(dict.get(), "result", text(outcome.run_result))) {
    return nullptr;
  }
  PyRef counts(PyDict_New());
  if (!counts) return nullptr;
  for (const auto& [kind, count] : outcome.record_counts) {
    if (!set_item(counts.get(), kind, PyLong_FromUnsignedLongLong(count))) return nullptr;
  }
  // Dicts keep insertion order, so keys appear as run_id, error, result, capability_outputs,
  // capability_receipts, record_counts, detailed_coverage; counts is built earlier but inserted
  // only here.
  if (!set_item(dict.get(), "capability_outputs",
                list_of(outcome.capability_outputs, [this](const auto& item) { return output(item); })) ||
      !set_item(dict.get(), "capability_receipts",
                list_of(outcome.capability_receipts, [this](const std::string& item) { return text(item); })) ||
      !set_item(dict.get(), "record_counts", counts.release()) ||
      !set_item(dict.get(), "detailed_coverage", outcome.coverage ? coverage(*outcome.coverage) : Py_NewRef(Py_None))) {
    return nullptr;
  }
  return dict.release();
}

}  // namespace chip8::python::batch

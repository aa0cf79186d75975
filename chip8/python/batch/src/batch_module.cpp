// The lumivar._batch module: run_batch, which prepares and executes many runs
// on a pool of native threads with the interpreter lock released, and returns
// one result dict per job in job order.

#include <cstddef>
#include <algorithm>
#include <exception>
#include <span>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "chip8_batch/job/batch_job.hpp"
#include "chip8_batch/pool/job_pool.hpp"
#include "chip8_batch_python/outcome_objects.hpp"
#include "chip8_python/lib/heap_reuse.hpp"
#include "chip8_python/lib/py_ref.hpp"
#include "chip8_python/lib/python.hpp"

namespace chip8::python::batch {
namespace {

constexpr Py_ssize_t kJobFields = 6;
constexpr const char* kJobFieldNames[kJobFields] = {
    "artifact", "run_id", "configuration_json", "input_schedule_json", "execution_controls_json", "observation_json",
};

// Reads job `index`, a 6-tuple in prepare_run's parameter order, as views on
// its objects (kept alive by `jobs`). A str shared by many jobs is encoded
// once: the interpreter caches its UTF-8 form. False with TypeError set.
bool read_job(PyObject* item, Py_ssize_t index, chip8::batch::BatchJob& job) {
  if (!PyTuple_Check(item) || PyTuple_GET_SIZE(item) != kJobFields) {
    PyErr_Format(PyExc_TypeError, "job %zd must be a tuple of %zd items (artifact, run_id and the four documents)",
                 index, kJobFields);
    return false;
  }
  PyObject* artifact = PyTuple_GET_ITEM(item, 0);
  if (!PyBytes_Check(artifact)) {
    PyErr_Format(PyExc_TypeError, "job %zd: artifact must be bytes, not %.200s", index, Py_TYPE(artifact)->tp_name);
    return false;
  }
  job.rom = lumivar::ByteView(reinterpret_cast<const std::uint8_t*>(PyBytes_AS_STRING(artifact)),
                              static_cast<std::size_t>(PyBytes_GET_SIZE(artifact)));
  std::string_view* texts[] = {&job.run_id, &job.documents.configuration, &job.documents.input_schedule,
                               &job.documents.execution_controls, &job.documents.observation};
  for (Py_ssize_t field = 1; field < kJobFields; ++field) {
    PyObject* text = PyTuple_GET_ITEM(item, field);
    if (!PyUnicode_Check(text)) {
      PyErr_Format(PyExc_TypeError, "job %zd: %s must be str, not %.200s", index, kJobFieldNames[field],
                   Py_TYPE(text)->tp_name);
      return false;
    }
    Py_ssize_t size = 0;
    const char* data = PyUnicode_AsUTF8AndSize(text, &size);
    if (data == nullptr) return false;
    *texts[field - 1] = std::string_view(data, static_cast<std::size_t>(size));
  }
  return true;
}

// Holds the interpreter lock only inside collect: released on construction,
// taken back on destruction.
class ReleasedLock {
 public:
  ReleasedLock() : state_(PyEval_SaveThread()) {}
  ~ReleasedLock() { PyEval_RestoreThread(state_); }
  ReleasedLock(const ReleasedLock&) = delete;
  ReleasedLock& operator=(const ReleasedLock&) = delete;

  template <class Body>
  auto with_lock(Body&& body) {
    PyEval_RestoreThread(state_);
    struct Release {
      PyThreadState*& state;
      ~Release() { state = PyEval_SaveThread(); }
    } release{state_};
    return body();
  }

 private:
  PyThreadState* state_;
};

// Collected outcomes go back to the worker that made them, which frees them
// before its next job. Their memory comes from that worker's malloc arena:
// freed on the collecting thread, each free waited for the arena's lock while
// the worker allocated for its next job, about one futex sleep per job.
class ReturnedOutcomes {
 public:
  explicit ReturnedOutcomes(unsigned workers) : slots_(std::make_unique<Slot[]>(workers)) {}

  void give_back(unsigned worker, std::unique_ptr<chip8::batch::JobOutcome> outcome) {
    Slot& slot = slots_[worker];
    std::lock_guard lock(slot.mutex);
    slot.returned.push_back(std::move(outcome));
  }

  // On worker `worker`: frees what was given back to it. The two vectors
  // trade places, so neither buffer is freed on the other thread either.
  void free_returned(unsigned worker) {
    Slot& slot = slots_[worker];
    {
      std::lock_guard lock(slot.mutex);
      slot.freeing.swap(slot.returned);
    }
    slot.freeing.clear();
  }

 private:
  struct Slot {
    std::mutex mutex;
    std::vector<std::unique_ptr<chip8::batch::JobOutcome>> returned;  // under mutex
    std::vector<std::unique_ptr<chip8::batch::JobOutcome>> freeing;   // the worker's own
  };
  std::unique_ptr<Slot[]> slots_;
};

// Pauses the cyclic garbage collector for the life of the guard, restoring
// its state after. The results are trees of dicts, lists and atoms without
// cycles, so a collection while they are built finds nothing to free; yet the
// thousands of containers a batch allocates schedule collection after
// collection, each walking the results built so far, which cost the
// collecting thread more than building them.
class PausedCollector {
 public:
  PausedCollector() : was_enabled_(PyGC_Disable() != 0) {}
  ~PausedCollector() {
    if (was_enabled_) PyGC_Enable();
  }
  PausedCollector(const PausedCollector&) = delete;
  PausedCollector& operator=(const PausedCollector&) = delete;

 private:
  bool was_enabled_;
};

PyObject* run_jobs(PyObject* jobs_argument, unsigned threads, bool detailed_coverage) {
  const PausedCollector paused;
  PyRef jobs(PySequence_Tuple(jobs_argument));
  if (!jobs) return nullptr;
  const Py_ssize_t count = PyTuple_GET_SIZE(jobs.get());
  std::vector<chip8::batch::BatchJob> batch(static_cast<std::size_t>(count));
  for (Py_ssize_t i = 0; i < count; ++i) {
    if (!read_job(PyTuple_GET_ITEM(jobs.get(), i), i, batch[static_cast<std::size_t>(i)])) return nullptr;
  }
  PyRef results(PyList_New(count));
  if (!results) return nullptr;

  const chip8::batch::BatchOptions options{detailed_coverage};
  // One slot per job: a worker fills its job's slot, the collecting thread
  // converts and empties it, so only uncollected outcomes are held.
  std::vector<std::unique_ptr<chip8::batch::JobOutcome>> outcomes(static_cast<std::size_t>(count));
  std::vector<unsigned> made_by(static_cast<std::size_t>(count));
  bool python_error = false;
  bool completed = false;
  OutcomeObjects objects;  // outlives the released lock: its strings are freed holding it
  {
    chip8::batch::JobPoolOptions pool;
    pool.threads = threads;
    pool.max_pending = 4 * static_cast<std::size_t>(threads) + 16;
    std::vector<std::unique_ptr<chip8::batch::JobRunner>> runners(std::min<std::size_t>(threads, batch.size()));
    ReturnedOutcomes returned(threads);
    ReleasedLock unlocked;
    completed = chip8::batch::run_job_pool(
        batch.size(), pool,
        [&](std::size_t index, unsigned worker) {
          if (!runners[worker]) runners[worker] = std::make_unique<chip8::batch::JobRunner>();
          returned.free_returned(worker);
          outcomes[index] = std::make_unique<chip8::batch::JobOutcome>(runners[worker]->run(batch[index], options));
          made_by[index] = worker;
        },
        [&](std::span<const std::size_t> finished) {
          return unlocked.with_lock([&] {
            for (const std::size_t index : finished) {
              PyObject* object = objects.outcome(batch[index].run_id, *outcomes[index]);
              returned.give_back(made_by[index], std::move(outcomes[index]));
              if (object == nullptr) {
                python_error = true;
                return false;
              }
              PyList_SET_ITEM(results.get(), static_cast<Py_ssize_t>(index), object);
            }
            // Ctrl-C and other signal handlers run here, between jobs.
            if (PyErr_CheckSignals() != 0) {
              python_error = true;
              return false;
            }
            return true;
          });
        });
  }
  if (python_error) return nullptr;
  if (!completed) {
    PyErr_SetString(PyExc_RuntimeError, "the batch stopped before every job ran");
    return nullptr;
  }
  return results.release();
}

PyObject* run_batch(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  static const char* keywords[] = {"jobs", "threads", "detailed_coverage", nullptr};
  PyObject* jobs = nullptr;
  PyObject* threads_object = Py_None;
  int detailed_coverage = 0;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O|O$p:run_batch", const_cast<char**>(keywords), &jobs,
                                   &threads_object, &detailed_coverage)) {
    return nullptr;
  }
  unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  if (threads_object != Py_None) {
    const long requested = PyLong_AsLong(threads_object);
    if (requested == -1 && PyErr_Occurred()) return nullptr;
    if (requested < 1 || requested > 1024) {
      PyErr_SetString(PyExc_ValueError, "threads must be between 1 and 1024");
      return nullptr;
    }
    threads = static_cast<unsigned>(requested);
  }
  try {
    return run_jobs(jobs, threads, detailed_coverage != 0);
  } catch (const std::exception& error) {
    PyErr_Format(PyExc_SystemError, "lumivar._batch: internal error: %s", error.what());
  } catch (...) {
    PyErr_SetString(PyExc_SystemError, "lumivar._batch: internal error");
  }
  return nullptr;
}

PyMethodDef kMethods[] = {
    {"run_batch", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(run_batch)), METH_VARARGS | METH_KEYWORDS,
     "run_batch(jobs, threads=None, *, detailed_coverage=False)\n--\n\n"
     "Prepare and execute every job, a tuple (artifact, run_id, configuration_json,\n"
     "input_schedule_json, execution_controls_json, observation_json), on `threads`\n"
     "native threads (default: the machine's cores). Returns one dict per job, in\n"
     "job order; a job prepare_run or execute_prepared would refuse has its\n"
     "exception's type and message under \"error\". The cyclic garbage collector\n"
     "is paused during the call and left as it was found."},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef_Slot kSlots[] = {
    {0, nullptr},
};

PyModuleDef kModule = {PyModuleDef_HEAD_INIT,
                       "lumivar._batch",
                       "Batch evaluation: many runs per call on a pool of native threads.",
                       0,
                       kMethods,
                       kSlots,
                       nullptr,
                       nullptr,
                       nullptr};

}  // namespace
}  // namespace chip8::python::batch

PyMODINIT_FUNC PyInit__batch(void) {
  chip8::python::keep_freed_heap_for_reuse();
  return PyModuleDef_Init(&chip8::python::batch::kModule);
}

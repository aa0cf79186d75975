#pragma once
// A batch job's outcome as Python objects, built straight from the C++ values:
// the same dicts, lists and scalars execute_prepared's result and a collecting
// sink hold for the run, except that the framebuffer's pixel bytes are a bytes
// object instead of a list of integers.

#include <string_view>

#include "chip8_batch/job/batch_job.hpp"
#include "chip8_python/lib/python.hpp"

namespace chip8::python::batch {

// A new reference, or NULL with an exception set. Keys:
//   run_id, error (None, or {"type": exception name, "message": text}),
//   result (execute_prepared's run result; None for an error),
//   capability_outputs, capability_receipts (lists, empty for an error),
//   record_counts (record kind to count of the records delivered),
//   detailed_coverage (None, or {"executed": bytes, "written": bytes,
//   "transitions": list of (from, to) tuples}).
PyObject* outcome_object(std::string_view run_id, const chip8::batch::JobOutcome& outcome);

}  // namespace chip8::python::batch

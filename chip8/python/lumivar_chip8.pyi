"""Deterministic CHIP-8 / SCHIP / XO-CHIP runs with byte-exact evidence.

A run is prepared from a ROM and four JSON documents, then executed. The
``lumivar`` package builds the documents (``lumivar.Configuration``,
``KeySchedule``, ``Controls``, ``Observation``) and wraps both calls in
``lumivar.run``.
"""

from collections.abc import Sequence
from typing import Any, Final, Protocol, final

__all__: Final[list[str]]

class EvidenceSink(Protocol):
    """What execute_prepared calls on every sink it is given, synchronously and
    in order; a sink needs only the methods that will be called. An exception
    stops delivery and is reported in the run result, not raised."""

    def emit_batch(self, records: list[dict[str, Any]], /) -> object:
        """Up to 32 records (or 262,144 bytes), each {"kind": ..., "record": ...}
        with kind "run_started", "event", "native_evidence",
        "input_value_evidence", "frame", "snapshot", "evidence_receipt" or
        "run_finished"; run_started, evidence_receipt and run_finished travel
        alone."""
    def record_capability_outputs(self, outputs: list[dict[str, Any]], /) -> object:
        """The capability outputs, each {"schema": {"id", "version"}, "value"}."""
    def record_capability_receipts(self, receipts: list[dict[str, Any]], /) -> object:
        """One receipt per requested capability: id, status ("fulfilled",
        "unavailable", "failed", "incomplete"), output_schema, logical_bytes,
        message."""

@final
class PreparedBundleRun:
    """An immutable prepared run; created only by prepare_run, executable any
    number of times."""

def bundle_provider() -> str:
    """The bundle descriptor as compact JSON text."""

def prepare_run(
    artifact: bytes,
    run_id: str,
    configuration_json: str,
    input_schedule_json: str,
    execution_controls_json: str,
    observation_json: str,
) -> PreparedBundleRun:
    """Validate a ROM (1 to 65,024 bytes, loaded at 0x200) and four JSON
    documents; each document may be the text ``null`` for its default. Unknown
    members are refused; a failure raises ValueError with the first problem.

    configuration_json, the machine configuration (default: chip8, 12, 0)::

        {"schema": {"id": "chip8.machine_configuration",
                    "version": {"major": 2, "minor": 0, "patch": 0}},
         "value": {"Map": {"quirks": {"Text": "schip"},
                           "cycles_per_frame": {"Unsigned": 20},
                           "machine_seed": {"Unsigned": 0}}}}

    quirks is one of "chip8", "chip48", "vip", "schip", "xochip";
    cycles_per_frame the instructions per 60 Hz frame (1 to 2**32 - 1);
    machine_seed 0 to 2**63 - 1. Members left out take these defaults.

    input_schedule_json, key changes at frame starts (default: none)::

        {"schema": {"id": "lumivar.input_schedule",
                    "version": {"major": 1, "minor": 0, "patch": 0}},
         "entries": [{"ordinal": 0,
                      "coordinate": {"kind": "frame", "value": {"frame": 30}},
                      "input_id": "chip8.key.5",
                      "payload": {"schema": {"id": "chip8.input.key",
                                             "version": {"major": 1, "minor": 0, "patch": 0}},
                                  "value": {"Bool": true}}}]}

    Ordinals are unique; entries for the same frame apply in ordinal order.
    Input IDs are chip8.key.0 to chip8.key.f; true presses, false releases.

    execution_controls_json, run limits (default: none)::

        {"frame_limit": 600, "step_limit": null, "bundle_limits": []}

    execute_prepared needs a frame limit; every scheduled frame must lie
    below it. The CHIP-8 bundle defines no bundle limits.

    observation_json, what evidence to produce (default: nothing)::

        {"schema_version": {"major": 2, "minor": 1, "patch": 0},
         "guarantee": "summary",
         "normalized_events": {"events": "lifecycle", "access_detail": "none",
                               "state_diffs": false},
         "capabilities": [{"id": "chip8.framebuffer", "required": true,
                           "parameters": null}],
         "native_evidence": {"enabled": true, "all": false,
                             "kinds": ["chip8.framebuffer"]},
         "frames": {"capture": "hashes"},
         "snapshots": {"capture": "none"},
         "input_value_evidence": {"enabled": false},
         "budgets": {},
         "overflow": "fail"}

    events is "none", "lifecycle", "effects", "instructions", "all" or
    {"kinds": [...]}; access_detail "none", "after_only" or
    "before_and_after"; frames "none", "hashes" or "full"; guarantee
    "summary", "complete_normalized" or "oracle_ready"; overflow "fail" or
    "allow_incomplete"; budgets holds optional limits such as
    max_normalized_events or max_total_logical_bytes. The capabilities are
    chip8.framebuffer, chip8.execution_summary and chip8.coverage (each needs
    native evidence of its own kind), lumivar.control_flow.motifs (needs the
    instruction, branch, call, return, interrupt and trap events),
    chip8.visual_trajectory_motifs (frame_completed, display_write and
    input_sampled events and frame hashes) and chip8.input_summary
    (input-value evidence). A required capability whose needs are not
    selected makes preparation fail.
    """

def execute_prepared(
    prepared: PreparedBundleRun,
    sinks: Sequence[EvidenceSink],
    output_path: str | None = None,
) -> dict[str, Any]:
    """Run a prepared run, deliver its evidence to the sinks and, with
    output_path, publish it as a run directory there. Returns the run result:
    evidence_fulfillment (the evidence receipt), machine_execution ({"status":
    "completed", "result": {"common": {cycles, frames, termination,
    boot_success}, ...}} or a failure with its message), publication,
    published_run, python_sink_delivery and recorder_finalization. Problems
    during the run are reported there; ValueError means the run could not
    start."""

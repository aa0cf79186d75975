"""The outcome of one run as an object."""

from __future__ import annotations

from collections import Counter
from dataclasses import dataclass, field
from typing import Any

from .framebuffer import Framebuffer
from .outputs import compact_output
from .sinks import Sink

__all__ = ["RunResult"]

FULL_FRAME_SCHEMA = "chip8.physical_backing_pixels.plane_major"


class ResultSink(Sink):
    """The sink ``run`` puts first: keeps the capability deliveries, counts
    records by kind and keeps the records themselves when asked to."""

    def __init__(self, keep_records: bool) -> None:
        self.keep_records = keep_records
        self.records: list[dict[str, Any]] = []
        self.counts: Counter[str] = Counter()
        self.outputs: list[dict[str, Any]] = []
        self.receipts: list[dict[str, Any]] = []

    def emit_batch(self, records: list[dict[str, Any]]) -> None:
        self.counts.update(record["kind"] for record in records)
        if self.keep_records:
            self.records.extend(records)

    def record_capability_outputs(self, outputs: list[dict[str, Any]]) -> None:
        self.outputs.extend(outputs)

    def record_capability_receipts(self, receipts: list[dict[str, Any]]) -> None:
        self.receipts.extend(receipts)


@dataclass
class RunResult:
    """What one run produced.

    ``status`` is the machine execution status ("completed", "failed" or
    "interrupted_by_evidence_failure"); for a completed run ``termination``,
    ``cycles``, ``frames`` and ``boot_success`` hold its summary, otherwise
    ``message`` says what stopped it. The capability outputs are in
    ``outputs`` (capability ID to value) and as the attributes
    ``framebuffer``, ``execution_summary``, ``coverage``,
    ``control_flow_motifs``, ``visual_motifs`` and ``input_summary`` (None when
    not requested); the framebuffer output keeps its pixels as ``bytes``. ``records`` holds every evidence record when the run was
    asked to keep them, else None; ``record_counts`` counts them by kind in
    either case. ``result`` is the run-result dict of ``execute_prepared``.
    """

    run_id: str
    status: str
    termination: str | None
    cycles: int | None
    frames: int | None
    boot_success: bool | None
    message: str | None
    evidence_receipt: dict[str, Any]
    capability_receipts: list[dict[str, Any]]
    outputs: dict[str, Any]
    record_counts: dict[str, int]
    recorder_receipt: dict[str, Any] | None
    published_path: str | None
    records: list[dict[str, Any]] | None = None
    result: dict[str, Any] = field(default_factory=dict, repr=False)

    @classmethod
    def from_run(cls, run_id: str, result: dict[str, Any], sink: ResultSink) -> RunResult:
        execution = result["machine_execution"]
        common = execution["result"]["common"] if execution["status"] == "completed" else {}
        recorder = result["recorder_finalization"]
        published = result.get("published_run")
        return cls(
            run_id=run_id,
            status=execution["status"],
            termination=common.get("termination"),
            cycles=common.get("cycles"),
            frames=common.get("frames"),
            boot_success=common.get("boot_success"),
            message=None if common else execution["result"]["message"],
            evidence_receipt=result["evidence_fulfillment"],
            capability_receipts=sink.receipts,
            outputs={output["schema"]["id"]: compact_output(output["schema"]["id"], output["value"])
                     for output in sink.outputs},
            record_counts=dict(sink.counts),
            recorder_receipt=recorder["result"] if recorder["status"] == "finalized" else None,
            published_path=published["path"] if published else None,
            records=sink.records if sink.keep_records else None,
            result=result,
        )

    @property
    def ok(self) -> bool:
        """The machine ran to its end and every piece of evidence was delivered."""
        return self.status == "completed" and self.evidence_receipt["status"] == "complete"

    @property
    def evidence_status(self) -> str:
        return self.evidence_receipt["status"]

    @property
    def framebuffer(self) -> Framebuffer | None:
        value = self.outputs.get("chip8.framebuffer")
        return None if value is None else Framebuffer.from_output(value)

    @property
    def execution_summary(self) -> dict[str, int] | None:
        return self.outputs.get("chip8.execution_summary")

    @property
    def coverage(self) -> dict[str, int] | None:
        return self.outputs.get("chip8.coverage")

    @property
    def control_flow_motifs(self) -> dict[str, Any] | None:
        return self.outputs.get("lumivar.control_flow.motifs")

    @property
    def visual_motifs(self) -> dict[str, Any] | None:
        return self.outputs.get("chip8.visual_trajectory_motifs")

    @property
    def motifs(self) -> dict[str, Any]:
        """The motif outputs that were requested: "control_flow" and "visual"."""
        found = {"control_flow": self.control_flow_motifs, "visual": self.visual_motifs}
        return {name: value for name, value in found.items() if value is not None}

    @property
    def input_summary(self) -> dict[str, int] | None:
        return self.outputs.get("chip8.input_summary")

    def records_of(self, kind: str) -> list[dict[str, Any]]:
        """The payloads of the kept records of one kind ("event", "frame", ...)."""
        if self.records is None:
            raise ValueError("this run did not keep its records; run it with keep_records=True")
        return [record["record"] for record in self.records if record["kind"] == kind]

    def frame_pictures(self) -> list[Framebuffer]:
        """Every frame of a run that captured full frames and kept its records."""
        frames = self.records_of("frame")
        if frames and frames[0]["representation_schema"]["id"] != FULL_FRAME_SCHEMA:
            raise ValueError("this run captured frame hashes only; capture full frames (observation \"frames\")")
        return [Framebuffer.from_bytes(frame["evidence"]["full"]["bytes"]) for frame in frames]

    def summary(self) -> dict[str, Any]:
        """A plain dict for JSON output: the run's summary, receipts' statuses and
        the small capability outputs (the framebuffer is left out)."""
        return {
            "run_id": self.run_id,
            "status": self.status,
            "termination": self.termination,
            "cycles": self.cycles,
            "frames": self.frames,
            "boot_success": self.boot_success,
            "message": self.message,
            "evidence_status": self.evidence_status,
            "record_counts": self.record_counts,
            "capabilities": {receipt["id"]: receipt["status"] for receipt in self.capability_receipts},
            "outputs": {key: value for key, value in self.outputs.items() if key != "chip8.framebuffer"},
            "published_path": self.published_path,
        }

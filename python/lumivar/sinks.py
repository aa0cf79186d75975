"""Ready-made sinks for ``lumivar_chip8.execute_prepared``.

A sink is any object with the three methods below; ``execute_prepared`` calls
them synchronously while the run goes on, each with one list.
"""

from __future__ import annotations

from collections import Counter
from typing import Any

__all__ = ["CollectingSink", "CountingSink", "Sink"]


class Sink:
    """A sink whose three methods do nothing; subclass it and override the ones you need."""

    def emit_batch(self, records: list[dict[str, Any]]) -> None:
        """A batch of evidence records, each {"kind": ..., "record": ...}, in emission order."""

    def record_capability_outputs(self, outputs: list[dict[str, Any]]) -> None:
        """The capability outputs of the run, each {"schema": ..., "value": ...}."""

    def record_capability_receipts(self, receipts: list[dict[str, Any]]) -> None:
        """The capability receipts of the run, each with id, status, output_schema,
        logical_bytes and message."""


class CollectingSink(Sink):
    """Keeps everything it is given: ``records`` (flattened batches), ``outputs``
    and ``receipts``; ``batches`` counts the batches."""

    def __init__(self) -> None:
        self.records: list[dict[str, Any]] = []
        self.outputs: list[dict[str, Any]] = []
        self.receipts: list[dict[str, Any]] = []
        self.batches = 0

    def emit_batch(self, records: list[dict[str, Any]]) -> None:
        self.records.extend(records)
        self.batches += 1

    def record_capability_outputs(self, outputs: list[dict[str, Any]]) -> None:
        self.outputs.extend(outputs)

    def record_capability_receipts(self, receipts: list[dict[str, Any]]) -> None:
        self.receipts.extend(receipts)

    def of_kind(self, kind: str) -> list[dict[str, Any]]:
        """The payloads of the records of one kind ("event", "frame", ...)."""
        return [record["record"] for record in self.records if record["kind"] == kind]


class CountingSink(Sink):
    """Counts records by kind and keeps nothing else; ``counts`` is a Counter."""

    def __init__(self) -> None:
        self.counts: Counter[str] = Counter()
        self.batches = 0
        self.outputs = 0
        self.receipts = 0

    def emit_batch(self, records: list[dict[str, Any]]) -> None:
        self.counts.update(record["kind"] for record in records)
        self.batches += 1

    def record_capability_outputs(self, outputs: list[dict[str, Any]]) -> None:
        self.outputs += len(outputs)

    def record_capability_receipts(self, receipts: list[dict[str, Any]]) -> None:
        self.receipts += len(receipts)

    @property
    def total(self) -> int:
        return sum(self.counts.values())

"""The first record where two runs' evidence differs.

Runs are compared channel by channel in the canonical channel order, record by
record, with the members that only name the run (its run ID and the prepared
identities) left out, so two runs of the same program under different names
compare equal.
"""

from __future__ import annotations

import itertools
from collections.abc import Iterable, Mapping
from dataclasses import dataclass
from typing import Any

from .results import RunResult
from .rundir import RunDirectory
from .segments import CHANNELS

__all__ = ["Difference", "evidence_channels", "first_difference"]

IDENTITY_MEMBERS = frozenset({"run_id", "prepared_run_identity", "prepared_observation_id"})


class _Missing:
    def __repr__(self) -> str:
        return "nothing"


MISSING: Any = _Missing()


@dataclass(frozen=True)
class Difference:
    """Where two runs first differ: the channel, the record's position in it,
    the member path inside the record and the two values there (``MISSING``
    when one run has no such record or member). ``record_a`` and ``record_b``
    are the whole records."""

    channel: str
    index: int
    path: str
    a: Any
    b: Any
    record_a: Any
    record_b: Any

    def describe(self) -> str:
        record = self.record_a if self.record_a is not MISSING else self.record_b
        where = f"{self.channel} record {self.index}"
        position = _position(record)
        if position:
            where += f" ({position})"
        if self.record_a is MISSING or self.record_b is MISSING:
            shorter = "A" if self.record_a is MISSING else "B"
            return f"{where}: run {shorter} has only {self.index} {self.channel} records"
        return f"{where}, member {self.path or '(whole record)'}: A has {_short(self.a)}, B has {_short(self.b)}"


def _position(record: Any) -> str:
    if not isinstance(record, dict):
        return ""
    parts = []
    for key in ("sequence", "frame", "step"):
        if isinstance(record.get(key), int):
            parts.append(f"{key} {record[key]}")
    coordinate = record.get("application_coordinate")
    if isinstance(coordinate, dict) and isinstance(coordinate.get("value"), dict):
        parts.extend(f"{key} {value}" for key, value in coordinate["value"].items())
    kind = record.get("kind")
    if isinstance(kind, str):
        parts.append(kind)
    return ", ".join(parts)


def _short(value: Any, limit: int = 120) -> str:
    text = repr(value)
    return text if len(text) <= limit else text[: limit - 3] + "..."


def _without_identity(record: Any) -> Any:
    if isinstance(record, dict):
        return {key: value for key, value in record.items() if key not in IDENTITY_MEMBERS}
    return record


def evidence_channels(run: RunDirectory | RunResult) -> dict[str, Iterable[Any]]:
    """A run's records per channel: from a run directory's segments, or from a
    ``RunResult`` that kept its records. Capability outputs are compared by
    capability ID and value."""
    if isinstance(run, RunDirectory):
        channels: dict[str, Iterable[Any]] = {channel.name: run.records(channel) for channel in CHANNELS}
        channels["capability_outputs"] = (
            {"capability_id": record["capability_id"], "payload": record["payload"]}
            for record in run.records("capability_outputs"))
        return channels
    if run.records is None:
        raise ValueError("comparing runs needs their records; run them with keep_records=True")
    channels = {channel.name: run.records_of(channel.emission_kind) for channel in CHANNELS if channel.emission_kind}
    channels["capability_outputs"] = [{"capability_id": key, "payload": _as_json(value)}
                                      for key, value in run.outputs.items()]
    return channels


def _as_json(value: Any) -> Any:
    """An output value as delivered: byte strings as lists of integers."""
    if isinstance(value, dict):
        return {key: list(item) if isinstance(item, bytes) else item for key, item in value.items()}
    return value


def _first_path(a: Any, b: Any, path: str = "") -> tuple[str, Any, Any] | None:
    if type(a) is not type(b):
        return (path, a, b) if a != b else None
    if isinstance(a, dict):
        for key in itertools.chain(a, (key for key in b if key not in a)):
            found = _first_path(a.get(key, MISSING), b.get(key, MISSING), f"{path}.{key}" if path else key)
            if found:
                return found
        return None
    if isinstance(a, list):
        for position, (left, right) in enumerate(itertools.zip_longest(a, b, fillvalue=MISSING)):
            found = _first_path(left, right, f"{path}[{position}]")
            if found:
                return found
        return None
    return None if a == b else (path, a, b)


def first_difference(a: RunDirectory | RunResult | Mapping[str, Iterable[Any]],
                     b: RunDirectory | RunResult | Mapping[str, Iterable[Any]]) -> Difference | None:
    """The first differing record of two runs, or None when their evidence is
    the same. Each run is a ``RunDirectory``, a ``RunResult`` with its records
    kept, or a mapping from channel name to records."""
    left = a if isinstance(a, Mapping) else evidence_channels(a)
    right = b if isinstance(b, Mapping) else evidence_channels(b)
    for channel in CHANNELS:
        pairs = itertools.zip_longest(left.get(channel.name, ()), right.get(channel.name, ()), fillvalue=MISSING)
        for index, (record_a, record_b) in enumerate(pairs):
            record_a, record_b = _without_identity(record_a), _without_identity(record_b)
            if record_a == record_b:
                continue
            found = _first_path(record_a, record_b) or ("", record_a, record_b)
            return Difference(channel.name, index, found[0], found[1], found[2], record_a, record_b)
    return None

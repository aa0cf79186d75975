"""Reading and verifying published run directories.

A run directory holds "manifest.json", "evidence-receipt.json",
"recorder-receipt.json" and one folder of segment files per channel that
received records. ``RunDirectory.verify`` checks everything that can be
checked without running the machine again and raises ``VerificationError``
naming the first file that is wrong and what is wrong with it.

Pure Python: neither the extension module nor numpy is needed to read or
verify a run.
"""

from __future__ import annotations

import json
import os
import re
from collections.abc import Iterator
from dataclasses import dataclass
from pathlib import Path
from typing import Any

from . import receipts
from .outputs import compact_output
from .segments import CHANNELS, Channel, Segment, SegmentProblem, channel_named, read_segment, segment_file_name

__all__ = ["ChannelStats", "RunDirectory", "VerificationError", "open_run"]

MANIFEST, EVIDENCE_RECEIPT, RECORDER_RECEIPT = "manifest.json", "evidence-receipt.json", "recorder-receipt.json"
SEGMENT_NAME = re.compile(r"segment-(\d{6,})\.lmvseg")


class VerificationError(Exception):
    """A run directory failed verification. ``path`` is the file (relative to
    the run directory) that is wrong and ``problem`` says how; ``str()`` gives
    both as "path: problem"."""

    def __init__(self, path: str, problem: str) -> None:
        super().__init__(f"{path}: {problem}")
        self.path = path
        self.problem = problem


@dataclass(frozen=True)
class ChannelStats:
    """What one channel's segment files hold."""

    segment_count: int = 0
    record_count: int = 0
    block_count: int = 0
    logical_bytes: int = 0
    encoded_bytes: int = 0

    def as_dict(self) -> dict[str, int]:
        return {"segment_count": self.segment_count, "record_count": self.record_count,
                "block_count": self.block_count, "logical_bytes": self.logical_bytes,
                "encoded_bytes": self.encoded_bytes}


def open_run(path: str | os.PathLike[str]) -> RunDirectory:
    """Open a published run directory (reads its three JSON files)."""
    return RunDirectory(path)


class RunDirectory:
    """A published run directory.

    ``manifest``, ``evidence_receipt`` and ``recorder_receipt`` are the parsed
    JSON files; ``records(channel)`` iterates a channel's records as Python
    objects (dicts, lists, ints, strs), checking the segment framing on the
    way. ``verify()`` checks the whole directory.
    """

    def __init__(self, path: str | os.PathLike[str]) -> None:
        self.path = Path(path)
        if not self.path.is_dir():
            raise VerificationError(str(self.path), "is not a run directory (no such directory)")
        self.manifest = self._read_json(MANIFEST)
        self.evidence_receipt = self._read_json(EVIDENCE_RECEIPT)
        self.recorder_receipt = self._read_json(RECORDER_RECEIPT)

    def _read_json(self, name: str) -> dict[str, Any]:
        try:
            text = (self.path / name).read_text(encoding="utf-8")
        except FileNotFoundError:
            raise VerificationError(name, "is missing") from None
        except (OSError, UnicodeDecodeError) as error:
            raise VerificationError(name, f"cannot be read: {error}") from None
        try:
            value = json.loads(text)
        except json.JSONDecodeError as error:
            raise VerificationError(name, f"is not valid JSON: {error}") from None
        if not isinstance(value, dict):
            raise VerificationError(name, "must hold a JSON object")
        return value

    # --- what the run holds --------------------------------------------------------

    @property
    def run_id(self) -> str:
        return self.manifest.get("run_id", "")

    @property
    def limits(self) -> dict[str, int]:
        return self.manifest.get("limits", {})

    def channels(self) -> list[str]:
        """The channels that have a folder of segments, in canonical order."""
        return [channel.name for channel in CHANNELS if (self.path / channel.folder).is_dir()]

    def segment_paths(self, channel: str | Channel) -> list[Path]:
        """A channel's segment files in index order."""
        channel = channel if isinstance(channel, Channel) else channel_named(channel)
        return [path for _, path in sorted(self._segment_files(channel).items())]

    def _segment_files(self, channel: Channel) -> dict[int, Path]:
        folder = self.path / channel.folder
        found: dict[int, Path] = {}
        if not folder.is_dir():
            return found
        for entry in sorted(os.scandir(folder), key=lambda entry: entry.name):
            if not (entry.is_file() and entry.name.endswith(".lmvseg")):
                continue
            match = SEGMENT_NAME.fullmatch(entry.name)
            if match is None:
                raise VerificationError(f"{channel.folder}/{entry.name}", "is not named segment-NNNNNN.lmvseg")
            found[int(match.group(1))] = Path(entry.path)
        return found

    def _read(self, channel: Channel, index: int, path: Path, measure: bool) -> Segment:
        relative = f"{channel.folder}/{path.name}"
        try:
            data = path.read_bytes()
        except OSError as error:
            raise VerificationError(relative, f"cannot be read: {error}") from None
        limits = self.limits if measure else None
        try:
            return read_segment(data, channel, index, limits, measure)
        except SegmentProblem as problem:
            raise VerificationError(relative, str(problem)) from None

    def records(self, channel: str | Channel) -> Iterator[Any]:
        """The records of one channel in the order they were written: normalized
        events, native evidence records, input applications, frame artifacts,
        snapshot envelopes, or capability outputs ({capability_id,
        output_schema, payload})."""
        channel = channel if isinstance(channel, Channel) else channel_named(channel)
        for index, path in sorted(self._segment_files(channel).items()):
            yield from self._read(channel, index, path, measure=False).records

    def capability_outputs(self) -> dict[str, Any]:
        """Capability ID to output value, kept as ``RunResult.outputs`` keeps them."""
        return {record["capability_id"]: compact_output(record["capability_id"], record["payload"])
                for record in self.records("capability_outputs")}

    def frames(self) -> Iterator[Any]:
        """Every captured frame as a ``Framebuffer`` (needs full frame capture and numpy)."""
        from .framebuffer import Framebuffer
        from .results import FULL_FRAME_SCHEMA

        for record in self.records("frames"):
            if record["representation_schema"]["id"] != FULL_FRAME_SCHEMA:
                raise ValueError("this run recorded frame hashes only; record it with full frames")
            yield Framebuffer.from_bytes(record["evidence"]["full"]["bytes"])

    # --- verification ----------------------------------------------------------------

    def verify(self) -> dict[str, ChannelStats]:
        """Check the directory and return what each channel holds.

        In order: the manifest, the evidence receipt against the manifest, the
        recorder receipt (finalized, complete, totals consistent) and its
        evidence status; each channel's segment files against the receipt's
        count, numbered 0 to n - 1; every segment's framing, start header,
        block sizes and end summary; the segments' totals against the recorder
        receipt and the record counts against the evidence receipt; sequence
        numbers increasing, run IDs equal to the manifest's and snapshot
        digests. Raises ``VerificationError`` at the first problem.
        """
        self._check_documents()
        recorded = {entry["channel"]: entry["stats"] for entry in self.recorder_receipt["channels"]}
        segment_total = 0
        files: dict[str, dict[int, Path]] = {}
        for channel in CHANNELS:
            found = self._segment_files(channel)
            expected = recorded.get(channel.name, {}).get("segment_count", 0)
            missing = sorted(set(range(expected)) - set(found))
            count_message = f"published {channel.name} segment count does not match recorder receipt"
            if missing:
                raise VerificationError(f"{channel.folder}/{segment_file_name(missing[0])}",
                                        f"is missing: {count_message} ({len(found)} files, the receipt counts "
                                        f"{expected})")
            extra = sorted(set(found) - set(range(expected)))
            if extra:
                raise VerificationError(f"{channel.folder}/{found[extra[0]].name}",
                                        f"is not counted: {count_message} ({len(found)} files, the receipt counts "
                                        f"{expected})")
            files[channel.name] = found
            segment_total += len(found)
        if segment_total != self.recorder_receipt["segment_count"]:
            raise VerificationError(RECORDER_RECEIPT, "published segment count does not match recorder receipt")

        stats: dict[str, ChannelStats] = {}
        for channel in CHANNELS:
            stats[channel.name] = self._verify_channel(channel, files[channel.name])
            self._compare_totals(channel, stats[channel.name], recorded.get(channel.name))
        return {name: value for name, value in stats.items() if value.segment_count}

    def _check_documents(self) -> None:
        problem = receipts.manifest_problem(self.manifest)
        if problem:
            raise VerificationError(MANIFEST, problem)
        problem = receipts.evidence_receipt_problem(self.evidence_receipt, self.manifest)
        if problem:
            raise VerificationError(EVIDENCE_RECEIPT, problem)
        problem = receipts.recorder_receipt_problem(self.recorder_receipt)
        if problem or not receipts.publishable(self.recorder_receipt):
            detail = f" ({problem})" if problem else ""
            raise VerificationError(RECORDER_RECEIPT,
                                    f"run is not finalized with a publishable recorder receipt{detail}")
        if self.recorder_receipt["evidence_status"] != self.evidence_receipt["status"]:
            raise VerificationError(RECORDER_RECEIPT, "recorder receipt evidence status does not match evidence "
                                    f"receipt ({self.recorder_receipt['evidence_status']!r} against "
                                    f"{self.evidence_receipt['status']!r})")

    def _verify_channel(self, channel: Channel, files: dict[int, Path]) -> ChannelStats:
        totals = [0, 0, 0, 0]
        last_sequence: int | None = None
        for index, path in sorted(files.items()):
            segment = self._read(channel, index, path, measure=True)
            relative = f"{channel.folder}/{path.name}"
            for number, record in enumerate(segment.records):
                problem = receipts.record_problem(channel, record, self.manifest)
                if problem is None and channel.sequenced:
                    sequence = record["sequence"]
                    # Events number themselves; frames and snapshots carry the
                    # event position they belong to, which repeats when no event
                    # came between them (every event kind unselected, say).
                    strict = channel.name == "normalized_events"
                    if last_sequence is not None and (sequence < last_sequence
                                                      or (strict and sequence == last_sequence)):
                        problem = f"sequence {sequence} does not follow sequence {last_sequence}"
                    last_sequence = sequence
                if problem:
                    raise VerificationError(relative, f"record {number}: {problem}")
            totals[0] += len(segment.records)
            totals[1] += len(segment.blocks)
            totals[2] += segment.logical_bytes
            totals[3] += segment.encoded_bytes
        return ChannelStats(len(files), *totals)

    def _compare_totals(self, channel: Channel, stats: ChannelStats, recorded: dict[str, int] | None) -> None:
        if recorded is not None or stats.segment_count:
            for key, value in stats.as_dict().items():
                listed = (recorded or {}).get(key, 0)
                if listed != value:
                    raise VerificationError(RECORDER_RECEIPT, f"{channel.name} {key} is {listed} but the segments "
                                            f"hold {value}")
        receipt = next((entry for entry in self.evidence_receipt["channels"]
                        if entry["channel"] == channel.receipt_channel), None)
        if receipt is None:
            raise VerificationError(EVIDENCE_RECEIPT, f"has no {channel.receipt_channel} channel")
        if receipt["item_count"] != stats.record_count:
            raise VerificationError(EVIDENCE_RECEIPT, f"channel {channel.receipt_channel} counts "
                                    f"{receipt['item_count']} items but the run directory holds "
                                    f"{stats.record_count} records")
        if receipt.get("encoded_bytes") is not None and receipt["encoded_bytes"] != stats.encoded_bytes:
            raise VerificationError(EVIDENCE_RECEIPT, f"channel {channel.receipt_channel} counts "
                                    f"{receipt['encoded_bytes']} encoded bytes but the segments hold "
                                    f"{stats.encoded_bytes}")

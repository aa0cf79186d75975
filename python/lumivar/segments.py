"""Segment files (".lmvseg"): framing and checks.

A segment file is "LMS1", a 32-bit little-endian header length and a CBOR
start header; then blocks, each "BLK1", the block's logical size and its
payload length (64-bit little-endian) and the payload, a run of record frames
(a 32-bit length and that many bytes of one CBOR record); then "LMF1", a 32-bit
summary length and the CBOR end summary. Nothing follows the summary.

The framing is read here; CBOR items are decoded with cbor2.
"""

from __future__ import annotations

import io
import struct
from dataclasses import dataclass, field
from typing import Any

import cbor2

from .canonical import canonical_length

__all__ = ["CHANNELS", "Channel", "Segment", "SegmentProblem", "channel_named", "read_segment",
           "segment_file_name"]

START_MARKER, BLOCK_MARKER, END_MARKER = b"LMS1", b"BLK1", b"LMF1"
BLOCK_HEADER = struct.Struct("<4sQQ")
U32 = struct.Struct("<I")
SEGMENT_SCHEMA = {"id": "lumivar.reference_segment", "version": {"major": 1, "minor": 0, "patch": 0}}
LIMIT_NAMES = ("max_block_logical_bytes", "max_segment_records", "max_segment_logical_bytes",
               "max_buffered_bytes_per_channel")


@dataclass(frozen=True)
class Channel:
    """An evidence channel of a run directory: its name, its folder, the record
    variant stored there and whether those records carry a sequence number."""

    name: str
    folder: str
    variant: str
    sequenced: bool
    emission_kind: str | None
    receipt_channel: str


CHANNELS = (
    Channel("normalized_events", "normalized", "NormalizedEvent", True, "event", "normalized_events"),
    Channel("native_evidence", "native", "NativeEvidence", True, "native_evidence", "native_evidence"),
    Channel("input_value_evidence", "input-values", "InputValueEvidence", False, "input_value_evidence",
            "input_value_evidence"),
    Channel("frames", "frames", "Frame", True, "frame", "frames"),
    Channel("snapshots", "snapshots", "Snapshot", True, "snapshot", "snapshots"),
    Channel("capability_outputs", "capabilities", "CapabilityOutput", False, None, "capabilities"),
)
"""The six channels in their canonical order."""


def channel_named(name: str) -> Channel:
    for channel in CHANNELS:
        if name in (channel.name, channel.folder):
            return channel
    raise ValueError(f"unknown channel {name!r}; expected one of {', '.join(c.name for c in CHANNELS)}")


def segment_file_name(index: int) -> str:
    return f"segment-{index:06d}.lmvseg"


class SegmentProblem(Exception):
    """What is wrong with one segment file (the caller names the file)."""


@dataclass
class Block:
    offset: int
    logical_bytes: int
    payload_bytes: int
    record_count: int


@dataclass
class Segment:
    """A segment file read in full: its start header, its blocks, its records
    (the payloads, as Python objects) and its end summary."""

    header: dict[str, Any]
    footer: dict[str, Any]
    blocks: list[Block] = field(default_factory=list)
    records: list[Any] = field(default_factory=list)
    logical_bytes: int = 0
    first_sequence: int | None = None
    last_sequence: int | None = None

    @property
    def encoded_bytes(self) -> int:
        return sum(block.payload_bytes for block in self.blocks)


def _decode_exact(data: bytes, what: str, offset: int) -> Any:
    stream = io.BytesIO(data)
    try:
        value = cbor2.CBORDecoder(stream).decode()
    except (cbor2.CBORDecodeError, ValueError, TypeError, OverflowError, RecursionError) as error:
        raise SegmentProblem(f"{what} at byte {offset} is not valid CBOR: {error}") from None
    if stream.tell() != len(data):
        raise SegmentProblem(f"{what} at byte {offset} has {len(data) - stream.tell()} bytes after its CBOR item")
    return value


class _Reader:
    def __init__(self, data: bytes) -> None:
        self.data = data
        self.position = 0

    def take(self, size: int, what: str) -> bytes:
        end = self.position + size
        if end > len(self.data):
            raise SegmentProblem(f"the file ends at byte {len(self.data)} inside {what} at byte {self.position} "
                                 f"({size} bytes expected); the segment is truncated")
        chunk = self.data[self.position:end]
        self.position = end
        return chunk

    def framed_cbor(self, what: str) -> Any:
        offset = self.position
        (length,) = U32.unpack(self.take(4, f"the length of the {what}"))
        return _decode_exact(self.take(length, f"the {what}"), f"the {what}", offset + 4)


def _expect_map(value: Any, keys: tuple[str, ...], what: str) -> dict[str, Any]:
    if not isinstance(value, dict) or tuple(value) != keys:
        found = list(value) if isinstance(value, dict) else type(value).__name__
        raise SegmentProblem(f"the {what} must be a map of {', '.join(keys)}; found {found}")
    return value


def _check_limits(limits: Any) -> None:
    """The recorder's limit rules; the first broken one is reported."""
    _expect_map(limits, LIMIT_NAMES, "recorder limits")
    if any(not isinstance(limits[name], int) or isinstance(limits[name], bool) for name in LIMIT_NAMES):
        raise SegmentProblem("recorder limits must be unsigned integers")
    block, records, segment, buffered = (limits[name] for name in LIMIT_NAMES)
    rules = (
        (block == 0, "recorder block byte limit must be non-zero"),
        (records == 0, "recorder segment record limit must be non-zero"),
        (segment == 0, "recorder segment byte limit must be non-zero"),
        (buffered == 0, "recorder channel buffer limit must be non-zero"),
        (segment < block, "recorder block limit cannot exceed the segment byte limit"),
        (buffered < block, "recorder block limit cannot exceed the channel buffer limit"),
        (buffered > segment, "recorder channel buffer limit cannot exceed the segment byte limit"),
    )
    for broken, message in rules:
        if broken:
            raise SegmentProblem(message)


def check_limits(limits: Any) -> str | None:
    """The first broken limit rule, or None."""
    try:
        _check_limits(limits)
    except SegmentProblem as problem:
        return str(problem)
    return None


def read_segment(data: bytes, channel: Channel, index: int, limits: dict[str, int] | None = None,
                 measure: bool = True) -> Segment:
    """Read and check one segment file's bytes.

    Checks the markers and every length, that the header names ``channel``,
    ``index`` and (when given) ``limits``, that every record is one CBOR item
    of the channel's variant, and that the end summary's counts, sequence
    bounds and byte totals equal what the blocks hold. With ``measure`` the
    logical sizes (canonical JSON lengths) are recomputed and compared too.
    """
    reader = _Reader(data)
    if reader.take(4, "the start marker") != START_MARKER:
        raise SegmentProblem("the file does not begin with the start marker LMS1")
    header = _expect_map(reader.framed_cbor("start header"), (
        "format_version", "schema", "channel", "segment_index", "record_encoding", "block_compression", "limits",
    ), "start header")
    expected = {"format_version": 1, "schema": SEGMENT_SCHEMA, "channel": channel.name, "segment_index": index,
                "record_encoding": "cbor", "block_compression": "none"}
    for key, value in expected.items():
        if header[key] != value:
            raise SegmentProblem(f"the start header's {key} is {header[key]!r}; expected {value!r}")
    _check_limits(header["limits"])
    if limits is not None and header["limits"] != limits:
        raise SegmentProblem(f"the start header's limits {header['limits']} differ from the manifest's {limits}")
    limits = header["limits"]

    segment = Segment(header=header, footer={})
    while True:
        offset = reader.position
        if offset == len(data):
            raise SegmentProblem(f"the file ends at byte {offset} without the end marker LMF1; "
                                 "the segment is truncated")
        marker = data[offset:offset + 4]
        if marker == END_MARKER:
            reader.position += 4
            break
        if marker != BLOCK_MARKER:
            raise SegmentProblem(f"expected a block (BLK1) or the end marker (LMF1) at byte {offset}, "
                                 f"found {marker.hex(' ')}")
        _, logical, payload_length = BLOCK_HEADER.unpack(reader.take(BLOCK_HEADER.size, "a block header"))
        payload = reader.take(payload_length, f"the payload of block {len(segment.blocks)}")
        block = Block(offset, logical, payload_length, 0)
        _read_block(segment, block, payload, offset + BLOCK_HEADER.size, channel, limits, measure)
        segment.blocks.append(block)

    footer = _expect_map(reader.framed_cbor("end summary"), ("header", "block_count", "encoded_bytes", "completed"),
                         "end summary")
    if reader.position != len(data):
        raise SegmentProblem(f"{len(data) - reader.position} bytes follow the end summary")
    segment.footer = footer
    _check_footer(segment, channel, index, limits, measure)
    return segment


def _read_block(segment: Segment, block: Block, payload: bytes, start: int, channel: Channel,
                limits: dict[str, int], measure: bool) -> None:
    number = len(segment.blocks)
    position, logical = 0, 0
    if block.logical_bytes > limits["max_block_logical_bytes"]:
        raise SegmentProblem(f"block {number} at byte {block.offset} declares {block.logical_bytes} logical bytes, "
                             f"above the block limit {limits['max_block_logical_bytes']}")
    while position < len(payload):
        if position + 4 > len(payload):
            raise SegmentProblem(f"block {number} at byte {block.offset} ends inside a record length")
        (length,) = U32.unpack_from(payload, position)
        if position + 4 + length > len(payload):
            raise SegmentProblem(f"record frame at byte {start + position} of block {number} declares {length} "
                                 f"bytes but the block payload has {len(payload) - position - 4} left")
        frame = payload[position + 4:position + 4 + length]
        record = _decode_exact(frame, "record", start + position + 4)
        if not isinstance(record, dict) or list(record) != [channel.variant]:
            found = list(record) if isinstance(record, dict) else type(record).__name__
            raise SegmentProblem(f"record at byte {start + position + 4} must be a {channel.variant} record; "
                                 f"found {found}")
        payload_value = record[channel.variant]
        if measure:
            try:
                logical += canonical_length(record)
            except (TypeError, ValueError) as error:
                raise SegmentProblem(f"record at byte {start + position + 4} has no JSON form: {error}") from None
        if channel.sequenced:
            sequence = payload_value.get("sequence") if isinstance(payload_value, dict) else None
            if not isinstance(sequence, int) or isinstance(sequence, bool):
                raise SegmentProblem(f"record at byte {start + position + 4} has no sequence number")
            if segment.first_sequence is None:
                segment.first_sequence = sequence
            segment.last_sequence = sequence
        segment.records.append(payload_value)
        block.record_count += 1
        position += 4 + length
    if block.record_count == 0:
        raise SegmentProblem(f"block {number} at byte {block.offset} holds no records")
    if measure and logical != block.logical_bytes:
        raise SegmentProblem(f"block {number} at byte {block.offset} declares {block.logical_bytes} logical bytes "
                             f"but its {block.record_count} records measure {logical}")
    segment.logical_bytes += block.logical_bytes


def _check_footer(segment: Segment, channel: Channel, index: int, limits: dict[str, int], measure: bool) -> None:
    footer = segment.footer
    summary = _expect_map(footer["header"], ("schema", "channel", "segment_index", "record_count", "first_sequence",
                                             "last_sequence", "logical_bytes"), "end summary's descriptor")
    actual = {
        "schema": SEGMENT_SCHEMA,
        "channel": channel.name,
        "segment_index": index,
        "record_count": len(segment.records),
        "first_sequence": segment.first_sequence,
        "last_sequence": segment.last_sequence,
        "logical_bytes": segment.logical_bytes,
    }
    for key, value in actual.items():
        if summary[key] != value:
            raise SegmentProblem(f"the end summary's {key} is {summary[key]!r} but the blocks hold {value!r}")
    totals = {"block_count": len(segment.blocks), "encoded_bytes": segment.encoded_bytes, "completed": True}
    for key, value in totals.items():
        if footer[key] != value:
            raise SegmentProblem(f"the end summary's {key} is {footer[key]!r} but the blocks hold {value!r}")
    if len(segment.records) > limits["max_segment_records"]:
        raise SegmentProblem(f"segment contains {len(segment.records)} records, exceeding hard limit "
                             f"{limits['max_segment_records']}")
    if segment.logical_bytes > limits["max_segment_logical_bytes"]:
        raise SegmentProblem(f"segment contains {segment.logical_bytes} logical bytes, exceeding hard limit "
                             f"{limits['max_segment_logical_bytes']}")


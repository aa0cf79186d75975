"""A reader of published run directories for the tests, written from the file format alone:
segment framing, a small CBOR decoder for the subset segments use, and a check that a directory
is complete and agrees with its own receipts."""

import json
import struct
from pathlib import Path

DOCUMENTS = ("manifest.json", "evidence-receipt.json", "recorder-receipt.json")
CHANNEL_DIRECTORIES = {
    "normalized_events": "normalized",
    "native_evidence": "native",
    "input_value_evidence": "input-values",
    "frames": "frames",
    "snapshots": "snapshots",
    "capability_outputs": "capabilities",
}


class FormatError(Exception):
    pass


def decode_cbor(data):
    """The one CBOR item that fills `data`. Byte strings and tags never occur in segments and are
    refused, as are indefinite lengths."""
    value, end = _item(data, 0)
    if end != len(data):
        raise FormatError(f"{len(data) - end} bytes after the CBOR item")
    return value


def _argument(data, at):
    if at >= len(data):
        raise FormatError("CBOR item cut short")
    initial = data[at]
    major, info = initial >> 5, initial & 0x1F
    if info < 24:
        return major, info, info, at + 1
    sizes = {24: 1, 25: 2, 26: 4, 27: 8}
    if info not in sizes:
        raise FormatError(f"unsupported CBOR head {initial:#04x}")
    size = sizes[info]
    if at + 1 + size > len(data):
        raise FormatError("CBOR head cut short")
    return major, info, int.from_bytes(data[at + 1:at + 1 + size], "big"), at + 1 + size


def _item(data, at):
    major, info, argument, at = _argument(data, at)
    if major == 0:
        return argument, at
    if major == 1:
        return -1 - argument, at
    if major == 3:
        end = at + argument
        if end > len(data):
            raise FormatError("text cut short")
        return data[at:end].decode("utf-8"), end
    if major == 4:
        items = []
        for _ in range(argument):
            item, at = _item(data, at)
            items.append(item)
        return items, at
    if major == 5:
        members = {}
        for _ in range(argument):
            key, at = _item(data, at)
            if not isinstance(key, str) or key in members:
                raise FormatError(f"map key {key!r} is not a new text")
            members[key], at = _item(data, at)
        return members, at
    if major == 7:
        simple = {20: False, 21: True, 22: None}
        if info in simple:
            return simple[info], at
        width = {25: "e", 26: "f", 27: "d"}.get(info)
        if width is None:
            raise FormatError(f"unsupported simple value {info}")
        return struct.unpack(">" + width, argument.to_bytes(struct.calcsize(width), "big"))[0], at
    raise FormatError(f"CBOR major type {major} does not occur in segments")


def read_segment(path):
    """(start header, blocks, end summary) of a segment file; each block is (logical size,
    payload length, records)."""
    data = Path(path).read_bytes()
    at = 0

    def take(n):
        nonlocal at
        if at + n > len(data):
            raise FormatError(f"{path} is cut short")
        chunk = data[at:at + n]
        at += n
        return chunk

    def framed(marker):
        if take(4) != marker:
            raise FormatError(f"{path}: expected {marker!r} at {at - 4}")
        return decode_cbor(take(int.from_bytes(take(4), "little")))

    header = framed(b"LMS1")
    blocks = []
    while data[at:at + 4] == b"BLK1":
        take(4)
        logical = int.from_bytes(take(8), "little")
        payload = take(int.from_bytes(take(8), "little"))
        records, offset = [], 0
        while offset < len(payload):
            length = int.from_bytes(payload[offset:offset + 4], "little")
            records.append(decode_cbor(payload[offset + 4:offset + 4 + length]))
            offset += 4 + length
        if offset != len(payload):
            raise FormatError(f"{path}: a record frame runs past its block")
        blocks.append((logical, len(payload), records))
    summary = framed(b"LMF1")
    if at != len(data):
        raise FormatError(f"{path}: bytes after the end summary")
    return header, blocks, summary


def read_json_document(path):
    text = Path(path).read_text(encoding="utf-8")
    if not text.endswith("}\n") or text.endswith("\n\n"):
        raise FormatError(f"{path} does not end with the closing brace and one line feed")
    return json.loads(text)


def channel_records(run, channel):
    """Every record of a channel in segment order, with its variant tag removed."""
    directory = Path(run) / CHANNEL_DIRECTORIES[channel]
    records = []
    for index in range(len(list(directory.glob("*.lmvseg"))) if directory.exists() else 0):
        _, blocks, _ = read_segment(directory / f"segment-{index:06d}.lmvseg")
        for _, _, block_records in blocks:
            for record in block_records:
                [(_, payload)] = record.items()
                records.append(payload)
    return records


def verify_run(run):
    """Checks a published run directory from its files alone and returns its three documents."""
    run = Path(run)
    manifest, evidence, recorder = (read_json_document(run / name) for name in DOCUMENTS)
    expected_entries = set(DOCUMENTS) | {CHANNEL_DIRECTORIES[c["channel"]] for c in recorder["channels"]}
    if {p.name for p in run.iterdir()} != expected_entries:
        raise FormatError(f"{run} holds {sorted(p.name for p in run.iterdir())}")
    if manifest["schema"]["id"] != "lumivar.reference_run" or evidence["run_id"] != manifest["run_id"]:
        raise FormatError("documents of different runs")
    if (recorder["status"], recorder["finalized"], recorder["failure"]) != ("complete", True, None):
        raise FormatError("recorder receipt is not complete")
    if recorder["evidence_status"] != evidence["status"]:
        raise FormatError("recorder and evidence receipts disagree")
    totals = dict.fromkeys(("segment_count", "record_count", "block_count", "logical_bytes", "encoded_bytes"), 0)
    for entry in recorder["channels"]:
        channel, stats = entry["channel"], entry["stats"]
        if channel not in manifest["requested_channels"]:
            raise FormatError(f"{channel} was not requested")
        directory = run / CHANNEL_DIRECTORIES[channel]
        names = sorted(p.name for p in directory.iterdir())
        if names != [f"segment-{i:06d}.lmvseg" for i in range(stats["segment_count"])]:
            raise FormatError(f"{directory} holds {names}")
        seen = dict.fromkeys(totals, 0)
        for index, name in enumerate(names):
            header, blocks, summary = read_segment(directory / name)
            described = summary["header"]
            records = [r for _, _, rs in blocks for r in rs]
            if header["channel"] != channel or header["segment_index"] != index or not summary["completed"]:
                raise FormatError(f"{name}: header or summary out of place")
            if header["limits"] != manifest["limits"] or len(records) > header["limits"]["max_segment_records"]:
                raise FormatError(f"{name}: limits")
            if (described["record_count"], summary["block_count"], summary["encoded_bytes"]) != (
                    len(records), len(blocks), sum(length for _, length, _ in blocks)):
                raise FormatError(f"{name}: summary does not match the blocks")
            if described["logical_bytes"] != sum(logical for logical, _, _ in blocks):
                raise FormatError(f"{name}: logical bytes do not match the blocks")
            for key, amount in (("segment_count", 1), ("record_count", len(records)),
                                ("block_count", len(blocks)), ("logical_bytes", described["logical_bytes"]),
                                ("encoded_bytes", summary["encoded_bytes"])):
                seen[key] += amount
        if seen != stats:
            raise FormatError(f"{channel}: segments add up to {seen}, the receipt says {stats}")
        for key in totals:
            totals[key] += stats[key]
    for key, value in totals.items():
        if recorder[key] != value:
            raise FormatError(f"recorder receipt {key} is {recorder[key]}, the channels add up to {value}")
    if recorder["file_count"] != totals["segment_count"] + 3:
        raise FormatError("file_count is not the segments plus three")
    return manifest, evidence, recorder

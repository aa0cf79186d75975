"""Writes run directories in the published format from a run's sink records,
so the reader's tests need no recorder. It follows the recorder's rules:
records measured by their canonical JSON, blocks flushed before they would
pass the block limit, segments rolled over by record count and logical size,
pretty JSON files with members in their documented order."""

import json
import struct
from pathlib import Path

import cbor2

from lumivar.canonical import canonical_length
from lumivar.segments import CHANNELS, SEGMENT_SCHEMA, segment_file_name

DEFAULT_LIMITS = {
    "max_block_logical_bytes": 1048576,
    "max_segment_records": 256,
    "max_segment_logical_bytes": 2097152,
    "max_buffered_bytes_per_channel": 1048576,
}
# Small enough that a short run spreads over several segments and blocks (a
# full frame measures about 33 KB).
SMALL_LIMITS = {
    "max_block_logical_bytes": 65536,
    "max_segment_records": 16,
    "max_segment_logical_bytes": 262144,
    "max_buffered_bytes_per_channel": 131072,
}
STATS = ("segment_count", "record_count", "block_count", "logical_bytes", "encoded_bytes")


def _framed(marker, value):
    encoded = cbor2.dumps(value)
    return marker + struct.pack("<I", len(encoded)) + encoded


def _write_json(path, value):
    path.write_text(json.dumps(value, indent=2, ensure_ascii=False) + "\n", encoding="utf-8")


class _SegmentWriter:
    def __init__(self, folder, channel, limits):
        self.folder, self.channel, self.limits = folder, channel, limits
        self.index = 0
        self.stats = dict.fromkeys(STATS, 0)
        self.open = None

    def _start(self):
        header = {"format_version": 1, "schema": SEGMENT_SCHEMA, "channel": self.channel.name,
                  "segment_index": self.index, "record_encoding": "cbor", "block_compression": "none",
                  "limits": self.limits}
        self.open = {"data": bytearray(_framed(b"LMS1", header)), "block": bytearray(), "block_logical": 0,
                     "records": 0, "logical": 0, "blocks": 0, "encoded": 0, "first": None, "last": None}

    def _flush_block(self):
        segment = self.open
        if segment["block"]:
            segment["data"] += b"BLK1" + struct.pack("<QQ", segment["block_logical"], len(segment["block"]))
            segment["data"] += segment["block"]
            segment["encoded"] += len(segment["block"])
            segment["blocks"] += 1
            segment["block"], segment["block_logical"] = bytearray(), 0

    def finish(self):
        if self.open is None:
            return
        segment = self.open
        self._flush_block()
        descriptor = {"schema": SEGMENT_SCHEMA, "channel": self.channel.name, "segment_index": self.index,
                      "record_count": segment["records"], "first_sequence": segment["first"],
                      "last_sequence": segment["last"], "logical_bytes": segment["logical"]}
        footer = {"header": descriptor, "block_count": segment["blocks"], "encoded_bytes": segment["encoded"],
                  "completed": True}
        segment["data"] += _framed(b"LMF1", footer)
        self.folder.mkdir(exist_ok=True)
        (self.folder / segment_file_name(self.index)).write_bytes(segment["data"])
        for key, value in zip(STATS, (1, segment["records"], segment["blocks"], segment["logical"],
                                      segment["encoded"])):
            self.stats[key] += value
        self.index += 1
        self.open = None

    def write(self, payload):
        record = {self.channel.variant: payload}
        size = canonical_length(record)
        assert size <= self.limits["max_block_logical_bytes"]
        if self.open is not None and (self.open["records"] == self.limits["max_segment_records"]
                                      or self.open["logical"] + size > self.limits["max_segment_logical_bytes"]):
            self.finish()
        if self.open is None:
            self._start()
        segment = self.open
        if segment["block"] and segment["block_logical"] + size > self.limits["max_block_logical_bytes"]:
            self._flush_block()
        encoded = cbor2.dumps(record)
        segment["block"] += struct.pack("<I", len(encoded)) + encoded
        segment["block_logical"] += size
        segment["logical"] += size
        segment["records"] += 1
        if self.channel.sequenced:
            if segment["first"] is None:
                segment["first"] = payload["sequence"]
            segment["last"] = payload["sequence"]


def write_run_directory(path, records, outputs, evidence_receipt, limits=SMALL_LIMITS):
    """Writes the directory of a run from its sink records ({"kind", "record"}
    in emission order, starting with run_started), its capability outputs and
    its evidence receipt. Returns the path."""
    path = Path(path)
    path.mkdir()
    started = records[0]["record"]
    assert records[0]["kind"] == "run_started"
    request = started["observation"]
    writers = {channel.name: _SegmentWriter(path / channel.folder, channel, limits) for channel in CHANNELS}
    by_kind = {channel.emission_kind: writers[channel.name] for channel in CHANNELS if channel.emission_kind}
    for record in records:
        if record["kind"] in by_kind:
            by_kind[record["kind"]].write(record["record"])
    for output in outputs:
        writers["capability_outputs"].write({"capability_id": output["schema"]["id"],
                                             "output_schema": output["schema"], "payload": output["value"]})
    for writer in writers.values():
        writer.finish()

    from lumivar.receipts import requested_channels

    manifest = {
        "schema": {"id": "lumivar.reference_run", "version": {"major": 1, "minor": 1, "patch": 0}},
        "run_id": started["run_id"],
        "machine_id": started["machine_id"],
        "machine_version": "chip8-python-bundle",
        "request": request,
        "prepared_observation_id": started["prepared_observation_id"],
        "prepared_run_identity": started["prepared_run_identity"],
        "requested_channels": requested_channels(request),
        "limits": limits,
    }
    channels = [{"channel": name, "stats": writer.stats} for name, writer in writers.items()
                if writer.stats["segment_count"]]
    totals = {key: sum(entry["stats"][key] for entry in channels) for key in STATS}
    recorder_receipt = {
        "schema": {"id": "lumivar.recorder_receipt", "version": {"major": 1, "minor": 1, "patch": 0}},
        "status": "complete",
        "finalized": True,
        "evidence_receipt_published": True,
        "evidence_status": evidence_receipt["status"],
        "channels": channels,
        **totals,
        "file_count": totals["segment_count"] + 3,
        "failure": None,
    }
    _write_json(path / "manifest.json", manifest)
    _write_json(path / "evidence-receipt.json", evidence_receipt)
    _write_json(path / "recorder-receipt.json", recorder_receipt)
    return path

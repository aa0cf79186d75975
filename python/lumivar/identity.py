"""The prepared run identity's canonical bytes, rebuilt from its parts.

A prepared run identity carries the deterministic CBOR encoding of one
structured value built from its six parts; rebuilding that value from the
parts and comparing the bytes shows whether any part of a stored identity was
changed. Structured values are written in their JSON form ({"Unsigned": 7},
{"Map": {...}}, "Null", ...).
"""

from __future__ import annotations

import struct
from typing import Any

__all__ = ["identity_bytes", "structured_bytes"]


class _Structured:
    """A structured value in its JSON form, embedded in a plain tree."""

    __slots__ = ("form",)

    def __init__(self, form: Any) -> None:
        self.form = form


def _head(major: int, argument: int) -> bytes:
    if argument < 24:
        return bytes([major << 5 | argument])
    for extra, size in ((24, 1), (25, 2), (26, 4), (27, 8)):
        if argument < 1 << (8 * size):
            return bytes([major << 5 | extra]) + argument.to_bytes(size, "big")
    raise ValueError(f"integer {argument} does not fit 64 bits")


def _text(value: str) -> bytes:
    data = value.encode()
    return _head(3, len(data)) + data


def _map(entries: dict[str, bytes]) -> bytes:
    # Keys ordered by their encoded length, then bytewise.
    keys = sorted((_text(key) for key in entries), key=lambda key: (len(key), key))
    by_encoding = {_text(key): value for key, value in entries.items()}
    return _head(5, len(entries)) + b"".join(key + by_encoding[key] for key in keys)


def structured_bytes(form: Any) -> bytes:
    """The canonical structured bytes of a structured value in its JSON form."""
    if form == "Null":
        return b"\xf6"
    [(variant, value)] = form.items()
    if variant == "Bool":
        return b"\xf5" if value else b"\xf4"
    if variant in ("Unsigned", "Signed"):
        return _head(0, value) if value >= 0 else _head(1, -1 - value)
    if variant == "Float":
        return b"\xfb" + struct.pack(">d", value + 0.0)
    if variant == "Text":
        return _text(value)
    if variant == "Bytes":
        return _head(2, len(value)) + bytes(value)
    if variant == "Array":
        return _head(4, len(value)) + b"".join(structured_bytes(item) for item in value)
    if variant == "Map":
        return _map({key: structured_bytes(item) for key, item in value.items()})
    raise ValueError(f"unknown structured value variant {variant!r}")


def _plain(value: Any) -> bytes:
    """A plain tree as a structured value: dict is Map, str Text, int
    Unsigned, list Array, bytes Bytes, None Null."""
    if isinstance(value, _Structured):
        return structured_bytes(value.form)
    if value is None:
        return b"\xf6"
    if isinstance(value, str):
        return _text(value)
    if isinstance(value, bytes):
        return _head(2, len(value)) + value
    if isinstance(value, int):
        return _head(0, value)
    if isinstance(value, list):
        return _head(4, len(value)) + b"".join(_plain(item) for item in value)
    return _map({key: _plain(item) for key, item in value.items()})


def _schema(schema: dict[str, Any]) -> dict[str, Any]:
    version = schema["version"]
    return {"id": schema["id"], "version": {"major": version["major"], "minor": version["minor"],
                                            "patch": version["patch"]}}


def _coordinate(coordinate: dict[str, Any]) -> dict[str, Any]:
    kind, value = coordinate["kind"], coordinate["value"]
    if kind == "bundle_defined":
        return {"kind": kind, "schema": _schema(value["schema"]), "value": _Structured(value["value"])}
    return {"kind": kind, "value": value[kind]}


def identity_bytes(identity: dict[str, Any]) -> bytes:
    """The canonical bytes a prepared run identity (its JSON form) must carry."""
    artifact = identity["artifact_identity"]
    encoding = artifact["encoding"]
    machine = identity["machine_identity"]
    configuration = identity["configuration"]
    schedule = identity["resolved_input_schedule"]
    live_inputs = identity["prepared_input_interface"]["live_inputs"]
    controls = identity["execution_controls"]
    fields = [
        ("artifact_identity", {
            "schema": _schema(artifact["schema"]),
            "encoding": {"kind": "raw_bytes"} if encoding == "raw_bytes"
            else {"kind": "extension", "value": encoding["extension"]},
            "canonical_value": bytes(artifact["canonical_value"]),
        }),
        ("machine_identity", {
            "machine_id": machine["machine_id"], "bundle_version": machine["bundle_version"],
            "machine_version": machine["machine_version"], "emulator_version": machine["emulator_version"],
            "contract_schema": _schema(machine["contract_schema"]),
        }),
        ("configuration", {"schema": _schema(configuration["schema"]),
                           "value": _Structured(configuration["value"])}),
        ("resolved_input_schedule", {"schema": _schema(schedule["schema"]), "entries": [
            {"ordinal": entry["ordinal"], "coordinate": _coordinate(entry["coordinate"]),
             "input_id": entry["input_id"],
             "payload": {"schema": _schema(entry["payload"]["schema"]),
                         "value": _Structured(entry["payload"]["value"])}}
            for entry in schedule["entries"]]}),
        ("prepared_input_interface", {"live_inputs": [
            {"input_id": entry["input_id"], "payload_schema": _schema(entry["payload_schema"]),
             "coordinate_policy": {"schema": _schema(entry["coordinate_policy"]["schema"]),
                                   "boundary": entry["coordinate_policy"]["boundary"]}}
            for _, entry in sorted(live_inputs.items(), key=lambda item: item[0].encode())]}),
        ("execution_controls", {
            "frame_limit": controls["frame_limit"], "step_limit": controls["step_limit"],
            "bundle_limits": [{"limit_id": limit["limit_id"],
                               "value": {"schema": _schema(limit["value"]["schema"]),
                                         "value": _Structured(limit["value"]["value"])}}
                              for limit in controls["bundle_limits"]],
        }),
    ]
    value = {
        "schema": {"id": "lumivar.prepared_run_identity", "version": {"major": 1, "minor": 0, "patch": 0}},
        "fields": [{"name": name, "value": part} for name, part in fields],
    }
    return _plain(value)

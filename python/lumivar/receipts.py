"""Checks of a run directory's documents and records.

Each check returns the first problem as a message, or None. The messages of
the recorder's own checks are kept word for word, so a reader and the
recorder describe the same fault the same way.
"""

from __future__ import annotations

import functools
import hashlib
import struct
from collections.abc import Callable
from typing import Any

from .identity import identity_bytes
from .segments import CHANNELS, Channel, check_limits

__all__ = ["evidence_receipt_problem", "final_state_digest", "manifest_problem", "observation_problem",
           "publishable", "record_problem", "recorder_receipt_problem", "requested_channels"]

MANIFEST_MEMBERS = ("schema", "run_id", "machine_id", "machine_version", "request", "prepared_observation_id",
                    "prepared_run_identity", "requested_channels", "limits")
STATS = ("segment_count", "record_count", "block_count", "logical_bytes", "encoded_bytes")
CHANNEL_ORDER = [channel.name for channel in CHANNELS]


def _version_text(version: dict[str, int]) -> str:
    return f"{version['major']}.{version['minor']}.{version['patch']}"


def _schema(identifier: str, major: int, minor: int, patch: int = 0) -> dict[str, Any]:
    return {"id": identifier, "version": {"major": major, "minor": minor, "patch": patch}}


def _malformed_as_problem(check: Callable[..., str | None]) -> Callable[..., str | None]:
    """A document missing a member or holding one of the wrong type is a
    problem to report, not a crash of the reader."""

    @functools.wraps(check)
    def guarded(*args: Any) -> str | None:
        try:
            return check(*args)
        except KeyError as error:
            return f"is malformed: missing member {error}"
        except (TypeError, AttributeError, ValueError, IndexError) as error:
            return f"is malformed: {error}"

    return guarded


@_malformed_as_problem
def observation_problem(request: dict[str, Any]) -> str | None:
    """The observation request's consistency rules, first broken one."""
    version = request["schema_version"]
    if version != {"major": 2, "minor": 1, "patch": 0}:
        return f"unsupported emission request schema {_version_text(version)}; expected 2.1.0"
    events = request["normalized_events"]
    native = request["native_evidence"]
    if events["state_diffs"] and events["access_detail"] == "none":
        return "state diffs require normalized access detail"
    if (native["all"] or native["kinds"]) and not native["enabled"]:
        return "native evidence selection requires the native channel"
    if native["all"] and native["kinds"]:
        return "native evidence cannot select all kinds and named kinds"
    if request["guarantee"] == "complete_normalized":
        if events["events"] != "all":
            return "complete_normalized requires all normalized event kinds"
        if events["access_detail"] == "none" or not events["state_diffs"]:
            return "complete_normalized requires access detail and state diffs"
    if request["guarantee"] == "oracle_ready":
        if not native["enabled"]:
            return "oracle_ready requires native evidence selection"
        if request["snapshots"]["capture"] == "none":
            return "oracle_ready requires snapshot capture"
    return None


def requested_channels(request: dict[str, Any]) -> list[str]:
    """The recorder channels an observation request asks for, in canonical order."""
    wanted = {
        "normalized_events": request["normalized_events"]["events"] != "none",
        "native_evidence": request["native_evidence"]["enabled"],
        "input_value_evidence": request["input_value_evidence"]["enabled"],
        "frames": request["frames"]["capture"] != "none",
        "snapshots": request["snapshots"]["capture"] != "none",
        "capability_outputs": bool(request["capabilities"]),
    }
    return [name for name in CHANNEL_ORDER if wanted[name]]


@_malformed_as_problem
def manifest_problem(manifest: dict[str, Any]) -> str | None:
    if tuple(manifest) != MANIFEST_MEMBERS:
        return f"must have the members {', '.join(MANIFEST_MEMBERS)}; found {', '.join(manifest)}"
    schema = manifest["schema"]
    if schema != _schema("lumivar.reference_run", 1, 1):
        return f"unsupported reference-run schema {schema['id']} {_version_text(schema['version'])}"
    problem = observation_problem(manifest["request"])
    if problem:
        return f"invalid observation request: {problem}"
    identity = manifest["prepared_run_identity"]
    if identity is not None:
        if identity_bytes(identity) != bytes(identity["canonical_bytes"]):
            return "prepared-run identity canonical bytes do not match envelope"
        if identity["machine_identity"]["machine_id"] != manifest["machine_id"]:
            return "prepared run identity machine ID does not match the manifest"
    problem = check_limits(manifest["limits"])
    if problem:
        return problem
    expected = requested_channels(manifest["request"])
    if manifest["requested_channels"] != expected:
        return (f"requested_channels {manifest['requested_channels']} do not match the observation request, "
                f"which asks for {expected}")
    return None


@_malformed_as_problem
def evidence_receipt_problem(receipt: dict[str, Any], manifest: dict[str, Any]) -> str | None:
    if receipt["schema_version"] != {"major": 2, "minor": 1, "patch": 0}:
        return f"unsupported evidence-receipt schema version {_version_text(receipt['schema_version'])}"
    for member, name in (("run_id", "run ID"), ("machine_id", "machine ID"), ("machine_version", "machine version")):
        if receipt[member] != manifest[member]:
            return f"evidence receipt {name} does not match the manifest"
    if receipt["status"] not in ("complete", "incomplete", "failed"):
        return f"unknown evidence status {receipt['status']!r}"
    return None


@_malformed_as_problem
def recorder_receipt_problem(receipt: dict[str, Any]) -> str | None:
    """The recorder receipt's validation rules, first broken one."""
    schema = receipt["schema"]
    if schema != _schema("lumivar.recorder_receipt", 1, 1):
        return f"unsupported recorder-receipt schema {schema['id']} {_version_text(schema['version'])}"
    if receipt["finalized"] and not receipt["evidence_receipt_published"]:
        return "finalized recorder receipt must publish an evidence receipt"
    if receipt["status"] == "complete" and receipt["failure"] is not None:
        return "complete recorder receipt cannot contain a recorder failure"
    if receipt["status"] == "failed" and receipt["failure"] is None:
        return "failed recorder receipt must contain a recorder failure"
    sums = dict.fromkeys(STATS, 0)
    previous = -1
    for entry in receipt["channels"]:
        position = CHANNEL_ORDER.index(entry["channel"])
        if position <= previous:
            return "recorder channel statistics must be unique and canonically ordered"
        previous = position
        if any(entry["stats"][key] == 0 for key in STATS):
            return "recorded channel statistics must contain non-zero totals"
        for key in STATS:
            sums[key] += entry["stats"][key]
    if any(sums[key] != receipt[key] for key in STATS[:4]):
        return "recorder channel totals do not match receipt totals"
    if receipt["encoded_bytes"] is not None and receipt["encoded_bytes"] != sums["encoded_bytes"]:
        return "recorder channel encoded-byte totals do not match receipt"
    if receipt["status"] == "complete":
        if receipt["encoded_bytes"] is None or receipt["file_count"] != sums["segment_count"] + 3:
            return "complete recorder receipt has inconsistent file totals"
    return None


def publishable(receipt: dict[str, Any]) -> bool:
    return (receipt.get("finalized") is True and receipt.get("status") == "complete"
            and receipt.get("evidence_receipt_published") is True and recorder_receipt_problem(receipt) is None)


# --- records ------------------------------------------------------------------------


def final_state_digest(state_schema: dict[str, Any], state: bytes) -> bytes:
    """The domain-separated digest a snapshot envelope carries for its state bytes."""
    hasher = hashlib.sha256()

    def part(data: bytes) -> None:
        hasher.update(struct.pack(">Q", len(data)))
        hasher.update(data)

    part(b"lumivar.sha256.domain.v1")
    part(b"lumivar.final_state.v1")
    part(state_schema["id"].encode())
    version = state_schema["version"]
    hasher.update(struct.pack(">HHH", version["major"], version["minor"], version["patch"]))
    part(state)
    return hasher.digest()


def _digest_text(digest: bytes) -> str:
    return "sha256:" + digest.hex()


@_malformed_as_problem
def record_problem(channel: Channel, record: Any, manifest: dict[str, Any]) -> str | None:
    """What is wrong with one record of a channel, judged by the envelope rules
    and against the manifest."""
    if not isinstance(record, dict):
        return f"must be a map, not {type(record).__name__}"
    if "run_id" in record and record["run_id"] != manifest["run_id"]:
        return f"carries run ID {record['run_id']!r} but the manifest names {manifest['run_id']!r}"
    if channel.name == "native_evidence":
        schema = record["schema"]
        if schema != _schema("lumivar.native_evidence", 1, 0):
            return f"unsupported native-evidence envelope schema {schema['id']} {_version_text(schema['version'])}"
        if not record["native_event"]["kind"].strip():
            return "native-evidence event kind cannot be empty"
    elif channel.name == "frames":
        schema = record["schema"]
        if schema != _schema("lumivar.frame_artifact", 1, 0):
            return f"unsupported frame-artifact envelope schema {schema['id']} {_version_text(schema['version'])}"
        if not record["representation_schema"]["id"].strip():
            return "frame representation schema cannot be empty"
        [evidence] = record["evidence"].values()
        if not evidence["bytes"]:
            return "frame artifact evidence cannot be empty"
    elif channel.name == "snapshots":
        schema = record["schema"]
        if schema != _schema("lumivar.snapshot", 1, 0):
            return f"unsupported snapshot envelope schema {schema['id']} version {_version_text(schema['version'])}"
        state = bytes(record["bytes"])
        if record["byte_len"] != len(state):
            return f"snapshot declares {record['byte_len']} bytes but contains {len(state)}"
        computed = final_state_digest(record["state_schema"], state)
        if bytes(record["digest"]) != computed:
            return (f"snapshot digest mismatch: expected {_digest_text(bytes(record['digest']))}, "
                    f"computed {_digest_text(computed)}")
    elif channel.name == "capability_outputs":
        if record["output_schema"]["id"] != record["capability_id"]:
            return (f"capability output schema {record['output_schema']['id']} does not match canonical "
                    f"capability ID {record['capability_id']}")
    return None

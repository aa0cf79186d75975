"""JSON texts of the four documents prepare_run takes, built the way the benchmarks need them.

The benchmarks run from a checkout without the test suite on their path, so they
carry their own builders instead of borrowing the tests' ones.
"""

import json


def version(major, minor=0, patch=0):
    return {"major": major, "minor": minor, "patch": patch}


def configuration(quirks="chip8", cycles_per_frame=12, machine_seed=0):
    return {
        "schema": {"id": "chip8.machine_configuration", "version": version(2)},
        "value": {"Map": {
            "quirks": {"Text": quirks},
            "cycles_per_frame": {"Unsigned": cycles_per_frame},
            "machine_seed": {"Unsigned": machine_seed},
        }},
    }


def key_entry(ordinal, frame, key, pressed=True):
    return {
        "ordinal": ordinal,
        "coordinate": {"kind": "frame", "value": {"frame": frame}},
        "input_id": f"chip8.key.{key:x}",
        "payload": {"schema": {"id": "chip8.input.key", "version": version(1)}, "value": {"Bool": pressed}},
    }


def schedule(*entries):
    return {"schema": {"id": "lumivar.input_schedule", "version": version(1)}, "entries": list(entries)}


def controls(frame_limit=None, step_limit=None):
    return {"frame_limit": frame_limit, "step_limit": step_limit, "bundle_limits": []}


def observation(events="none", access_detail="none", state_diffs=False, capabilities=(), native=False,
                native_all=False, native_kinds=(), frames="none", input_values=False, budgets=None, guarantee="summary"):
    return {
        "schema_version": version(2, 1),
        "guarantee": guarantee,
        "normalized_events": {"events": events, "access_detail": access_detail, "state_diffs": state_diffs},
        "capabilities": [{"id": c, "required": True, "parameters": None} for c in capabilities],
        "native_evidence": {"enabled": native, "all": native_all, "kinds": list(native_kinds)},
        "frames": {"capture": frames},
        "snapshots": {"capture": "none"},
        "input_value_evidence": {"enabled": input_values},
        "budgets": budgets or {},
        "overflow": "fail",
    }


def text(document):
    return "null" if document is None else json.dumps(document)

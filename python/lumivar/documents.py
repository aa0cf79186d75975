"""Builders of the four JSON documents that ``lumivar_chip8.prepare_run`` reads.

Each builder is a small immutable value with a ``document()`` method returning
the JSON tree and a ``to_json()`` method returning the text to hand to
``prepare_run``. They check what can be checked without the module (preset
names, key numbers, integer ranges) and raise ``ValueError`` with the valid
choices; everything else is judged by ``prepare_run`` itself.
"""

from __future__ import annotations

import json
from collections.abc import Iterable, Mapping
from dataclasses import dataclass, field, replace
from typing import Any

__all__ = [
    "CAPABILITIES",
    "EVENT_KINDS",
    "OBSERVATION_PRESETS",
    "PRESETS",
    "CapabilityRequest",
    "Configuration",
    "Controls",
    "KeyChange",
    "KeySchedule",
    "Observation",
    "key_input_id",
    "parse_key",
]

PRESETS = ("chip8", "chip48", "vip", "schip", "xochip")
"""Quirk presets of the machine, in the order the machine contract lists them."""

U32_MAX = 2**32 - 1
U64_MAX = 2**64 - 1
I64_MAX = 2**63 - 1

# The fixed normalized event kinds in their canonical order; a kinds list is
# written back by the module in this order.
EVENT_KINDS = (
    "run_started", "step_started", "instruction_decoded", "register_read", "register_write",
    "memory_read", "memory_write", "stack_changed", "branch_taken", "call", "return",
    "interrupt", "trap", "display_write", "input_applied", "input_sampled", "sound_emitted",
    "timer_changed", "frame_completed", "snapshot_captured", "run_halted", "run_crashed",
)
EVENT_LEVELS = ("none", "lifecycle", "effects", "instructions", "all")
_LEVEL_KINDS = {
    "none": frozenset(),
    "lifecycle": frozenset({"run_started", "run_halted", "run_crashed"}),
    "effects": frozenset(EVENT_KINDS) - {"step_started", "instruction_decoded", "register_read", "memory_read"},
    "instructions": frozenset(EVENT_KINDS) - {"register_read", "memory_read"},
    "all": frozenset(EVENT_KINDS),
}
ACCESS_DETAILS = ("none", "after_only", "before_and_after")
FRAME_CAPTURES = ("none", "hashes", "full")
GUARANTEES = ("summary", "complete_normalized", "oracle_ready")
OVERFLOW_POLICIES = ("fail", "allow_incomplete")
BUDGETS = (
    "max_normalized_events", "max_normalized_bytes", "max_capability_bytes", "max_native_events",
    "max_native_bytes", "max_frame_bytes", "max_snapshot_bytes", "max_input_value_events",
    "max_input_value_bytes", "max_total_logical_bytes",
)


@dataclass(frozen=True)
class _Needs:
    """What a capability needs switched on in the observation to be available."""

    native_kind: str | None = None
    events: frozenset[str] = frozenset()
    frames: str = "none"
    input_values: bool = False


CAPABILITIES: dict[str, _Needs] = {
    "chip8.framebuffer": _Needs(native_kind="chip8.framebuffer"),
    "chip8.execution_summary": _Needs(native_kind="chip8.execution_summary"),
    "chip8.coverage": _Needs(native_kind="chip8.coverage"),
    "lumivar.control_flow.motifs": _Needs(
        events=frozenset({"instruction_decoded", "branch_taken", "call", "return", "interrupt", "trap"})),
    "chip8.visual_trajectory_motifs": _Needs(
        events=frozenset({"frame_completed", "display_write", "input_sampled"}), frames="hashes"),
    "chip8.input_summary": _Needs(input_values=True),
}
"""The capabilities the CHIP-8 bundle offers, in its catalog order."""


def _version(major: int, minor: int = 0, patch: int = 0) -> dict[str, int]:
    return {"major": major, "minor": minor, "patch": patch}


def _check_int(name: str, value: Any, low: int, high: int) -> int:
    if isinstance(value, bool) or not isinstance(value, int):
        raise TypeError(f"{name} must be an int, not {type(value).__name__}")
    if not low <= value <= high:
        raise ValueError(f"{name} must be from {low} to {high}, not {value}")
    return value


def _check_choice(name: str, value: Any, choices: Iterable[str]) -> str:
    choices = tuple(choices)
    if value not in choices:
        raise ValueError(f"unknown {name} {value!r}; expected one of {', '.join(choices)}")
    return value


class _Document:
    def document(self) -> dict[str, Any]:
        raise NotImplementedError

    def to_json(self) -> str:
        """The document as JSON text for ``prepare_run``."""
        return json.dumps(self.document(), ensure_ascii=False)


# --- configuration ------------------------------------------------------------------


@dataclass(frozen=True)
class Configuration(_Document):
    """The machine configuration: quirk preset, instructions per frame and seed."""

    preset: str = "chip8"
    cycles_per_frame: int = 12
    machine_seed: int = 0

    def __post_init__(self) -> None:
        _check_choice("quirks preset", self.preset, PRESETS)
        _check_int("cycles_per_frame", self.cycles_per_frame, 1, U32_MAX)
        _check_int("machine_seed", self.machine_seed, 0, I64_MAX)

    def document(self) -> dict[str, Any]:
        return {
            "schema": {"id": "chip8.machine_configuration", "version": _version(2)},
            "value": {"Map": {
                "cycles_per_frame": {"Unsigned": self.cycles_per_frame},
                "machine_seed": {"Unsigned": self.machine_seed},
                "quirks": {"Text": self.preset},
            }},
        }


# --- key schedule ---------------------------------------------------------------------


def parse_key(key: int | str) -> int:
    """A keypad key from 0 to 15, given as an int, a hexadecimal digit or an input ID."""
    if isinstance(key, str):
        text = key.removeprefix("chip8.key.")
        if len(text) == 1 and text in "0123456789abcdefABCDEF":
            return int(text, 16)
        raise ValueError(f"unknown key {key!r}; expected 0-9 or a-f (or chip8.key.0 to chip8.key.f)")
    return _check_int("key", key, 0, 15)


def key_input_id(key: int | str) -> str:
    """The input ID of a key: chip8.key.0 to chip8.key.f."""
    return f"chip8.key.{parse_key(key):x}"


@dataclass(frozen=True)
class KeyChange:
    """One schedule entry: at the start of ``frame`` the key goes down or up."""

    ordinal: int
    frame: int
    key: int
    pressed: bool

    def document(self) -> dict[str, Any]:
        return {
            "ordinal": self.ordinal,
            "coordinate": {"kind": "frame", "value": {"frame": self.frame}},
            "input_id": key_input_id(self.key),
            "payload": {"schema": {"id": "chip8.input.key", "version": _version(1)},
                        "value": {"Bool": self.pressed}},
        }


class KeySchedule(_Document):
    """Key presses and releases at frame starts, numbered in the order they were added.

    Changes for the same frame take effect in that order, so a later change of
    the same key wins.
    """

    def __init__(self, changes: Iterable[KeyChange] = ()) -> None:
        self._changes: list[KeyChange] = list(changes)

    def _add(self, key: int | str, frame: int, pressed: bool) -> KeySchedule:
        ordinal = self._changes[-1].ordinal + 1 if self._changes else 0
        self._changes.append(KeyChange(ordinal, _check_int("frame", frame, 0, U64_MAX), parse_key(key), pressed))
        return self

    def press(self, key: int | str, frame: int) -> KeySchedule:
        """Key goes down at the start of ``frame``."""
        return self._add(key, frame, True)

    def release(self, key: int | str, frame: int) -> KeySchedule:
        """Key goes up at the start of ``frame``."""
        return self._add(key, frame, False)

    def tap(self, key: int | str, frame: int, hold: int = 1) -> KeySchedule:
        """Key goes down at ``frame`` and up ``hold`` frames later."""
        _check_int("hold", hold, 1, U64_MAX)
        return self.press(key, frame).release(key, frame + hold)

    @classmethod
    def parse(cls, taps: Iterable[str] = (), presses: Iterable[str] = (),
              releases: Iterable[str] = ()) -> KeySchedule:
        """A schedule from command-line texts: taps "KEY@FRAME" or "KEY@FRAME:HOLD",
        presses and releases "KEY@FRAME"."""
        schedule = cls()
        for text in taps:
            key, frame, hold = _split_key_text(text, allow_hold=True)
            schedule.tap(key, frame, hold)
        for texts, pressed in ((presses, True), (releases, False)):
            for text in texts:
                key, frame, _ = _split_key_text(text, allow_hold=False)
                schedule._add(key, frame, pressed)
        return schedule

    @property
    def changes(self) -> tuple[KeyChange, ...]:
        return tuple(self._changes)

    @property
    def last_frame(self) -> int | None:
        """The latest frame any change targets, or None for an empty schedule."""
        return max((change.frame for change in self._changes), default=None)

    def __len__(self) -> int:
        return len(self._changes)

    def __eq__(self, other: object) -> bool:
        return isinstance(other, KeySchedule) and self._changes == other._changes

    def __repr__(self) -> str:
        return f"KeySchedule({self._changes!r})"

    def document(self) -> dict[str, Any]:
        return {
            "schema": {"id": "lumivar.input_schedule", "version": _version(1)},
            "entries": [change.document() for change in self._changes],
        }


def _split_key_text(text: str, allow_hold: bool) -> tuple[int, int, int]:
    form = "KEY@FRAME[:HOLD]" if allow_hold else "KEY@FRAME"
    key_text, at, rest = text.partition("@")
    frame_text, colon, hold_text = rest.partition(":")
    try:
        if not at or (colon and not allow_hold):
            raise ValueError
        frame = int(frame_text)
        hold = int(hold_text) if colon else 1
        if frame < 0 or hold < 1:
            raise ValueError
    except ValueError:
        raise ValueError(f"cannot read key change {text!r}; expected {form}, for example 5@30") from None
    return parse_key(key_text), frame, hold


# --- execution controls -----------------------------------------------------------------


@dataclass(frozen=True)
class Controls(_Document):
    """Execution limits. A run needs a frame limit; the step limit is optional."""

    frame_limit: int | None = None
    step_limit: int | None = None

    def __post_init__(self) -> None:
        for name in ("frame_limit", "step_limit"):
            value = getattr(self, name)
            if value is not None:
                _check_int(name, value, 0, U64_MAX)

    def document(self) -> dict[str, Any]:
        return {"frame_limit": self.frame_limit, "step_limit": self.step_limit, "bundle_limits": []}


# --- observation ---------------------------------------------------------------------


@dataclass(frozen=True)
class CapabilityRequest:
    """A derived result wanted from the run; a required one that cannot be
    delivered makes ``prepare_run`` fail."""

    id: str
    required: bool = True
    parameters: Any = None

    def document(self) -> dict[str, Any]:
        return {"id": self.id, "required": self.required, "parameters": self.parameters}


OBSERVATION_PRESETS = {
    "none": "nothing but the run's start, finish and receipt",
    "summary": "framebuffer, execution summary, coverage and input summary",
    "frames": "the summary plus every frame in full and the visual motifs",
    "trace": "every normalized event with before and after values, native evidence, "
             "frame hashes, input values and all six capabilities",
}
"""Named observations for ``Observation.preset`` and the command line."""


@dataclass(frozen=True)
class Observation(_Document):
    """What evidence a run produces.

    Requesting a capability switches on what it needs: native evidence of its
    kind, the normalized event kinds it counts, frame hashes or input-value
    evidence. ``document()`` writes the request with those prerequisites added.
    """

    events: str | tuple[str, ...] = "none"
    access_detail: str = "none"
    state_diffs: bool = False
    capabilities: tuple[CapabilityRequest, ...] = ()
    native: bool = False
    native_all: bool = False
    native_kinds: tuple[str, ...] = ()
    frames: str = "none"
    snapshots: str | dict[str, int] = "none"
    input_values: bool = False
    budgets: Mapping[str, int] = field(default_factory=dict)
    overflow: str = "fail"
    guarantee: str = "summary"

    def __post_init__(self) -> None:
        if isinstance(self.events, str):
            _check_choice("event selection", self.events, EVENT_LEVELS)
        else:
            object.__setattr__(self, "events", tuple(self.events))
        _check_choice("access detail", self.access_detail, ACCESS_DETAILS)
        _check_choice("frame capture", self.frames, FRAME_CAPTURES)
        _check_choice("overflow policy", self.overflow, OVERFLOW_POLICIES)
        _check_choice("guarantee", self.guarantee, GUARANTEES)
        for name in self.budgets:
            _check_choice("budget", name, BUDGETS)
        requests = tuple(c if isinstance(c, CapabilityRequest) else CapabilityRequest(c) for c in self.capabilities)
        object.__setattr__(self, "capabilities", requests)
        object.__setattr__(self, "native_kinds", tuple(self.native_kinds))

    @classmethod
    def preset(cls, name: str, capabilities: Iterable[str | CapabilityRequest] | None = None,
               **changes: Any) -> Observation:
        """A named observation (see ``OBSERVATION_PRESETS``), optionally with
        other capabilities and members changed."""
        _check_choice("observation preset", name, OBSERVATION_PRESETS)
        summary = ("chip8.framebuffer", "chip8.execution_summary", "chip8.coverage", "chip8.input_summary")
        if name == "none":
            base = cls()
        elif name == "summary":
            base = cls(capabilities=summary)
        elif name == "frames":
            base = cls(events="lifecycle", frames="full",
                       capabilities=summary + ("chip8.visual_trajectory_motifs",))
        else:
            base = cls(events="all", access_detail="before_and_after", state_diffs=True, native=True,
                       native_all=True, frames="hashes", input_values=True, capabilities=tuple(CAPABILITIES),
                       guarantee="complete_normalized")
        if capabilities is not None:
            changes["capabilities"] = tuple(capabilities)
        return replace(base, **changes) if changes else base

    def with_capabilities(self, *capabilities: str | CapabilityRequest) -> Observation:
        """The same observation asking for more capabilities."""
        known = {c.id for c in self.capabilities}
        extra = [c for c in capabilities if (c.id if isinstance(c, CapabilityRequest) else c) not in known]
        return replace(self, capabilities=self.capabilities + tuple(extra))

    def document(self) -> dict[str, Any]:
        events = self.events
        native, native_all, native_kinds = self.native, self.native_all, list(self.native_kinds)
        frames, input_values = self.frames, self.input_values
        for request in self.capabilities:
            needs = CAPABILITIES.get(request.id)
            if needs is None:
                continue  # prepare_run reports an undeclared capability
            if needs.native_kind is not None:
                native = True
                if not native_all and needs.native_kind not in native_kinds:
                    native_kinds.append(needs.native_kind)
            if needs.events:
                events = _select_events(events, needs.events)
            if FRAME_CAPTURES.index(needs.frames) > FRAME_CAPTURES.index(frames):
                frames = needs.frames
            input_values = input_values or needs.input_values
        return {
            "schema_version": _version(2, 1),
            "guarantee": self.guarantee,
            "normalized_events": {
                "events": events if isinstance(events, str) else {"kinds": list(events)},
                "access_detail": self.access_detail,
                "state_diffs": self.state_diffs,
            },
            "capabilities": [request.document() for request in self.capabilities],
            "native_evidence": {"enabled": native, "all": native_all, "kinds": native_kinds},
            "frames": {"capture": frames},
            "snapshots": {"capture": self.snapshots},
            "input_value_evidence": {"enabled": input_values},
            "budgets": dict(self.budgets),
            "overflow": self.overflow,
        }


def _select_events(selection: str | tuple[Any, ...], needed: frozenset[str]) -> str | tuple[Any, ...]:
    """The smallest widening of an event selection that selects ``needed`` too.

    The levels "effects" and "instructions" also select extension kinds, so
    they widen to the next level rather than to a list that would lose those;
    extension kinds of a list ({"extension": text}) are kept at its end.
    """
    if isinstance(selection, str):
        selected = _LEVEL_KINDS[selection]
        if needed <= selected:
            return selection
        if selection in ("effects", "instructions"):
            return next(level for level in ("instructions", "all") if needed <= _LEVEL_KINDS[level])
        extensions: tuple[Any, ...] = ()
    else:
        selected = frozenset(kind for kind in selection if isinstance(kind, str))
        if needed <= selected:
            return selection
        extensions = tuple(kind for kind in selection if not isinstance(kind, str))
    wanted = selected | needed
    return tuple(kind for kind in EVENT_KINDS if kind in wanted) + extensions

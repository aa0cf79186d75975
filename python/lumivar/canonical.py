"""Canonical JSON ("lumivar.canonical_json.v1") of plain Python values.

The recorder measures every record by the length of its canonical JSON, so a
reader that checks block and segment sizes needs the same bytes: no white
space, object members ordered by the UTF-8 bytes of their keys, strings with
only the quote, the backslash and control bytes escaped, and floats in
shortest round-trip form, positional for decimal exponents from -5 to 15.
"""

from __future__ import annotations

import json
import math
from typing import Any

__all__ = ["canonical_json", "canonical_length"]

# The C encoder of the standard library writes exactly the canonical form for
# everything but floats: sorting str keys by code point orders them as their
# UTF-8 bytes, and with ensure_ascii off it escapes only the quote, the
# backslash and bytes below 0x20 (as \b \t \n \f \r or lower-case \u00xx).
_fast = json.JSONEncoder(ensure_ascii=False, sort_keys=True, separators=(",", ":"), allow_nan=False)


def canonical_json(value: Any) -> bytes:
    """The canonical JSON bytes of a tree of dicts (str keys), lists, str, int,
    float, bool and None."""
    if _has_float(value):
        return _write(value).encode()
    return _fast.encode(value).encode()


def canonical_length(value: Any) -> int:
    """The length in bytes of ``canonical_json(value)``."""
    return len(canonical_json(value))


def _has_float(value: Any) -> bool:
    stack = [value]
    while stack:
        item = stack.pop()
        if type(item) is float:
            return True
        if type(item) is dict:
            stack.extend(item.values())
        elif type(item) is list or type(item) is tuple:
            stack.extend(item)
    return False


def _write(value: Any) -> str:
    if isinstance(value, dict):
        members = sorted(value.items(), key=lambda item: item[0].encode())
        return "{" + ",".join(_fast.encode(key) + ":" + _write(item) for key, item in members) + "}"
    if isinstance(value, (list, tuple)):
        return "[" + ",".join(_write(item) for item in value) + "]"
    if type(value) is float:
        return format_float(value)
    return _fast.encode(value)


def format_float(value: float) -> str:
    """Shortest round-trip decimal: positional with a fraction part when the
    decimal exponent is from -5 to 15, otherwise d.ddde+XX without padding."""
    if not math.isfinite(value):
        raise ValueError("canonical JSON has no form for a non-finite float")
    if value == 0.0:
        return "-0.0" if math.copysign(1.0, value) < 0 else "0.0"
    sign = "-" if value < 0 else ""
    digits, exponent = _shortest_digits(abs(value))
    if -5 <= exponent <= 15:
        if exponent >= 0:
            whole = digits[: exponent + 1].ljust(exponent + 1, "0")
            fraction = digits[exponent + 1:] or "0"
        else:
            whole = "0"
            fraction = "0" * (-exponent - 1) + digits
        return f"{sign}{whole}.{fraction}"
    tail = "." + digits[1:] if len(digits) > 1 else ""
    return f"{sign}{digits[0]}{tail}e{'+' if exponent >= 0 else '-'}{abs(exponent)}"


def _shortest_digits(value: float) -> tuple[str, int]:
    """The significant digits of repr(value) and the decimal exponent of the first."""
    text = repr(value)
    mantissa, _, exponent_text = text.partition("e")
    exponent = int(exponent_text) if exponent_text else 0
    whole, _, fraction = mantissa.partition(".")
    digits = (whole + fraction).lstrip("0")
    leading_zeros = len(whole + fraction) - len((whole + fraction).lstrip("0"))
    point = len(whole) + exponent
    first = point - leading_zeros - 1
    return digits.rstrip("0") or "0", first

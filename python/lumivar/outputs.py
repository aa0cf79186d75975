"""Capability output values as the toolkit keeps them."""

from __future__ import annotations

from typing import Any

__all__ = ["compact_output"]


def compact_output(capability_id: str, value: Any) -> Any:
    """An output's value, with the framebuffer's 16,384 pixel bytes held as
    ``bytes``: a list of them takes eight times the memory and most of the
    time of sending a result between processes."""
    if capability_id == "chip8.framebuffer" and isinstance(value, dict) and isinstance(value.get("bytes"), list):
        return {**value, "bytes": bytes(value["bytes"])}
    return value

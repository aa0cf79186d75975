"""The CHIP-8 display as numpy arrays.

The machine exports its display as 16,384 bytes: plane 0 then plane 1, each
128 x 64 physical pixels, one byte per pixel, row-major. In low resolution
every logical pixel is a uniform 2 x 2 block of physical pixels.
"""

from __future__ import annotations

from collections.abc import Sequence
from pathlib import Path
from typing import TYPE_CHECKING, Any

import numpy as np

if TYPE_CHECKING:
    from PIL import Image

__all__ = ["FRAME_BYTES", "Framebuffer", "PALETTE"]

WIDTH, HEIGHT, PLANES = 128, 64, 2
FRAME_BYTES = WIDTH * HEIGHT * PLANES

PALETTE = ((0x10, 0x12, 0x18), (0xE8, 0xE8, 0xE0), (0xE0, 0x68, 0x30), (0x58, 0xA8, 0xE8))
"""Colours of the pixel values 0 (off), 1 (plane 0), 2 (plane 1) and 3 (both planes)."""


class Framebuffer:
    """One picture of the display.

    ``planes`` holds the physical pixels, shape (2, 64, 128), values 0 or 1;
    ``pixels`` combines the planes into one (64, 128) array of values 0 to 3
    (plane 0 is bit 0, plane 1 is bit 1). ``hires`` tells whether the picture
    needs the full 128 x 64 resolution: the export does not carry the
    machine's resolution flag, so it is read from the pixels, and a picture
    made only of uniform 2 x 2 blocks (every low-resolution picture, and a
    blank screen) counts as low resolution. ``array`` is the picture at that
    resolution, shape (32, 64) or (64, 128).
    """

    __slots__ = ("planes",)

    def __init__(self, planes: np.ndarray) -> None:
        planes = np.asarray(planes, dtype=np.uint8)
        if planes.shape != (PLANES, HEIGHT, WIDTH):
            raise ValueError(f"a framebuffer has shape {(PLANES, HEIGHT, WIDTH)}, not {planes.shape}")
        self.planes = planes

    @classmethod
    def from_bytes(cls, data: bytes | bytearray | Sequence[int]) -> Framebuffer:
        """From the 16,384-byte plane-major export (bytes or a list of ints)."""
        if len(data) != FRAME_BYTES:
            raise ValueError(f"a frame export holds {FRAME_BYTES} bytes, not {len(data)}")
        if isinstance(data, (bytes, bytearray)):
            flat = np.frombuffer(data, dtype=np.uint8)
        else:
            flat = np.array(data, dtype=np.uint8)
        return cls(flat.reshape(PLANES, HEIGHT, WIDTH))

    @classmethod
    def from_output(cls, value: dict[str, Any]) -> Framebuffer:
        """From the value of a "chip8.framebuffer" capability output."""
        shape = (value.get("planes"), value.get("height"), value.get("width"))
        if shape != (PLANES, HEIGHT, WIDTH):
            raise ValueError(f"unexpected framebuffer shape {shape}")
        return cls.from_bytes(value["bytes"])

    @property
    def pixels(self) -> np.ndarray:
        return self.planes[0] | (self.planes[1] << 1)

    @property
    def hires(self) -> bool:
        pixels = self.pixels
        top_left = pixels[::2, ::2]
        return not (np.array_equal(pixels[1::2, ::2], top_left) and np.array_equal(pixels[::2, 1::2], top_left)
                    and np.array_equal(pixels[1::2, 1::2], top_left))

    @property
    def array(self) -> np.ndarray:
        pixels = self.pixels
        return pixels if self.hires else pixels[::2, ::2].copy()

    @property
    def lit(self) -> int:
        """How many physical pixels are on in either plane."""
        return int(np.count_nonzero(self.pixels))

    def to_image(self, scale: int = 4, palette: Sequence[tuple[int, int, int]] = PALETTE) -> Image.Image:
        """A palette image of the physical pixels, each drawn as scale x scale
        pixels: 128 * scale by 64 * scale."""
        from PIL import Image

        if scale < 1:
            raise ValueError("scale must be at least 1")
        image = Image.frombytes("P", (WIDTH, HEIGHT), self.pixels.astype(np.uint8).tobytes())
        image.putpalette([channel for colour in palette for channel in colour])
        if scale != 1:
            image = image.resize((WIDTH * scale, HEIGHT * scale), Image.Resampling.NEAREST)
        return image

    def save_png(self, path: str | Path, scale: int = 4) -> Path:
        """Write the picture as a PNG file; returns the path."""
        path = Path(path)
        self.to_image(scale).save(path, format="PNG")
        return path

    def to_text(self, on: str = "#", off: str = " ") -> str:
        """The logical picture as lines of text (values 1 to 3 all drawn as ``on``)."""
        return "\n".join("".join(on if p else off for p in row) for row in self.array)

    def __eq__(self, other: object) -> bool:
        return isinstance(other, Framebuffer) and np.array_equal(self.planes, other.planes)

    def __hash__(self) -> int:
        return hash(self.planes.tobytes())

    def __repr__(self) -> str:
        resolution = "128x64" if self.hires else "64x32"
        return f"<Framebuffer {resolution}, {self.lit} pixels on>"

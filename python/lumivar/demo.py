"""The demo program: a small game written for this project.

A cart at the bottom of the low-resolution screen moves left while key 4 is
down and right while key 6 is down. Every twelve frames the screen scrolls
left by four pixels and a new star appears at the right edge at a random
height; the cart scores a point for every step it spends touching a star, and
the score is drawn in the top-left corner. The game steps every second frame,
paced by the delay timer. ``demo_keys()`` plays it for six seconds.

The ROM is written out as opcodes below; ``_assemble`` only turns labels into
addresses.
"""

from __future__ import annotations

from .documents import KeySchedule

__all__ = ["DEMO_CYCLES_PER_FRAME", "DEMO_FRAMES", "DEMO_PRESET", "DEMO_ROM", "demo_keys"]

Line = int | str | bytes | tuple[int, str]

_PROGRAM: list[Line] = [
    0x00E0,                 # clear the screen
    0x6C1C,                 # VC = 28        cart x
    0x6D1A,                 # VD = 26        cart y
    0x6E00,                 # VE = 0         score
    0x6306,                 # V3 = 6         steps until the next scroll
    0x6404,                 # V4 = 4         the key that moves left
    0x6506,                 # V5 = 6         the key that moves right
    0x6838,                 # V8 = 56        where stars appear
    (0xA000, "cart"),       # I = cart sprite
    0xDCD3,                 # draw the cart
    (0x2000, "score"),      # draw the score
    "loop",
    0xF707,                 # V7 = delay timer
    0x3700,                 # skip the jump when it has run out
    (0x1000, "loop"),       # otherwise wait
    0x6702,                 # V7 = 2
    0xF715,                 # delay timer = 2: one step every second frame
    (0xA000, "cart"),
    0xDCD3,                 # erase the cart (drawing again toggles it off)
    (0x2000, "score"),      # erase the score
    0x73FF,                 # V3 -= 1
    0x3300,                 # skip the jump when it is time to scroll
    (0x1000, "move"),
    0x6306,                 # V3 = 6
    0x00FC,                 # scroll the screen left by 4 pixels
    0xC607,                 # V6 = random 0..7
    0x7614,                 # V6 += 20       star height 20..27
    (0xA000, "star"),
    0xD862,                 # draw a star at (56, V6)
    "move",
    0xE4A1,                 # skip when key 4 is up
    0x7CFF,                 # VC -= 1
    0xE5A1,                 # skip when key 6 is up
    0x7C01,                 # VC += 1
    (0xA000, "cart"),
    0xDCD3,                 # draw the cart; VF = 1 when it touches a star
    0x3F00,                 # skip the point when it touched nothing
    0x7E01,                 # VE += 1
    (0x2000, "score"),      # draw the score
    (0x1000, "loop"),
    "score",                # draws (or erases) the two low digits of VE at (1, 1)
    (0xA000, "digits"),
    0xFE33,                 # digits = BCD of VE
    0xF265,                 # V0, V1, V2 = hundreds, tens, ones
    0x6A01,                 # VA = 1
    0x6B01,                 # VB = 1
    0xF129,                 # I = font glyph of V1
    0xDAB5,                 # draw the tens
    0x7A05,                 # VA += 5
    0xF229,                 # I = font glyph of V2
    0xDAB5,                 # draw the ones
    0x00EE,                 # return
    "cart",
    bytes([0b00111100, 0b01111110, 0b00100100]),
    "star",
    bytes([0b00110000, 0b00110000]),
    "digits",
    bytes(3),
]


def _assemble(program: list[Line], origin: int = 0x200) -> bytes:
    addresses: dict[str, int] = {}
    address = origin
    for line in program:
        if isinstance(line, str):
            addresses[line] = address
        else:
            address += len(line) if isinstance(line, bytes) else 2
    rom = bytearray()
    for line in program:
        if isinstance(line, str):
            continue
        if isinstance(line, bytes):
            rom += line
            continue
        word = line[0] | addresses[line[1]] if isinstance(line, tuple) else line
        rom += word.to_bytes(2, "big")
    return bytes(rom)


DEMO_ROM = _assemble(_PROGRAM)
DEMO_PRESET = "chip8"
DEMO_CYCLES_PER_FRAME = 40
DEMO_FRAMES = 360


def demo_keys(frame_limit: int | None = None) -> KeySchedule:
    """Right for a second, left for half a second, then right again; with a
    frame limit, the changes that would fall at or after it are left out."""
    full = KeySchedule().tap(6, 20, hold=60).tap(4, 150, hold=30).tap(6, 220, hold=90)
    if frame_limit is None:
        return full
    return KeySchedule(change for change in full.changes if change.frame < frame_limit)


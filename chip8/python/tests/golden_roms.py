"""Small programs written for the golden runs: each exercises a different corner of the machine."""


def words(*opcodes, data=b"", data_at=None):
    """A ROM image from 16-bit instruction words, with optional data placed at `data_at`."""
    image = bytearray()
    for opcode in opcodes:
        image += opcode.to_bytes(2, "big")
    if data_at is not None:
        offset = data_at - 0x200
        assert offset >= len(image), "data overlaps the code"
        image += bytes(offset - len(image)) + data
    return bytes(image)


# A sprite that moves right every few frames, steps down while key 5 is held, and
# stores a random digit in BCD each round through a subroutine.
BOUNCE = words(
    0x00E0,          # 200 CLS
    0x6A10,          # 202 VA = 16
    0x6B08,          # 204 VB = 8
    0xA240,          # 206 I = sprite
    0xDAB5,          # 208 draw at (VA, VB)
    0x6002,          # 20A V0 = 2
    0xF015,          # 20C DT = V0
    0xF007,          # 20E V0 = DT
    0x3000,          # 210 skip if V0 == 0
    0x120E,          # 212 wait for the delay timer
    0xDAB5,          # 214 erase
    0x7A03,          # 216 VA += 3
    0x6105,          # 218 V1 = 5
    0xE1A1,          # 21A skip if key 5 is up
    0x7B01,          # 21C VB += 1
    0xC20F,          # 21E V2 = random & 0x0F
    0xA250,          # 220 I = scratch
    0xF233,          # 222 BCD of V2
    0xF265,          # 224 V0..V2 = scratch
    0x2230,          # 226 call 0x230
    0x1206,          # 228 next round
    0x0000, 0x0000, 0x0000,
    0x8014,          # 230 V0 += V1
    0x8306,          # 232 V3 >>= 1
    0xF118,          # 234 ST = V1
    0x00EE,          # 236 return
    data=bytes([0xF0, 0x90, 0xF0, 0x90, 0xF0]),
    data_at=0x240,
)

# High resolution, 16x16 sprites, the four scrolls, flag registers and a return
# to low resolution before it halts.
HIRES_SCROLL = words(
    0x00FF,          # 200 HIGH
    0x6A20,          # 202 VA = 32
    0x6B10,          # 204 VB = 16
    0xA240,          # 206 I = sprite
    0xDAB0,          # 208 draw 16x16
    0x00C3,          # 20A scroll down 3
    0x00FB,          # 20C scroll right
    0x00FC,          # 20E scroll left
    0x00D2,          # 210 scroll up 2
    0x7A04,          # 212 VA += 4
    0x4A60,          # 214 skip unless VA == 0x60
    0x1220,          # 216 done: leave the loop
    0xF175,          # 218 flags = V0..V1
    0xF185,          # 21A V0..V1 = flags
    0x1206,          # 21C again
    0x0000,
    0x00FE,          # 220 LOW
    0xDAB5,          # 222 draw 8x5 in low resolution
    0x00FD,          # 224 EXIT
    data=bytes(range(0x81, 0xA1)),
    data_at=0x240,
)

# Two display planes, the long I load, audio pattern and pitch, register ranges
# saved and loaded, and a wait for key 7.
PLANES_AND_AUDIO = words(
    0xF201,          # 200 planes = 2
    0xF000, 0x0260,  # 202 I = 0x0260 (long form)
    0x6108,          # 206 V1 = 8
    0x6204,          # 208 V2 = 4
    0xD125,          # 20A draw on plane 2
    0xF301,          # 20C planes = 3
    0xD215,          # 20E draw on both planes
    0xF002,          # 210 audio pattern from I
    0x6340,          # 212 V3 = 64
    0xF33A,          # 214 pitch = V3
    0xA270,          # 216 I = scratch
    0x5132,          # 218 save V1..V3
    0x5133,          # 21A load V1..V3
    0x00D1,          # 21C scroll up 1
    0xF40A,          # 21E wait for a key into V4
    0x6518,          # 220 V5 = 24
    0xF518,          # 222 ST = V5
    0x00FD,          # 224 EXIT
    data=bytes([0x3C, 0x42, 0x81, 0x42, 0x3C] + [0xFF] * 11),
    data_at=0x260,
)

# Returns with an empty stack after one call/return pair: a machine error.
STACK_UNDERFLOW = words(
    0x2206,          # 200 call 0x206
    0x00EE,          # 202 return with an empty stack
    0x0000,
    0x00EE,          # 206 return
)

GOLDEN_ROMS = {
    "bounce": BOUNCE,
    "hires_scroll": HIRES_SCROLL,
    "planes_and_audio": PLANES_AND_AUDIO,
    "stack_underflow": STACK_UNDERFLOW,
}

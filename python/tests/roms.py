"""Small ROMs for the toolkit's tests."""

LOOP = bytes([0x12, 0x00])  # jump to itself
HALT = bytes([0x00, 0xFD])
INVALID = bytes([0xE0, 0x00])

# Draws the font glyph of the last key seen down (0 before any), once per frame,
# at a place that moves one pixel right each frame; loops forever.
KEY_PAINTER = bytes([
    0x60, 0x00,  # 200: V0 = 0         glyph
    0x61, 0x00,  # 202: V1 = 0         x
    0x62, 0x08,  # 204: V2 = 8         y
    0x63, 0x00,  # 206: V3 = 0         key to test
    0xE3, 0x9E,  # 208: skip when key V3 is down
    0x12, 0x10,  # 20A: jump 210
    0x80, 0x30,  # 20C: V0 = V3
    0x12, 0x10,  # 20E: jump 210
    0x73, 0x01,  # 210: V3 += 1
    0x33, 0x10,  # 212: skip when V3 == 16
    0x12, 0x08,  # 214: jump 208
    0xF0, 0x29,  # 216: I = glyph of V0
    0xD1, 0x25,  # 218: draw it at (V1, V2)
    0x71, 0x01,  # 21A: V1 += 1
    0x63, 0x00,  # 21C: V3 = 0
    0xF4, 0x07,  # 21E: V4 = delay
    0x34, 0x00,  # 220: skip when 0
    0x12, 0x1E,  # 222: jump 21E
    0x64, 0x01,  # 224: V4 = 1
    0xF4, 0x15,  # 226: delay = 1
    0x12, 0x08,  # 228: jump 208
])

# Switches to high resolution and draws one 8 x 5 glyph at (3, 1).
HIRES_GLYPH = bytes([0x00, 0xFF, 0x60, 0x0A, 0xF0, 0x29, 0x61, 0x03, 0x62, 0x01, 0xD1, 0x25, 0x12, 0x0C])

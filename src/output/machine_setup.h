// Pieces of assembler text that set up the target machine, shared by every
// program Velmora writes around the raster code (the cartridge's build
// scripts, the snapshot, the slideshow). Each is one statement line or a few,
// in the dialect of src/asm, ending with a line feed; together they need the
// labels they define once per program.
#pragma once

// CRTC registers R0..R15: 64 characters a line with 48 shown, 39 rows with
// 34 shown, 8 lines a row, screen at #C000 (R12/R13 = #30/#00).
inline constexpr const char* SETUP_CRTC_DATA =
    "crtc_data: defb #3f, 48, 50, #8e, 38, 0, 34, 35, #00, #07, #00,#00,#30,#00,#c0,#00\n"
    "end_crtc_data:\n";
// The Plus ASIC's published 17-byte unlock sequence.
inline constexpr const char* SETUP_UNLOCK_DATA =
    "asicunlockseq: defb #ff,#00,#ff,#77,#b3,#51,#a8,#d4,#62,#39,#9c,#46,#2b,#15,#8a,#cd,#ee\n";
// Sends the unlock sequence to the CRTC port.
inline constexpr const char* SETUP_UNLOCK_CODE =
    "ld b,#bc: ld hl,asicunlockseq: ld e,17: seq: ld a,(hl): out (c),a: inc hl: dec e: jr nz,seq\n";
// Loads R15 down to R0 from SETUP_CRTC_DATA.
inline constexpr const char* SETUP_CRTC_CODE =
    "ld hl,end_crtc_data: ld bc,#bc0f: crtc_loop: out (c),c: dec hl: ld a,(hl): inc b: "
    "out (c),a: dec b: dec c: jp p,crtc_loop\n";
// With the ASIC page in: no soft scroll, the split screen after line 135 to
// #8000, every pen (and the two bytes after them) black.
inline constexpr const char* SETUP_VIDEO_CODE =
    "xor a: ld (#6804),a: ld a,135: ld (#6801),a: ld hl,#0020: ld (#6802),hl: ld hl,#6400: "
    "ld b,66: .loop: ld (hl),0: inc l: djnz .loop\n";
// The raster interrupt at line 1: one interrupt a frame.
inline constexpr const char* SETUP_RASTER_INTERRUPT_CODE = "ld a,1:ld (#6800),a\n";
// The 16 sprite positions from the raster code's table (4 bytes each) to the
// sprite registers at #6000 + 8k, each followed by the magnification 9: the
// loop's set-up, then the loop.
inline constexpr const char* SETUP_SPRITE_POSITIONS_START =
    "ld bc,#10FF: ld hl,HSP_coordinates: ld de,#6000: ld a,9 ; sprite zoom like mode 1\n";
inline constexpr const char* SETUP_SPRITE_POSITIONS_LOOP =
    "HSPLoopInit: ldi: ldi: ldi: ldi: ld (de),a: inc e: inc e: inc e: inc e: djnz HSPLoopInit\n";
// Unpacks BC bytes of the sprite pack at HL (two pixels a byte, left one
// high) to one pixel a byte at DE; C must be 0 (B counts 256-byte blocks).
inline constexpr const char* SETUP_SPRITE_UNPACK_LOOP =
    ".unpack: ld a,(hl): and #F0: rrca: rrca: rrca: rrca: ld (de),a: inc e\n"
    "ld a,(hl): inc hl: and #F: ld (de),a: inc de: dec c: jr nz,.unpack: djnz .unpack\n";

; A program of the user's own (pasmo syntax) showing a picture from its bin
; exports alone: the set-up docs/outputs.md gives, the sprites and their
; places, then the display routine once a frame with WORK rounds of work of
; its own in between (7 us a round). IX must come back unchanged, else the
; program stops with the pens of the last line on every line. Built for RAM
; 0..#3FFF of a 6128 Plus snapshot whose entry is #0040 (velmora-convert
; --sna's header); the screens lie at #8000 and #C000 there.
 org 0
 db 0
 org 38h
 ei
 ret
 org 40h
 jp start
 org 100h
display:
 incbin "pic_display.bin"
sprites:
 incbin "pic_sprites.bin"
places:
 incbin "pic_sprite_places.bin"
unlock:
 db 0FFh,000h,0FFh,077h,0B3h,051h,0A8h,0D4h,062h,039h,09Ch,046h,02Bh,015h,08Ah,0CDh,0EEh
crtc:
 db 3Fh,48,50,8Eh,38,0,34,35,0,7,0,0,30h,0
start:
 ld sp,4000h
 ld bc,0F782h
 out (c),c
 ld bc,0F400h
 out (c),c
 ld bc,0F600h
 out (c),c
 ld bc,7FC0h
 out (c),c
 ld bc,7F8Ch
 out (c),c
 ld hl,unlock
 ld e,17
 ld b,0BCh
unl:
 ld a,(hl)
 out (c),a
 inc hl
 dec e
 jr nz,unl
 ld hl,crtc
 ld c,0
crt:
 ld b,0BCh
 out (c),c
 ld b,0BDh
 ld a,(hl)
 out (c),a
 inc hl
 inc c
 ld a,c
 cp 14
 jr nz,crt
 ld bc,7FB8h
 out (c),c
 xor a
 ld (6804h),a
 ld a,135
 ld (6801h),a
 ld a,20h
 ld (6802h),a
 xor a
 ld (6803h),a
 ld a,1
 ld (6800h),a
 ld hl,sprites
 ld de,4000h
 ld bc,4096
 ldir
 ld hl,places
 ld de,6000h
 ld b,16
place:
 ld a,(hl)
 ld (de),a
 inc hl
 inc de
 ld a,(hl)
 ld (de),a
 inc hl
 inc de
 ld a,(hl)
 ld (de),a
 inc hl
 inc de
 ld a,(hl)
 ld (de),a
 inc hl
 inc de
 ld a,(hl)
 ld (de),a
 inc hl
 inc hl
 inc de
 inc de
 inc de
 inc de
 djnz place
 im 1
 ld ix,1234h
 ei
loop:
 call display
 ld de,WORK ; 7 us a round
work:
 dec de
 ld a,d
 or e
 jr nz,work
 push ix
 pop hl
 ld a,h
 cp 12h
 jr nz,bad
 ld a,l
 cp 34h
 jr z,loop
bad:
 di
 halt
 org 3FFFh
 db 0

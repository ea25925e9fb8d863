#!/usr/bin/env bash
# Makes the artwork pictures of this folder with ImageMagick, all 384 x 270,
# 8-bit RGB without transparency: gradients (vertical, horizontal, radial;
# grey and colour), flat logos of five colours, pixel art scaled up by
# whole pixels and text on a gradient. Kinds of picture whose lines hold few
# colours, beside the photographs of ../photos.
#
#   bash tests/data/artwork/make_artwork.sh [FOLDER]   (default: this folder)
#
# The pictures are committed; tests/cli/artwork.sh makes them again into a
# scratch folder and checks that every pixel is still the same. Needs
# ImageMagick 6 (convert) and the DejaVu fonts (fonts-dejavu-core).
set -eu
out=${1:-$(cd "$(dirname "$0")" && pwd)}
mkdir -p "$out"
font=${ARTWORK_FONT:-/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf}
[ -f "$font" ] || { echo "make_artwork: no font at $font (fonts-dejavu-core)" >&2; exit 1; }

# 8-bit RGB, no time or date chunks, so that a second run gives the same file.
save() {
  convert "$@" -alpha off -depth 8 -type TrueColor \
    -define png:exclude-chunks=date,time,bKGD "PNG24:$out/$name.png"
}

name=grey-vertical;   save -size 384x270 gradient:'#202020-#a0a0a0'
name=grey-horizontal; save -size 384x270 -define gradient:direction=east gradient:'#101010-#f0f0f0'
name=grey-radial;     save -size 384x270 radial-gradient:'#e8e8e8-#181818'
name=sky;             save -size 384x270 gradient:'#1850a8-#b8dcf8'
name=sunset;          save -size 384x270 -define gradient:direction=east gradient:'#e04818-#3020a0'
name=glow;            save -size 384x270 radial-gradient:'#ffd060-#401060'

# Flat logos of five colours, drawn without antialiasing: one as an artist
# of this machine draws it (colours of the 4096, shapes on the grid of
# mode-0 pixels, two picture pixels wide), one as drawn for any screen
# (colours between the machine's levels, edges on any column).
name=logo; save -size 192x270 xc:'#102050' +antialias \
  -fill '#f0c020' -draw 'ellipse 60,135 40,80 0,360' \
  -fill '#d03030' -draw 'rectangle 105,70 170,100' -draw 'rectangle 105,120 170,150' \
  -draw 'rectangle 105,170 170,200' \
  -fill '#30b060' -draw 'polygon 30,230 90,230 60,190' \
  -fill '#f0f0f0' -font "$font" -pointsize 60 -annotate +32+158 'VM' \
  -scale 200%x100%
name=logo-fine; save -size 384x270 xc:'#1a2a5a' +antialias \
  -fill '#f0c020' -draw 'circle 120,135 120,55' \
  -fill '#d03030' -draw 'rectangle 210,70 340,100' -draw 'rectangle 210,120 340,150' \
  -draw 'rectangle 210,170 340,200' \
  -fill '#30b060' -draw 'polygon 60,230 180,230 120,190' \
  -fill '#f0f0f0' -font "$font" -pointsize 72 -annotate +68+162 'VM'

# A small scene drawn on a grid of 96 x 68 cells, each cell 4 x 4 pixels.
name=pixel-art; save -size 96x68 xc:'#5fa8e8' +antialias \
  -fill '#f8e858' -draw 'circle 78,12 78,5' \
  -fill '#3c8c2c' -draw 'rectangle 0,50 95,67' \
  -fill '#2c6c1c' -draw 'rectangle 0,50 95,52' \
  -fill '#c86428' -draw 'rectangle 18,34 42,52' \
  -fill '#a02818' -draw 'polygon 14,34 46,34 30,22' \
  -fill '#603010' -draw 'rectangle 27,42 33,52' \
  -fill '#f8f8f8' -draw 'rectangle 21,38 25,42' -draw 'rectangle 36,38 40,42' \
  -fill '#704020' -draw 'rectangle 64,38 67,52' \
  -fill '#287818' -draw 'circle 65,32 65,24' \
  -fill '#f8f8f8' -draw 'ellipse 40,10 9,3 0,360' -draw 'ellipse 50,12 7,3 0,360' \
  -scale 400% -crop 384x270+0+0 +repage

# Title text, antialiased, on a colour gradient.
name=title-text; save -size 384x270 gradient:'#200838-#e07828' \
  -font "$font" -fill '#101010' -pointsize 58 -annotate +38+132 'VELMORA' \
  -fill '#ffffff' -annotate +34+128 'VELMORA' \
  -fill '#f8e040' -pointsize 24 -annotate +112+200 'PRESS FIRE'

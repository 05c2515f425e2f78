#!/usr/bin/env bash
# What a screenshot shows of drawn text: the dark marks on a light ground
# (ImageMagick's connected components of the pixels darker than half grey,
# single pixels ignored), printed as "<marks> <distinct mark sizes>".
# Drawn text makes many marks of many sizes; a page that shows only its
# background makes next to none; glyphs drawn as empty boxes (no font for
# them) make marks that are all the same box.
#
#   tests/support/text_ink.sh <image.png> [<width>x<height>+<x>+<y>]
set -euo pipefail
image=$1
crop=()
[ -n "${2:-}" ] && crop=(-crop "$2" +repage)
convert "$image" "${crop[@]}" -colorspace Gray -threshold 50% -negate \
  -define connected-components:verbose=true -define connected-components:area-threshold=2 \
  -connected-components 8 null: |
  awk 'NR > 1 && $NF != "gray(0)" { marks++; split($2, box, "+"); sizes[box[1]] = 1 }
    END { n = 0; for (s in sizes) n++; print marks + 0, n }'

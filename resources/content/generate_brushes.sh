#!/bin/sh
# Makes the default brush textures and brush shapes (our own, drawn here) with ImageMagick.
# Run from this folder; the JPEGs are committed, so a build does not need ImageMagick.
set -e
T=brushes_textures
S=brushes_shapes
mkdir -p "$T" "$S"
Q="-quality 90 -strip"

# Textures: 128 x 128 colour pictures.
convert -size 128x128 -seed 11 plasma:navy-deepskyblue -blur 0x1 $Q "$T/blue-abstract-1.jpg"
convert -size 128x128 -seed 12 plasma:midnightblue-cyan -swirl 120 $Q "$T/blue-abstract-2.jpg"
convert -size 128x128 -seed 21 plasma:darkred-orange -blur 0x2 $Q "$T/fire.jpg"
convert -size 128x128 -seed 31 plasma:darkgreen-yellowgreen -blur 0x1 $Q "$T/moss.jpg"
convert -size 128x128 -seed 41 plasma:saddlebrown-burlywood -motion-blur 0x12+0 $Q "$T/wood.jpg"
convert -size 128x128 -seed 51 plasma:gray30-gray80 -colorspace Gray -blur 0x1 -colorspace sRGB $Q "$T/stone.jpg"
convert -size 128x128 -seed 61 plasma:purple-hotpink -swirl 200 $Q "$T/violet-swirl.jpg"
convert -size 128x128 xc:white -seed 71 +noise Random -blur 0x3 -auto-level -fill gold -tint 100 $Q "$T/sand.jpg"
convert -size 128x128 gradient:yellow-red -seed 81 -attenuate 0.4 +noise Gaussian $Q "$T/sunset.jpg"
convert -size 8x8 pattern:gray50 -scale 128x128 -seed 91 -attenuate 0.3 +noise Gaussian -fill teal -tint 80 $Q "$T/weave.jpg"

# Shapes: 96 x 96 grey masks, light = painted.
convert -size 96x96 xc:black -fill white -draw "polygon 48,4 59,36 93,36 66,57 76,91 48,70 20,91 30,57 3,36 37,36" $Q "$S/star.jpg"
convert -size 96x96 radial-gradient:white-black $Q "$S/soft-round.jpg"
convert -size 96x96 xc:black -fill white -draw "polygon 48,4 92,48 48,92 4,48" $Q "$S/diamond.jpg"
convert -size 96x96 xc:black -fill white -draw "ellipse 48,48 44,18 0,360" -distort SRT 45 $Q "$S/leaf.jpg"
convert -size 96x96 xc:black -fill none -stroke white -strokewidth 12 -draw "circle 48,48 48,12" $Q "$S/ring.jpg"
convert -size 96x96 xc:black -fill white -draw "polygon 48,4 86,26 86,70 48,92 10,70 10,26" $Q "$S/hexagon.jpg"
convert -size 96x96 xc:black -fill white -draw "rectangle 38,6 58,90" -draw "rectangle 6,38 90,58" $Q "$S/cross.jpg"
convert -size 96x96 xc:black -fill white -draw "circle 48,48 48,30" -draw "circle 20,24 20,17" -draw "circle 76,30 76,22" \
    -draw "circle 28,74 28,66" -draw "circle 72,74 72,69" -draw "circle 50,10 50,6" -draw "circle 88,56 88,53" \
    -draw "circle 8,52 8,48" -blur 0x1 $Q "$S/splatter.jpg"
convert -size 96x96 xc:black -fill white -draw "path 'M 48,88 C 0,50 10,8 48,30 C 86,8 96,50 48,88 Z'" $Q "$S/heart.jpg"
convert -size 96x96 xc:black -stroke white -strokewidth 3 \
    -draw "line 20,90 30,10" -draw "line 40,90 44,4" -draw "line 56,90 60,8" -draw "line 74,90 80,14" -blur 0x0.8 $Q "$S/grass.jpg"

#!/usr/bin/env bash
# Remakes the fuzz targets' seed corpora (corpus/<target>/) from Debian's netpbm,
# libjpeg-turbo-progs, libopenjp2-tools, exiftool, heif-enc, cwebp, img2webp and cjxl. Seeds are kept small (a few KB at most):
# libFuzzer takes its longest input length from them.
set -euo pipefail
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
rm -rf corpus
mkdir -p corpus/{jpeg,bmp,png,jpeg2000,pnm,comment_read,comment_write,exif,picinfo,edit_comment,datetext,cmdline,caption,export_name}
mkdir -p corpus/{heif,webp,jxl,exif_tiff,meta,colour}

ppmpat -randomseed=1 -gingham2 24 16 > "$work/rgb.ppm"
ppmpat -randomseed=2 -camo 13 9 > "$work/odd.ppm"
ppmtopgm "$work/rgb.ppm" > "$work/grey.pgm"

# JPEG: baseline 4:2:0 and 4:4:4, progressive, grey, restart intervals, arithmetic coding,
# odd sizes, with comments and an EXIF date.
cjpeg -quality 75 "$work/rgb.ppm" > corpus/jpeg/baseline.jpg
cjpeg -quality 90 -sample 1x1 "$work/odd.ppm" > corpus/jpeg/odd-444.jpg
cjpeg -progressive "$work/rgb.ppm" > corpus/jpeg/progressive.jpg
cjpeg -grayscale -quality 60 "$work/grey.pgm" > corpus/jpeg/grey.jpg
cjpeg -restart 1 -optimize "$work/odd.ppm" > corpus/jpeg/restart.jpg
cjpeg -arithmetic "$work/rgb.ppm" > corpus/jpeg/arithmetic.jpg
cjpeg -sample 2x2,1x1,1x1 -progressive -restart 1 "$work/odd.ppm" > corpus/jpeg/progressive-restart.jpg
wrjpgcom -comment "Date: 7-09-2011
Time: 2:05:33pm
Crop: 1 2 20 12
Gamma: 1.2
Contrast: 0.9
Rotate: 90
Quality: 85
FileTime: 01CC3E36 5C4E2D80
A caption line" corpus/jpeg/baseline.jpg > corpus/jpeg/edit-comment.jpg
wrjpgcom -comment "first" corpus/jpeg/grey.jpg | wrjpgcom -comment "second" > corpus/jpeg/two-comments.jpg
cp corpus/jpeg/baseline.jpg "$work/exif-mm.jpg"
exiftool -q -overwrite_original -DateTimeOriginal="2011:07:09 14:05:33" -Make=Kadrex -Model=Seed "$work/exif-mm.jpg"
cp "$work/exif-mm.jpg" corpus/jpeg/exif-mm.jpg
cp corpus/jpeg/grey.jpg "$work/exif-ii.jpg"
exiftool -q -overwrite_original -ExifByteOrder=Little-endian -DateTimeOriginal="2012:03:01 09:30:00" "$work/exif-ii.jpg"
cp "$work/exif-ii.jpg" corpus/jpeg/exif-ii.jpg

# The comment and EXIF readers start from the same files; the comment writer's inputs are the
# new text's length, the text and the picture.
cp corpus/jpeg/* corpus/comment_read/
cp corpus/jpeg/{edit-comment,two-comments,exif-mm,exif-ii}.jpg corpus/exif/
for f in corpus/jpeg/{baseline,edit-comment,two-comments,exif-ii}.jpg; do
  { printf '\x0bnew comment'; cat "$f"; } > "corpus/comment_write/$(basename "$f")"
done
{ printf '\x00'; cat corpus/jpeg/grey.jpg; } > corpus/comment_write/empty-text.jpg

# The metadata copying: EXIF with GPS, a thumbnail and orientation, XMP and a colour profile;
# an EXIF block alone in both byte orders.
cp corpus/jpeg/baseline.jpg "$work/meta.jpg"
exiftool -q -overwrite_original -DateTimeOriginal="2011:07:09 14:05:33" -Make=Kadrex -GPSLatitude=48.1 \
  -GPSLatitudeRef=N -Orientation#=6 -XMP-dc:Description=Seed "-ThumbnailImage<=corpus/jpeg/grey.jpg" \
  "-ICC_Profile<=/usr/share/color/icc/ghostscript/sgray.icc" "$work/meta.jpg"
cp "$work/meta.jpg" corpus/meta/full.jpg
cp corpus/jpeg/{exif-mm,exif-ii}.jpg corpus/meta/

# A CMYK JPEG whose profile the decoder applies (Ghostscript's PostScript CMYK profile).
convert -size 16x16 gradient:'#10f030-#f01060' -profile /usr/share/color/icc/ghostscript/srgb.icc \
  -profile /usr/share/color/icc/ghostscript/ps_cmyk.icc -quality 80 corpus/jpeg/cmyk-profile.jpg

# Colour profiles: a JPEG's in several chunks, a PNG's iCCP, profiles alone (RGB matrix, grey,
# a small CMYK table one), each kept a few KB.
icc=/usr/share/color/icc/ghostscript
cp corpus/jpeg/baseline.jpg corpus/colour/a98.jpg
exiftool -q -overwrite_original "-ICC_Profile<=$icc/a98.icc" corpus/colour/a98.jpg
convert corpus/jpeg/baseline.jpg -profile "$icc/a98.icc" corpus/colour/a98.png
cp "$icc/a98.icc" "$icc/sgray.icc" "$icc/ps_cmyk.icc" corpus/colour/
cp corpus/meta/full.jpg corpus/colour/grey-profile.jpg

# Picture information: the picture, "KXSF", the side caption file.
{ cat corpus/jpeg/edit-comment.jpg; printf 'KXSFGamma: 1.5\n; a remark\nSide caption\nImageDescription\nignored\n'; } \
  > corpus/picinfo/with-side.jpg
cp corpus/jpeg/exif-mm.jpg corpus/jpeg/grey.jpg corpus/picinfo/
cp corpus/meta/magick.png corpus/picinfo/

# BMP: 24-bit and 8-bit, even and odd widths.
ppmtobmp -bpp 24 "$work/rgb.ppm" > corpus/bmp/rgb24.bmp 2>/dev/null
ppmtobmp -bpp 24 "$work/odd.ppm" > corpus/bmp/odd24.bmp 2>/dev/null
ppmtobmp -bpp 8 "$work/odd.ppm" > corpus/bmp/odd8.bmp 2>/dev/null

# PNG: grey of 1, 4, 8 and 16 bits, palette, RGB, RGB with alpha, grey with alpha, interlaced.
pgmtopbm -threshold "$work/grey.pgm" | pnmtopng > corpus/png/bits1.png
pnmdepth 15 "$work/grey.pgm" | pnmtopng > corpus/png/grey4.png
pnmtopng "$work/grey.pgm" > corpus/png/grey8.png
pnmdepth 65535 "$work/odd.ppm" | pnmtopng > corpus/png/rgb16.png
pnmquant 16 "$work/rgb.ppm" 2>/dev/null | pnmtopng > corpus/png/palette.png
pnmtopng -interlace "$work/odd.ppm" > corpus/png/interlaced.png
pgmmake 0.5 13 9 > "$work/alpha.pgm"
pnmtopng -alpha="$work/alpha.pgm" "$work/odd.ppm" > corpus/png/rgba.png
ppmtopgm "$work/odd.ppm" | pnmtopng -alpha="$work/alpha.pgm" > corpus/png/grey-alpha.png

# JPEG 2000: JP2 boxes and raw codestreams, colour and grey, tiles, several resolutions.
opj_compress -i "$work/rgb.ppm" -o corpus/jpeg2000/rgb.jp2 -r 20 -n 3 > /dev/null
opj_compress -i "$work/rgb.ppm" -o "$work/odd.j2k" -n 2 -t 8,8 > /dev/null
cp "$work/odd.j2k" corpus/jpeg2000/tiles.jp2
opj_compress -i "$work/grey.pgm" -o "$work/grey.j2k" -r 10 -n 3 -p RPCL > /dev/null
cp "$work/grey.j2k" corpus/jpeg2000/grey.jp2

# HEIF and AVIF, WebP, JPEG XL: from a small colour picture and its JPEG with an EXIF date and
# orientation, a picture with transparency and one of 16 bits (10 bits in HEIF and AVIF).
pnmtopng "$work/rgb.ppm" > "$work/rgb.png"
pnmtopng "$work/odd.ppm" > "$work/odd.png"
pnmflip -lr "$work/rgb.ppm" | pnmtopng > "$work/flipped.png"
pnmdepth 65535 "$work/rgb.ppm" | pnmtopng > "$work/rgb16.png"
heif-enc -q 50 "$work/exif-mm.jpg" -o corpus/heif/exif.heic > /dev/null
heif-enc -q 50 -p chroma=444 corpus/png/rgba.png -o corpus/heif/alpha.heic > /dev/null
heif-enc -b 10 -q 50 "$work/rgb16.png" -o corpus/heif/ten-bit.heic > /dev/null
heif-enc -A -q 50 -p chroma=422 "$work/odd.png" -o corpus/heif/odd.avif > /dev/null
heif-enc -A -b 10 -q 50 -p chroma=422 "$work/rgb16.png" -o corpus/heif/ten-bit.avif > /dev/null
cwebp -quiet -q 50 -metadata exif "$work/exif-mm.jpg" -o corpus/webp/exif.webp
cwebp -quiet -lossless corpus/png/rgba.png -o corpus/webp/alpha-lossless.webp
cwebp -quiet -q 50 "$work/odd.png" -o corpus/webp/odd.webp
img2webp -loop 0 -lossy "$work/rgb.png" -d 50 "$work/flipped.png" -o corpus/webp/animation.webp > /dev/null
cjxl --quiet "$work/exif-mm.jpg" corpus/jxl/exif-jpeg.jxl
cjxl --quiet -d 1 "$work/odd.png" corpus/jxl/odd.jxl
cjxl --quiet -d 0 corpus/png/rgba.png corpus/jxl/alpha-lossless.jxl
cjxl --quiet -d 0 "$work/rgb16.png" corpus/jxl/sixteen-bit.jxl
exiftool -b -exif "$work/exif-mm.jpg" > corpus/exif_tiff/big-endian.tiff
exiftool -b -exif "$work/exif-ii.jpg" > corpus/exif_tiff/little-endian.tiff

# PNM: every kind, plain and raw, one-byte and two-byte samples.
pgmtopbm -threshold "$work/grey.pgm" | pnmtoplainpnm > corpus/pnm/p1.pnm
pgmtopbm -threshold "$work/grey.pgm" > corpus/pnm/p4.pnm
pnmtoplainpnm "$work/grey.pgm" > corpus/pnm/p2.pnm
cp "$work/grey.pgm" corpus/pnm/p5.pnm
pnmtoplainpnm "$work/odd.ppm" > corpus/pnm/p3.pnm
cp "$work/odd.ppm" corpus/pnm/p6.pnm
pnmdepth 1000 "$work/odd.ppm" > corpus/pnm/p6-16bit.pnm
printf 'P2\n# a comment\n3 2\n# another\n7\n0 1 2\n3 4 7\n' > corpus/pnm/comments.pnm

# Edit-comment lines: a byte telling whether the picture has an EXIF date, then the text.
printf '\x00Date: 7-09-2011\nTime: 14:05:33\nCrop: 10 20 300 200\nGamma: 1.4\nContrast: 1.1\nRotate: -90\nQuality: 80\nSkip: yes\nCC: someone\nFileTime: 01CC3E36 5C4E2D80\nA caption\n; remark\nSecond line ; cut here\nImageDescription\nafter the end\n' > corpus/edit_comment/all-keywords
printf '\x01filetime: 0 0\ngamma:inf\ncrop: 99999999999 -5 0 0\nrotate: 1e999\n' > corpus/edit_comment/odd-values

# Date texts.
printf '2011:07:09 14:05:33' > corpus/datetext/exif
printf 'Jul 9, 2011 2:05 pm' > corpus/datetext/words
printf '7-09-11 12:30 am' > corpus/datetext/short-year
printf '9.7.2011' > corpus/datetext/dots
printf '14:05' > corpus/datetext/time-only

# Command lines: arguments one a line, then "KXSF" and the list file's text.
printf 'a.jpg\n-ar\n1.5\n-maxdim\n99999\n-3\npics\n*.jpg\nlist.txt\nKXSFpics/d.jpg\nmissing.jpg\n\nB.JPG\n' > corpus/cmdline/mixed
printf 'pics/*\n-maxdim\nlist2.txt\nmore.jpg\n-ar\nKXSF' > corpus/cmdline/folders

# Captions: font pixel size times 4, the picture's layout, then the text.
printf '\x30\x00Harbour at dusk\nSecond line' > corpus/caption/two-lines
printf '\x50\x03Grüße aus Köln, ein sehr langer Satz der umbrochen werden muss' > corpus/caption/utf8
printf '\x20\x05\xe9t\xe9 \xe0 la plage' > corpus/caption/latin1

# Export names: buffer size, PNG flag, copy number (+100), the name.
printf '\xff\x00\x00\x64pics/garden.JPG' > corpus/export_name/plain
printf '\x10\x01\x00\x66/a/b/..' > corpus/export_name/dots
printf '\x08\x00\x01\x00photo.jpeg' > corpus/export_name/short-buffer

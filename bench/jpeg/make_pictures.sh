#!/usr/bin/env bash
# make_pictures.sh DIR: camera-like test pictures (noisy, 4:2:0, quality 85) for jpeg_bench,
# baseline and progressive, at 640x480, 1280x720 and 1920x1080.
set -euo pipefail
dir=${1:?usage: make_pictures.sh DIR}
mkdir -p "$dir"
for size in 640x480 1280x720 1920x1080; do
  ffmpeg -loglevel error -y -f lavfi -i "testsrc2=size=$size:rate=1,noise=alls=11:allf=t" -frames:v 1 \
    -pix_fmt rgb24 "$dir/src_$size.ppm"
  cjpeg -quality 85 -sample 2x2 "$dir/src_$size.ppm" > "$dir/baseline_$size.jpg"
  cjpeg -quality 85 -sample 2x2 -progressive "$dir/src_$size.ppm" > "$dir/progressive_$size.jpg"
  rm "$dir/src_$size.ppm"
done
ls -l "$dir"

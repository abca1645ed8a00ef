; Effects read back through to-image: px is one pixel as a tuple, all-px
; every pixel row by row. The 3x3 image is dark with a light centre and a
; lighter bottom-right corner.
px: func [i x y] [pick i y * i/size/x + x + 1]
all-px: func [i /local r] [r: copy [] repeat y i/size/y [repeat x i/size/x [append r px i x - 1 y - 1]] r]
original: #{102030 102030 102030 102030 F0F0F0 102030 102030 102030 405060}
src: make image! reduce [3x3 copy original]
f: make face [size: 3x3 color: 0.0.0 edge: none image: src]
fx: func [e] [f/effect: e all-px to-image f]

; Colour forms: without an image the body colour itself changes; an unknown
; word is skipped.
c: make face [size: 1x1 color: 255.0.0 edge: none]
colours: func [effects /local r] [r: copy [] foreach e effects [c/effect: e append r px to-image c 0 0] r]
colours [invert [grayscale] [luma] [luma -300] [tint 90] [colorize 0.0.100] [frob] [invert invert]] ; expect: == [0.255.255.0 76.76.76.0 255.2.2.0 0.0.0.0 1.19.0.0 0.0.100.0 255.0.0.0 255.0.0.0]

; Per-pixel effects on an image.
fx [invert] ; expect: == [207.223.239.0 207.223.239.0 207.223.239.0 207.223.239.0 15.15.15.0 207.223.239.0 207.223.239.0 207.223.239.0 159.175.191.0]
fx [luma 16] ; expect: == [64.48.32.0 64.48.32.0 64.48.32.0 64.48.32.0 255.255.255.0 64.48.32.0 64.48.32.0 64.48.32.0 112.96.80.0]
fx [contrast] ; expect: == [34.17.0.0 34.17.0.0 34.17.0.0 34.17.0.0 255.255.255.0 34.17.0.0 34.17.0.0 34.17.0.0 108.91.74.0]
fx [contrast -10] ; expect: == [61.46.31.0 61.46.31.0 61.46.31.0 61.46.31.0 159.152.145.0 61.46.31.0 61.46.31.0 61.46.31.0 85.70.55.0]
fx [alphamul 128] ; expect: == [24.16.8.0 24.16.8.0 24.16.8.0 24.16.8.0 120.120.120.0 24.16.8.0 24.16.8.0 24.16.8.0 48.40.32.0]
fx [tint 90] ; expect: == [17.31.24.0 17.31.24.0 17.31.24.0 17.31.24.0 240.240.240.0 17.31.24.0 17.31.24.0 17.31.24.0 65.79.72.0]
fx [colorize 255.0.0] ; expect: == [48.0.0.0 48.0.0.0 48.0.0.0 48.0.0.0 240.0.0.0 48.0.0.0 48.0.0.0 48.0.0.0 96.0.0.0]
fx [colorize 100.100.100] ; expect: == [18.18.18.0 18.18.18.0 18.18.18.0 18.18.18.0 94.94.94.0 18.18.18.0 18.18.18.0 18.18.18.0 37.37.37.0]
fx [multiply 128.64.255] ; expect: == [48.16.31.0 48.16.31.0 48.16.31.0 48.16.31.0 240.120.255.0 48.16.31.0 48.16.31.0 48.16.31.0 96.40.127.0]
fx [multiply 64] ; expect: == [24.16.8.0 24.16.8.0 24.16.8.0 24.16.8.0 120.120.120.0 24.16.8.0 24.16.8.0 24.16.8.0 48.40.32.0]
fx [difference 255.255.255] ; expect: == [207.223.239.0 207.223.239.0 207.223.239.0 207.223.239.0 15.15.15.0 207.223.239.0 207.223.239.0 207.223.239.0 159.175.191.0]
; With an image only the overlap changes.
fx reduce ['multiply make image! [2x1 #{808080 FFFFFF}]] ; expect: == [48.32.16.0 95.63.31.0 48.32.16.0 48.32.16.0 240.240.240.0 48.32.16.0 48.32.16.0 48.32.16.0 96.80.64.0]
fx reduce ['difference make image! [1x1 #{FFFFFF}]] ; expect: == [207.223.239.0 48.32.16.0 48.32.16.0 48.32.16.0 240.240.240.0 48.32.16.0 48.32.16.0 48.32.16.0 96.80.64.0]

; Neighbourhood effects keep the border pixels.
fx [blur] ; expect: == [48.32.16.0 48.32.16.0 48.32.16.0 48.32.16.0 86.73.60.0 48.32.16.0 48.32.16.0 48.32.16.0 96.80.64.0]
fx [sharpen] ; expect: == [48.32.16.0 48.32.16.0 48.32.16.0 48.32.16.0 255.255.255.0 48.32.16.0 48.32.16.0 48.32.16.0 96.80.64.0]
fx [emboss] ; expect: == [178.182.187.0 120.120.120.0 62.57.52.0 235.245.255.0 134.134.134.0 19.9.0.0 178.182.187.0 163.163.163.0 105.101.96.0]

; Geometry. A missing mandatory argument drops the effect; a 0x0 flip and
; an unsupported angle change nothing.
fx [flip] ; expect: == [48.32.16.0 48.32.16.0 48.32.16.0 48.32.16.0 240.240.240.0 48.32.16.0 96.80.64.0 48.32.16.0 48.32.16.0]
fx [flip 0x1] ; expect: == [48.32.16.0 48.32.16.0 96.80.64.0 48.32.16.0 240.240.240.0 48.32.16.0 48.32.16.0 48.32.16.0 48.32.16.0]
fx [flip 0x0] ; expect: == [48.32.16.0 48.32.16.0 48.32.16.0 48.32.16.0 240.240.240.0 48.32.16.0 48.32.16.0 48.32.16.0 96.80.64.0]
fx [reflect] ; expect: == [48.32.16.0 48.32.16.0 48.32.16.0 48.32.16.0 240.240.240.0 48.32.16.0 48.32.16.0 48.32.16.0 96.80.64.0]
fx [reflect 0x1] ; expect: == [48.32.16.0 48.32.16.0 48.32.16.0 48.32.16.0 240.240.240.0 48.32.16.0 48.32.16.0 48.32.16.0 48.32.16.0]
fx [reflect -1x0] ; expect: == [48.32.16.0 48.32.16.0 48.32.16.0 48.32.16.0 240.240.240.0 48.32.16.0 96.80.64.0 48.32.16.0 96.80.64.0]
fx [rotate 90] ; expect: == [48.32.16.0 48.32.16.0 48.32.16.0 48.32.16.0 240.240.240.0 48.32.16.0 96.80.64.0 48.32.16.0 48.32.16.0]
fx [rotate 270] ; expect: == [48.32.16.0 48.32.16.0 96.80.64.0 48.32.16.0 240.240.240.0 48.32.16.0 48.32.16.0 48.32.16.0 48.32.16.0]
fx [rotate 180] ; expect: == [96.80.64.0 48.32.16.0 48.32.16.0 48.32.16.0 240.240.240.0 48.32.16.0 48.32.16.0 48.32.16.0 48.32.16.0]
fx [rotate 45] ; expect: Only angles of 90, 180 and 270 allowed in ROTATE.
; A crop reaching outside the image shows the body there; a negative size does nothing.
fx [crop 1x1 2x2] ; expect: == [240.240.240.0 48.32.16.0 0.0.0.0 48.32.16.0 96.80.64.0 0.0.0.0 0.0.0.0 0.0.0.0 0.0.0.0]
fx [crop -1x-1] ; expect: == [0.0.0.0 0.0.0.0 0.0.0.0 0.0.0.0 48.32.16.0 48.32.16.0 0.0.0.0 48.32.16.0 240.240.240.0]
fx [crop 0x0 -2x2] ; expect: == [48.32.16.0 48.32.16.0 48.32.16.0 48.32.16.0 240.240.240.0 48.32.16.0 48.32.16.0 48.32.16.0 96.80.64.0]

; After all of that the face's own image is as it was.
src/size ; expect: == 3x3
src = make image! reduce [3x3 original] ; expect: == true

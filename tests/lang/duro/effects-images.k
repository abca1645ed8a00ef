; Effects that make working images: gradients, size changes, keys, shadows
; and painted effects. look draws an image as text: . black, # white, + other.
px: func [i x y] [pick i y * i/size/x + x + 1]
all-px: func [i /local r] [r: copy [] repeat y i/size/y [repeat x i/size/x [append r px i x - 1 y - 1]] r]
look: func [i /local r s p] [r: copy [] repeat y i/size/y [s: copy "" repeat x i/size/x [p: px i x - 1 y - 1 append s either p = 0.0.0.0 ["."] [either p = 255.255.255.0 ["#"] ["+"]]] append r s] r]
f: make face [size: 3x3 color: 0.0.0 edge: none image: make image! [3x3 #{102030 102030 102030 102030 F0F0F0 102030 102030 102030 405060}]]
fx: func [e] [f/effect: e all-px to-image f]

; Gradients: t / n of the way from colour1 to colour2; a diagonal measures
; from the corner the direction points away from.
fx [gradient 0x1 0.0.0 90.90.90] ; expect: == [0.0.0.0 0.0.0.0 0.0.0.0 30.30.30.0 30.30.30.0 30.30.30.0 60.60.60.0 60.60.60.0 60.60.60.0]
fx [gradient 0x-1 0.0.0 90.90.90] ; expect: == [60.60.60.0 60.60.60.0 60.60.60.0 30.30.30.0 30.30.30.0 30.30.30.0 0.0.0.0 0.0.0.0 0.0.0.0]
fx [gradient -1x0 0.0.0 90.90.90] ; expect: == [60.60.60.0 30.30.30.0 0.0.0.0 60.60.60.0 30.30.30.0 0.0.0.0 60.60.60.0 30.30.30.0 0.0.0.0]
fx [gradient 1x1 0.0.0 90.90.90] ; expect: == [0.0.0.0 22.22.22.0 45.45.45.0 22.22.22.0 22.22.22.0 45.45.45.0 45.45.45.0 45.45.45.0 45.45.45.0]
fx [gradcol 1x0 128.128.128 255.255.255] ; expect: == [48.32.16.0 63.42.21.0 79.53.26.0 48.32.16.0 255.255.255.0 79.53.26.0 48.32.16.0 63.42.21.0 159.132.106.0]
fx [gradmul 1x0 128.128.128 255.255.255] ; expect: == [48.32.16.0 131.115.99.0 215.199.183.0 48.32.16.0 255.255.255.0 215.199.183.0 48.32.16.0 131.115.99.0 255.247.231.0]
; Without colours: from the body colour to its inverse, left to right.
g: make face [size: 2x1 color: 0.0.200 edge: none effect: [gradient]] all-px to-image g ; expect: == [0.0.200.0 127.127.128.0]

; Size changes of a 2x2 image on a 4x3 face.
h: make face [size: 4x3 color: 0.0.0 edge: none image: make image! [2x2 #{FFFFFF 000000 808080 FFFFFF}]]
hx: func [e] [h/effect: e look to-image h]
hx [fit] ; expect: == ["##.." "##.." "++##"]
hx [aspect] ; expect: == ["##.." "##.." "++#."]
hx [tile] ; expect: == ["#.#." "+#+#" "#.#."]
hx [clip] ; expect: == ["#..." "+#.." "...."]
hx [extend 0x0 1x1] ; expect: == ["##.." "##.." "++#."]
hx [extend 5x5 1x1] ; expect: == ["#..." "+#.." "...."]
; tile-duro lines the tiles up with the window: a face one pixel in starts with the second column.
d: make face [size: 5x1 color: 0.0.0 edge: none pane: make face [offset: 1x0 size: 4x1 color: 0.0.0 edge: none image: make image! [2x1 #{FFFFFF 000000}] effect: [tile-duro]]]
look to-image d ; expect: == ["..#.#"]
d/pane/effect: [tile] look to-image d ; expect: == [".#.#."]

; Keys: a key colour, or a luma level, lets the face colour through.
h/color: 0.0.255
h/effect: [key 0.0.0] px to-image h 1 0 ; expect: == 0.0.255.0
h/effect: [key] px to-image h 1 0 ; expect: == 0.0.255.0
h/effect: [key 200] i: to-image h reduce [px i 0 0 px i 1 0 px i 0 1] ; expect: == [255.255.255.0 0.0.255.0 0.0.255.0]
; A pending key is applied before an effect that asks for it: the keyed
; pixel is inverted with the rest and still shows the face colour.
h/effect: [key 0.0.0 invert] px to-image h 1 0 ; expect: == 0.0.255.0

; Shadow: four pixels right and down, half transparent, over a white face;
; smooth blurs its edge.
w: make face [size: 7x7 color: 255.255.255 edge: none image: make image! [2x2 #{000000 000000 000000 000000}]]
w/effect: [shadow] i: to-image w reduce [px i 4 4 px i 5 5 px i 3 4 px i 4 3 px i 6 6] ; expect: == [128.128.128.0 128.128.128.0 255.255.255.0 255.255.255.0 255.255.255.0]
w/effect: [shadow smooth] i: to-image w reduce [px i 4 4 px i 5 5 px i 6 6] ; expect: == [178.178.178.0 178.178.178.0 255.255.255.0]
; Anti-alias: a transparent pixel between two opaque ones takes their colour, partly.
a: make face [size: 3x1 color: 0.0.0 edge: none image: make image! [3x1 #{FFFFFF 000000 FFFFFF} #{00FF00}]]
a/effect: [anti-alias] all-px to-image a ; expect: == [255.255.255.0 86.86.86.0 255.255.255.0]

; Painted effects on an 8x6 face.
p: make face [size: 8x6 color: 0.0.0 edge: none]
pe: func [e] [p/effect: e look to-image p]
pe [cross 255.255.255] ; expect: == ["#......#" ".##..##." "...##..." "...##..." ".##..##." "#......#"]
pe [oval 255.255.255] ; expect: == ["########" "#......#" "........" "........" "#......#" "########"]
pe [arrow 255.255.255] ; expect: == ["...##..." "..####.." ".######." "########" "........" "........"]
pe [grid 3x3 1x1 255.255.255] ; expect: == [".#..#..#" "########" ".#..#..#" ".#..#..#" "########" ".#..#..#"]
pe [grid 4x4 0x0 255.255.255 2] ; expect: == ["########" "########" "##..##.." "##..##.." "########" "########"]
; A spacing below 1 is 1: every pixel is on a line.
pe [grid 0x0 255.255.255] ; expect: == ["########" "########" "########" "########" "########" "########"]
pe [chisel] ; expect: == [".......+" "......++" ".....+++" "++++++++" "++++++++" "++++++++"]
; round: the ends cut to quarter circles (outlined), the corners transparent;
; a direction with two non-zero parts is refused.
p/color: 255.255.255 pe [round 1x0 0.0.0 3 1] ; expect: == ["........" "..####.." ".######." ".######." "..####.." "........"]
pe [round 1x1] ; expect: == ["########" "########" "########" "########" "########" "########"]
; The rounded corners show the parent through them.
rp: make face [size: 8x6 color: 255.0.0 edge: none pane: make face [size: 8x6 color: 255.255.255 edge: none effect: [round 1x0 0.0.255 3 1]]]
i: to-image rp reduce [px i 0 0 px i 1 1 px i 3 3] ; expect: == [255.0.0.0 0.0.255.0 255.255.255.0]

; func: a function of one argument gets the image and gives the next; an
; error inside it is dropped, and other functions are not called.
u: make face [size: 2x1 color: 0.0.0 edge: none image: make image! [2x1 #{FFFFFF FFFFFF}]]
u/effect: reduce ['func func [im] [make image! [1x1 #{0000FF}]]] all-px to-image u ; expect: == [255.0.0.0 0.0.0.0]
u/effect: reduce ['func func [im] [im/1: 1.2.3 im] 'invert] reduce [all-px to-image u u/image/1] ; expect: == [[254.253.252.0 0.0.0.0] 255.255.255.0]
u/effect: reduce ['func func [im] [1 / 0] 'invert] all-px to-image u ; expect: == [0.0.0.0 0.0.0.0]
u/effect: reduce ['func func [im x] [make image! [1x1 #{0000FF}]]] all-px to-image u ; expect: == [255.255.255.0 255.255.255.0]
; merge lays the face's image over what is behind it.
m: make face [size: 2x1 color: 0.0.0 edge: none pane: make face [size: 2x1 color: none edge: none image: make image! [2x1 #{FFFFFF 0000FF} #{00FF}] effect: [merge invert]]]
all-px to-image m ; expect: == [0.0.0.0 255.255.255.0]
; Effects on an edge paint its ring.
e: make face [size: 3x3 color: 0.0.0 edge: make edge [color: 255.0.0 size: 1x1 effect: [invert]]]
i: to-image e reduce [px i 0 0 px i 1 1] ; expect: == [0.255.255.0 0.0.0.0]
; A working image past the largest image is refused with an error, not made.
h/effect: [extend 0x0 2147483647x1] error? try [to-image h] ; expect: == true
h/effect: [crop 0x0 40000x1] error? try [to-image h] ; expect: == true

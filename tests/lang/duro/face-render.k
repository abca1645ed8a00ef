; to-image renders a face tree off screen; pixels are read back as tuples.
px: func [i x y] [pick i y * i/size/x + x + 1]
row: func [i y /local r] [r: copy [] repeat x i/size/x [append r px i x - 1 y] r]
plain: make face [size: 3x2 color: 10.20.30 edge: none]
i: to-image plain i/size ; expect: == 3x2
row i 1 ; expect: == [10.20.30.0 10.20.30.0 10.20.30.0]

; Bevel: top and left light, bottom and right dark, mitred corners; ibevel swaps.
b: make face [size: 6x5 color: 0.0.255 edge: make edge [color: 100.100.100 effect: 'bevel size: 2x2]]
i: to-image b reduce [px i 0 0 px i 5 4 px i 0 3 px i 1 3 px i 0 4 px i 5 1 px i 4 0 px i 4 1 px i 2 2] ; expect: == [163.163.163.0 37.37.37.0 163.163.163.0 37.37.37.0 37.37.37.0 37.37.37.0 163.163.163.0 37.37.37.0 0.0.255.0]
b/edge/effect: 'ibevel i: to-image b reduce [px i 0 0 px i 5 4 px i 2 2] ; expect: == [37.37.37.0 163.163.163.0 0.0.255.0]
; A coloured bevel keeps hue and saturation and moves the value by a quarter.
b/edge/effect: 'bevel b/edge/color: 0.0.128 i: to-image b reduce [px i 0 0 px i 5 4] ; expect: == [0.0.191.0 0.0.64.0]

; Bezel: the ring in the edge colour, dark trapezoids on the sides.
z: make face [size: 8x8 color: 0.0.0 edge: make edge [color: 200.100.50 effect: 'bezel size: 2x2]]
i: to-image z reduce [px i 3 0 px i 0 3 px i 0 1 px i 7 4 px i 3 3] ; expect: == [200.100.50.0 100.50.25.0 200.100.50.0 100.50.25.0 0.0.0.0]
z/edge/effect: 'ibezel i: to-image z reduce [px i 3 0 px i 0 3] ; expect: == [100.50.25.0 200.100.50.0]

; Nubs paint corners, thin lines and centred nubs; the rest of the ring stays
; as it was (black in a new image). With a zero edge side nothing is drawn.
n: make face [size: 20x20 color: 255.255.255 edge: make edge [color: 255.0.0 effect: 'nubs size: 4x4]]
i: to-image n reduce [px i 0 0 px i 5 3 px i 5 1 px i 8 0 px i 3 5 px i 1 5 px i 10 10] ; expect: == [255.0.0.0 255.0.0.0 0.0.0.0 255.0.0.0 255.0.0.0 0.0.0.0 255.255.255.0]
n/edge/size: 0x4 i: to-image n reduce [px i 0 0 px i 10 1 px i 10 10] ; expect: == [0.0.0.0 0.0.0.0 255.255.255.0]

; An edge as thick as half the face is not drawn: the body fills it all.
t: make face [size: 20x20 color: 1.2.3 edge: make edge [size: 10x10]]
i: to-image t reduce [px i 0 0 px i 19 19] ; expect: == [1.2.3.0 1.2.3.0]
; Any other edge effect paints the ring like a body, in the edge colour.
t/edge: make t/edge [size: 1x1 effect: 'flat color: 9.9.9] i: to-image t reduce [px i 0 0 px i 1 1] ; expect: == [9.9.9.0 1.2.3.0]

; Children: offsets from the parent's inner origin, clipped by the parent's
; inner area (the edge under a child that overhangs is still drawn); later siblings cover earlier ones; hidden ones are skipped.
kid: func [o s c] [make face [offset: o size: s color: c edge: none]]
p: make face [size: 6x4 color: 0.0.0 edge: make edge [color: 50.50.50 effect: 'flat size: 1x1] pane: reduce [kid 1x0 10x10 255.0.0 kid 2x1 1x1 0.255.0]]
i: to-image p reduce [px i 1 1 px i 2 1 px i 3 2 px i 4 2 px i 5 2 px i 0 0] ; expect: == [0.0.0.0 255.0.0.0 0.255.0.0 255.0.0.0 50.50.50.0 50.50.50.0]
p/pane/2/show?: false i: to-image p px i 4 2 ; expect: == 255.0.0.0
p/pane: kid 0x0 2x2 1.1.1 i: to-image p reduce [px i 1 1 px i 3 1] ; expect: == [1.1.1.0 0.0.0.0]
; A function pane is asked for its faces by number until it gives none.
p/pane: func [f n] [if n <= 2 [kid to-pair reduce [n 0] 1x1 to-tuple reduce [n n n]]] i: to-image p reduce [px i 1 1 px i 2 1 px i 3 1] ; expect: == [0.0.0.0 1.1.1.0 2.2.2.0]

; Images over the body: an opaque image is copied, a smaller one lies on the
; body colour, an alpha pixel blends with what is under it.
w: make face [size: 3x1 color: 0.0.0 edge: none image: make image! [2x1 #{FFFFFF102030}]]
row to-image w 0 ; expect: == [255.255.255.0 48.32.16.0 0.0.0.0]
w/image: make image! [1x1 #{FFFFFF} #{80}] px to-image w 0 0 ; expect: == 127.127.127.0
w/image: make image! [1x1 #{FFFFFF} #{FF}] px to-image w 0 0 ; expect: == 0.0.0.0
; No colour and no image: a saved-area image is put back.
s: make face [size: 2x1 color: none edge: none saved-area: make image! [2x1 #{0102030A0B0C}]]
row to-image s 0 ; expect: == [3.2.1.0 12.11.10.0]

; A redraw feel hears draw with the face's origin; to-image leaves show? as it was.
log: copy [] r: make face [size: 2x2 show?: false feel: make feel [redraw: func [f a o] [append log reduce [a o]]]]
i: to-image r reduce [log r/show?] ; expect: == [[draw 0x0] false]

; A span larger than the size scales logical coordinates down to pixels.
sc: make face [size: 2x2 span: 4x4 color: 0.0.0 edge: none pane: reduce [kid 2x0 2x4 7.7.7]]
i: to-image sc reduce [i/size px i 0 0 px i 1 0 px i 1 1] ; expect: == [2x2 0.0.0.0 7.7.7.0 7.7.7.0]

; What is not a face gives none; a size past the largest image is refused.
to-image make object! [a: 1] ; expect: == none
to-image make face [size: 0x5] ; expect: == none
to-image make face [size: 40000x1] ; expect: ** Script Error: Invalid argument: 40000x1

; The draw dialect through the draw effect. look draws an image as text:
; . black, # white, r red, b blue, g green.
px: func [i x y] [pick i y * i/size/x + x + 1]
look: func [i /local r s p] [r: copy [] repeat y i/size/y [s: copy "" repeat x i/size/x [p: px i x - 1 y - 1 append s any [select [0.0.0.0 "." 255.255.255.0 "#" 255.0.0.0 "r" 0.0.255.0 "b" 0.255.0.0 "g"] p "?"]] append r s] r]
f: make face [size: 12x8 color: 0.0.0 edge: none]
dr: func [d] [f/effect: reduce ['draw d] look to-image f]

; Pens and patterns: runs alternate pen and gap colour and go on from
; segment to segment; a gap colour of none leaves the pixels alone.
dr [line-pattern 4 2 pen 255.0.0 0.0.255 line 0x0 11x0 line 0x1 11x1 pen 0.255.0 none line-pattern 3 line 0x2 11x2] ; expect: == ["rrrrbbrrrrbb" "rrrrbbrrrrbb" "ggg...ggg..." "............" "............" "............" "............" "............"]
; The pen starts as the body colour inverted.
dr [line 0x0 11x3 pen 255.0.0 line 0x7 5x0] ; expect: == ["##...r......" "..##r#......" "....r.####.." "...r......##" "..r........." ".r.........." ".r.........." "r..........."]
; Without a pen lines draw nothing, fills still work; a box's fill stays strictly inside its corners.
dr [pen none line 0x0 11x7 fill-pen 255.0.0 box 1x1 5x5] ; expect: == ["............" "............" "..rrr......." "..rrr......." "..rrr......." "............" "............" "............"]
dr [pen 255.255.255 fill-pen 0.0.255 box 10x6 1x1] ; expect: == ["............" ".##########." ".#bbbbbbbb#." ".#bbbbbbbb#." ".#bbbbbbbb#." ".#bbbbbbbb#." ".##########." "............"]
f/size: 24x24 f/effect: [draw [pen none fill-pen 255.0.0 box 10x10 20x20]] i: to-image f n: 0 repeat k length? i [if 255.0.0.0 = pick i k [n: n + 1]] reduce [n px i 11 11 px i 19 19 px i 10 11 px i 20 19] ; expect: == [81 255.0.0.0 255.0.0.0 0.0.0.0 0.0.0.0]
f/size: 12x8
; Polygons: filled inside the outline (nonzero winding), or outlined and closed.
dr [fill-pen 255.0.0 polygon 1x1 8x1 8x6 1x6] ; expect: == ["............" "............" "..rrrrrr...." "..rrrrrr...." "..rrrrrr...." "..rrrrrr...." "............" "............"]
dr [fill-pen 255.0.0 polygon 1x1 10x1 1x7 10x7] ; expect: == ["............" "............" "....rrrr...." ".....rr....." "............" ".....rr....." "....rrrr...." "............"]
dr [polygon 1x1 8x1 4x6] ; expect: == ["............" ".########..." "..#....#...." "..#...#....." "...#..#....." "...#.#......" "....#......." "............"]
; Two points: nothing with a fill pen, a line there and back without one.
dr [fill-pen 255.0.0 polygon 1x1 8x1] ; expect: == ["............" "............" "............" "............" "............" "............" "............" "............"]
dr [polygon 1x1 8x1] ; expect: == ["............" ".########..." "............" "............" "............" "............" "............" "............"]
; Circles: the outline in the pen (or the fill pen with pen fill), the inside in the fill pen; a negative radius or none draws nothing.
dr [fill-pen 0.0.255 circle 5x3 3] ; expect: == ["....###....." "...#bbb#...." "..#bbbbb#..." "..#bbbbb#..." "..#bbbbb#..." "...#bbb#...." "....###....." "............"]
dr [pen fill fill-pen 0.255.0 circle 5x3 2] ; expect: == ["............" "....ggg....." "...ggggg...." "...ggggg...." "...ggggg...." "....ggg....." "............" "............"]
dr [circle 5x3 -1 circle 0x0 circle 5x3 2000000000] ; expect: == ["............" "............" "............" "............" "............" "............" "............" "............"]
; Flood fills: the seed's colour, or everything up to a border colour; outside the image, or without a fill pen, nothing.
dr [pen 255.255.255 box 1x1 10x6 fill-pen 255.0.0 flood 3x3 flood -1x0] ; expect: == ["............" ".##########." ".#rrrrrrrr#." ".#rrrrrrrr#." ".#rrrrrrrr#." ".#rrrrrrrr#." ".##########." "............"]
dr [pen 255.255.255 line 0x4 11x4 fill-pen 0.255.0 flood 2x1 255.255.255] ; expect: == ["gggggggggggg" "gggggggggggg" "gggggggggggg" "gggggggggggg" "############" "............" "............" "............"]
dr [pen 255.255.255 line 0x4 11x4 flood 2x1] ; expect: == ["............" "............" "............" "............" "############" "............" "............" "............"]
; Images are pasted clipped, skipping the key colour.
dr [image 1x1 (make image! [2x2 #{0000FF 00FF00 0000FF 0000FF}]) 255.0.0 image -1x6 (make image! [2x2 #{FFFFFF FFFFFF FFFFFF FFFFFF}])] ; expect: == ["............" "..g........." "............" "............" "............" "............" "#..........." "#..........."]
; Expressions are evaluated; their errors are the caller's.
dr [pen (to-tuple [255 0 0]) line 0x0 (3x0 * 2)] ; expect: == ["rrrrrrr....." "............" "............" "............" "............" "............" "............" "............"]
dr [line 0x0 (1 / 0)] ; expect: ** Math Error: Attempt to divide by zero
; An error value an expression gives is raised again.
dr [line 0x0 (try [1 / 0])] ; expect: ** Math Error: Attempt to divide by zero
; Draw paints into a copy: the face's own image is untouched.
f/image: make image! [2x1 #{FFFFFF FFFFFF}] f/effect: [draw [pen 255.0.0 line 0x0 5x0]] i: to-image f reduce [px i 0 0 px i 1 0 px i 2 0 f/image/1] ; expect: == [255.0.0.0 255.0.0.0 0.0.0.0 255.255.255.0]
; Coordinates far outside cost nothing and keep the pattern's phase.
f/image: none dr [line-pattern 2 1 pen 255.0.0 line -1000001x0 1000001x0 line -10x1 10x1 fill-pen 0.0.255 box -2000000000x2 2000000000x2000000000] ; expect: == [".rr.rr.rr.rr" "r.rr.rr.rr.." ".rr.rr.rr.rr" "bbbbbbbbbbbb" "bbbbbbbbbbbb" "bbbbbbbbbbbb" "bbbbbbbbbbbb" "bbbbbbbbbbbb"]

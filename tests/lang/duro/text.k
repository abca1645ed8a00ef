; Face text: measuring, layout with para, the caret natives and drawing.
plain: make face [size: 200x100 edge: none text: "" para: make para [origin: 0x0 margin: 0x0 tabs: 40 wrap?: false] font: make font [name: "DejaVu Sans" size: 12 align: 'left valign: 'top]]
f: make plain []
; An empty text is the overhangs by one line; a trailing line feed adds a line.
empty: size-text f empty ; expect: == 2x15
f/text: "a^/" size-text f ; expect: == 10x30
f/text: none size-text f ; expect: == none
f/text: "a" f/font: none size-text f ; expect: == none
size-text 1 ; expect: ** Script Error: size-text expected face argument of type: object
f/font: plain/font f/text: [1 "b" #"c"] size-text f ; expect: == 25x15
; Tabs: to the next multiple of the interval, the next stop of a block, else 40.
f/text: "mmmmmm" before: caret-to-offset f tail f/text before ; expect: == 67x0
f/text: "mmmmmm^-x" caret-to-offset f back tail f/text ; expect: == 80x0
f/para: none (caret-to-offset f back tail f/text) - before ; expect: == 40x0
f/para: make plain/para [tabs: [10 100]] caret-to-offset f back tail f/text ; expect: == 100x0
f/para: make plain/para [tabs: -5] caret-to-offset f back tail f/text ; expect: == 107x0
; Past the end of a line: before its trailing blanks; above the text: its head.
f/para: plain/para f/text: "ab   ^/cd" index? offset-to-caret f 150x2 ; expect: == 3
index? offset-to-caret f 150x20 ; expect: == 9
index? offset-to-caret f 5x-30 ; expect: == 1
; Alignment: right puts the line at the area's width less its own; the pen starts after the left overhang.
f/font: make plain/font [align: 'right] f/text: "ab" (caret-to-offset f f/text) + (size-text f) ; expect: == 201x15
f/font: make plain/font [align: 'center] f/text: "ab" (caret-to-offset f f/text) * 2 + (size-text f) ; expect: == 202x15
f/font: make plain/font [valign: 'bottom] caret-to-offset f f/text ; expect: == 1x85
f/font: make plain/font [valign: 'middle space: 0x3] caret-to-offset f f/text ; expect: == 1x44

; Wrapping: a word wider than the face breaks inside it; blanks at a wrap belong to no line.
w: make plain [size: 30x100 para: make plain/para [wrap?: true] text: "mmmmmmmm"]
li: make line-info []
textinfo w li 0 reduce [index? li/start li/num-chars li/offset li/size] ; expect: == [1 2 0x0 24x15]
textinfo w li 9 ; expect: == none
w/size: 28x100 w/text: "ab   cd ef" textinfo w li 1 reduce [li/start li/num-chars li/offset] ; expect: == ["cd ef" 3 0x15]
textinfo w li at w/text 4 reduce [index? li/start li/num-chars] ; expect: == [1 5]

; Caret round trips over a wrapped paragraph with tabs, indent, spacing,
; centring and an edge: every position maps back to itself.
t: "The quick^-brown fox jumps^/over the lazy dog and^-keeps running far away"
g: make face [size: 120x200 edge: make edge [size: 3x3] text: t para: make para [wrap?: true tabs: 30 origin: 4x4 margin: 4x4 indent: 10x2] font: make font [name: "arial" size: 13 align: 'center space: 1x1]]
round-trip: func [g /local bad c] [bad: copy [] repeat i 1 + length? g/text [c: offset-to-caret g caret-to-offset g at g/text i if i <> index? c [append bad reduce [i index? c]]] bad]
round-trip g ; expect: == []
; Every line fits the area, and the lines cover the text.
widths: func [g /local li n out] [li: make line-info [] n: 0 out: copy [] while [textinfo g li n] [append out li/size/x n: n + 1] out]
lines-fit: func [g /local ok] [ok: true foreach x widths g [if x > (g/size/x - 14) [ok: false]] ok]
lines-fit g ; expect: == true
length? widths g ; expect: == 7
; A long text keeps its lines in line-list; the kept lines give the same answers, and are not used for another layout.
long: make g [text: head insert/dup copy t " and so on" 20]
first-pass: round-trip long block? long/line-list ; expect: == true
first-pass = round-trip long ; expect: == true
long/size: 200x400 (round-trip long) = round-trip make long [line-list: none] ; expect: == true

; Fonts: arial is Liberation Sans, an unknown face is the default sans one, fixed is monospaced.
m: func [n s t] [size-text make plain [text: t font: make plain/font [name: n style: s]]]
(m "no-such-font" none "Hello") = m "DejaVu Sans" none "Hello" ; expect: == true
(m "arial" none "Hello") = m "Liberation Sans" none "Hello" ; expect: == true
(m "no-such-font" 'fixed "iii") = m "no-such-font" 'fixed "mmm" ; expect: == true
(m "arial" 'bold "WWWWW") <> m "arial" none "WWWWW" ; expect: == true
m "arial" [bold blink] "x" ; expect: Bad font style!

; Drawing: ink in the text colour, its shadow halving what is under it.
px: func [i x y] [pick i y * i/size/x + x + 1]
d: make face [size: 24x24 color: 200.200.200 edge: none text: "I" para: make para [origin: 0x0 margin: 0x0] font: make font [name: "DejaVu Sans" size: 20 align: 'left valign: 'top color: 255.0.0 shadow: 3x0]]
i: to-image d reduce [px i 3 10 px i 4 10 px i 5 10 px i 6 10 px i 7 10 px i 8 10] ; expect: == [255.0.0.0 255.0.0.0 200.200.200.0 100.100.100.0 100.100.100.0 200.200.200.0]
; The caret: two pixels ending at its offset, one line high.
system/duro/focal-face: d system/duro/caret: d/text
c: caret-to-offset d d/text i: to-image d reduce [c px i c/x - 1 10 px i c/x 10 px i c/x 0] ; expect: == [1x0 255.0.0.0 255.0.0.0 255.0.0.0]
; A highlight inverts the cells: the background takes the colour, the ink keeps what was under it.
system/duro/caret: none system/duro/highlight-start: d/text system/duro/highlight-end: tail d/text
i: to-image d reduce [px i 3 10 px i 1 10 px i 1 22 px i 10 10] ; expect: == [200.200.200.0 255.0.0.0 255.0.0.0 200.200.200.0]
system/duro/focal-face: none
; Underline: one line at the line's foot, less half the descent.
d/font: make d/font [style: 'underline shadow: none] i: to-image d reduce [px i 1 22 px i 1 21] ; expect: == [255.0.0.0 200.200.200.0]
; A face in a pane draws its text too.
outer: make face [size: 30x30 color: 0.0.0 edge: none text: none pane: make d [font: make d/font [shadow: none]]]
i: to-image outer reduce [px i 3 10 px i 8 10] ; expect: == [255.0.0.0 200.200.200.0]
; Hostile paragraphs and fonts measure and draw without overflowing.
h: make plain [text: "a^-b c d e f g" font: make plain/font [space: 16777216x16777216 size: -5] para: make plain/para [tabs: [2147483647] indent: -16777216x16777216 wrap?: true origin: 16777216x0]]
pair? size-text h ; expect: == true
h/para/tabs: 2147483647 pair? caret-to-offset h tail h/text ; expect: == true
index? offset-to-caret h 2147483647x-2147483647 ; expect: == 1
h/color: 0.0.0 image? to-image h ; expect: == true
; The draw dialect's text: the glyphs in the pen colour with the pen at the position; nothing without a font object; far off positions are clipped.
dt: make face [size: 24x24 color: 0.0.0 edge: none effect: [draw [pen 255.255.0 font make face/font [name: "DejaVu Sans" size: 20] text 1x0 "I"]]]
i: to-image dt reduce [px i 3 10 px i 4 10 px i 5 10 px i 2 10] ; expect: == [255.255.0.0 255.255.0.0 0.0.0.0 0.0.0.0]
dt/effect: [draw [pen 255.255.0 font none text 1x0 "I"]] i: to-image dt px i 3 10 ; expect: == 0.0.0.0
dt/effect: [draw [pen 255.255.0 font make face/font [name: "DejaVu Sans" size: 20] text 1x0 "I" text 30000x0 "I" text -2147483647x5 "IIIII"]] i: to-image dt px i 3 10 ; expect: == 255.255.0.0

KESTO [Title: "Text, an image and a draw block in one face tree"]
; Makes the picture of the README: kesto -cs docs/text-image-draw.k /full/path/out.png
tile: make image! 40x40
repeat y 40 [repeat x 40 [poke tile y - 1 * 40 + x to-tuple reduce [x * 6 y * 6 160 0]]]
board: make face [
	size: 260x120 color: 250.250.240 edge: make edge [size: 2x2 color: 120.120.140 effect: 'bevel]
	text: "Caption in DejaVu Sans" font: make font [name: "DejaVu Sans" size: 14 color: 0.0.0 align: 'left valign: 'top]
	para: make para [origin: 8x6]
	pane: reduce [
		make face [offset: 10x40 size: 40x40 image: tile edge: none]
		make face [
			offset: 60x40 size: 180x70 color: 255.255.255 edge: none
			effect: [draw [pen 200.0.0 line 0x0 179x69 pen 0.0.200 fill-pen 255.200.0 circle 90x35 25 pen 0.120.0 box 5x5 60x30 text 100x50 "drawn text"]]
		]
	]
]
save/png to-file any [system/script/args "text-image-draw.png"] to-image board

KESTO [Title: "500 faces: open, 1,000 small changes, full redraws"]
ms: func [t] [(to-decimal difference now/precise t) * 1000]
faces: copy []
repeat i 500 [
	append faces make face [
		offset: to-pair reduce [(remainder i - 1 25) * 32 (to-integer i - 1 / 25) * 30]
		size: 30x28
		color: to-tuple reduce [remainder i * 7 256 remainder i * 13 256 remainder i * 29 256]
		edge: make edge [color: 128.128.128 size: 2x2]
	]
]
win: make face [text: "faces" size: 800x600 color: 255.255.255 edge: none pane: faces]
t: now/precise
view/new win
print ["open:" to-integer ms t "ms"]
f: faces/250
home: f/offset
t: now/precise
repeat i 1000 [
	f/color: to-tuple reduce [remainder i 256 100 200]
	f/offset: home + to-pair reduce [remainder i 3 0]
	show f
]
print ["1000 changes:" to-integer ms t "ms"]
t: now/precise
loop 100 [show win]
print ["full redraw:" (to-integer (ms t) * 10) / 1000 "ms each"]

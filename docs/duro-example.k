KESTO [Title: "Duro example"]
clicks: 0
button: make face [
	offset: 20x20 size: 140x40 color: 40.120.200
	edge: make edge [color: 40.120.200 size: 3x3]
	feel: make feel [
		engage: func [face action event] [
			if action = 'down [
				clicks: clicks + 1
				face/color: either odd? clicks [200.60.40] [40.120.200]
				show face
			]
		]
	]
]
dot: make face [
	offset: 20x80 size: 10x10 color: 250.200.0 edge: none rate: 25
	feel: make feel [engage: func [face action event] [
		if action = 'time [face/offset: to-pair reduce [remainder face/offset/x + 2 150 80] show face]]]
]
view make face [text: "Duro" size: 180x110 color: 230.230.230 edge: none pane: reduce [button dot]]

KESTO [
	Title: "Graphics"
	Date: 18-Dec-2026
	Name: graphics
	Version: 1.0.5.3.1
]

; The face prototype and its parts. The host reads every field by its
; position, so the order of the fields below is fixed.
system/standard: make system/standard [
	face: make object! [
		type: 'face
		offset: 0x0
		size: 100x100
		span: none
		pane: none
		text: none
		color: 200.200.200
		image: none
		effect: none
		data: none
		edge: make object! [
			color: 200.200.200
			image: none
			effect: 'bevel
			size: 2x2
		]
		font: make object! [
			name: "arial"
			style: none
			size: 12
			color: 0.0.0
			offset: 2x2
			space: 0x0
			align: 'center
			valign: 'center
			shadow: none
		]
		para: make object! [
			origin: 2x2
			margin: 2x2
			indent: 0x0
			tabs: 40
			wrap?: true
			scroll: 0x0
		]
		feel: make object! [
			redraw: none
			detect: none
			over: none
			engage: none
		]
		saved-area: none
		rate: none
		show?: true
		options: none
		parent-face: none
		old-offset: none
		old-size: none
		line-list: none
		changes: none
		face-flags: 0
		action: none
	]
]
face: system/standard/face

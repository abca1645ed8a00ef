KESTO [
	Title: "Window events under a test X server"
	Purpose: {Opens a window of coloured faces and logs every feel call
	to the file named by its argument; the driver moves the pointer, clicks,
	types and reads the log.}
]
log-file: to-file system/script/args
log: func [value] [write/append log-file join reform value newline]
logger: make face/feel [
	over: func [f a o] [log ["over" f/text a]]
	engage: func [f a e] [
		if a <> 'time [log ["engage" f/text a e/offset]]
		if a = 'key [log ["key" f/text mold e/key]]
		if a = 'scroll-line [log ["wheel" f/text e/offset]]
	]
]
box: func [name where colour] [
	make face [text: name offset: where size: 60x40 color: colour edge: none feel: logger]
]
a: box "A" 20x20 255.0.0
b: box "B" 120x20 0.255.0
ticker: make face [
	text: "T" offset: 20x100 size: 20x20 color: 0.0.255 edge: none rate: 10
	ticks: 0
	feel: make face/feel [engage: func [f a e] [if a = 'time [f/data: 1 + any [f/data 0] if f/data = 3 [log "ticks 3"]]]]
]
win: make face [
	text: "Events" offset: 0x0 size: 200x150 color: 255.255.255 edge: none
	pane: reduce [a b ticker]
	feel: make face/feel [
		detect: func [f e] [
			if e/type = 'resize [log ["resize" f/size]]
			if e/type = 'close [log "close"]
			e
		]
	]
]
system/duro/focal-face: b
system/duro/caret: ""
view/new win
log "ready"
; A show that recolours a face, then a move of it.
wait 0.2
a/color: 255.255.0
show a
log "recoloured"
; An opaque face whose offset is the only change is moved by copying.
wait 0.2
a/offset: 20x60
a/changes: 'offset
show a
log "moved"
do-events
log "done"

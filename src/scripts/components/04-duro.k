KESTO [
	Title: "Duro and VAV"
	Date: 18-Dec-2026
	Name: duro
	Version: 1.0.5.3.1
]

show: native [
	"Displays a face or a block of faces, or updates them."
	face [object! block!]
]
hide: native [
	"Hides a face or a block of faces."
	face [object! block!]
	/show "Accepted; not used."
]

; The host reads these fields by position.
system/duro: make object! [
	screen-face: make face [
		type: 'screen
		offset: 0x0
		size: 1024x768
		pane: copy []
		color: none
		edge: none
		feel: none
		show?: true
	]
	focal-face: none
	caret: none
	highlight-start: none
	highlight-end: none
	title-size: 0x0
	resize-border: 0x0
	no-resize-border: 0x0
]

event-types: [down alt-down up alt-up move key scroll-line scroll-page time close resize offset active inactive]
special-keys: [page-up page-down end home left up right down insert f1 f2 f3 f4 f5 f6 f7 f8 f9 f10 f11 f12]
window-options: [resize no-title no-border all-over activate-on-show parent min-size]
feel-actions: [down alt-down up alt-up over away time key scroll-line scroll-page show hide draw]
edge-effects: [bevel ibevel bezel ibezel nubs]
change-words: [offset text activate]

; True in the windowed program, whose console is a window of its own:
; there start-up sandboxes scripts, reports with alerts and shows the
; desktop. Started from a terminal (the only console built on Linux so far)
; KESTO behaves as a command-line program, Duro or not.
duro-windowed?: false

; The event port is in the wait list while a window is open, so every
; wait handles window events then, and a wait with nothing else to wait for
; does not sleep for ever once the last window is gone.
event-port: open [scheme: 'event]
watch-events: func [/local list open?] [
	list: system/ports/wait-list
	open?: not empty? system/duro/screen-face/pane
	either open? [
		if not find list event-port [append list event-port]
	] [
		if find list event-port [remove find list event-port]
	]
	open?
]
; Queued events go to `do` one by one; the wait goes on while any window is open.
wake-event: func [port /local event] [
	while [event: pick port 1] [do event]
	not watch-events
]
event-port/awake: :wake-event

do-events: func ["Handles window events until the last window is closed."] [
	if not empty? system/duro/screen-face/pane [wait []]
]

view: func [
	"Shows a window face on the screen."
	face [object!]
	/new "Returns at once instead of handling events."
	/offset where [pair!]
	/options opts
	/title text [string!]
	/local pane result
] [
	if offset [face/offset: where]
	if options [face/options: opts]
	if title [face/text: text]
	pane: system/duro/screen-face/pane
	if none? find pane face [append pane face]
	watch-events
	; A window that cannot be opened leaves nothing behind.
	if error? set/any 'result try [show system/duro/screen-face] [
		if find pane face [remove find pane face]
		watch-events
		return :result
	]
	either new [face] [do-events face]
]

unview: func [
	"Closes a window face (the last one viewed when none given)."
	/only face [object!]
	/all
	/local pane
] [
	pane: system/duro/screen-face/pane
	either all [clear pane] [
		if not only [face: last pane]
		; (all is the refinement here)
		if face [if find pane face [remove find pane face]]
	]
	show system/duro/screen-face
	watch-events
]

center-face: func [
	"Centres a face on the screen (or within another face)."
	face [object!]
	/with outer [object!]
] [
	if not with [outer: system/duro/screen-face]
	face/offset: max 0x0 outer/size - face/size / 2
	face
]

; Bad window options are refused before any window opens, each with its own message.
clear system/duro/screen-face/pane view/new make face [options: [parent]] ; expect: ** User Error: Bad parent option
clear system/duro/screen-face/pane view/new make face [options: [min-size 5]] ; expect: ** User Error: Bad parent value
clear system/duro/screen-face/pane view/new make face [options: [resize min-size]] ; expect: ** User Error: Bad min-size option
clear system/duro/screen-face/pane view/new make face [options: [parent 5]] ; expect: ** User Error: Bad parent value
clear system/duro/screen-face/pane view/new make face [options: [resize sideways]] ; expect: ** User Error: Bad option value
clear system/duro/screen-face/pane view/new make face [options: [resize "big"]] ; expect: ** User Error: Bad option value
clear system/duro/screen-face/pane append system/duro/screen-face/pane 5 show system/duro/screen-face ; expect: ** User Error: bad face in screen pane!
system/duro/screen-face/pane: 5 show system/duro/screen-face ; expect: ** User Error: Main face pane not a block!
system/duro/screen-face/pane: copy [] ; expect: == []

; Fields of the wrong types at the host's positions are read as absent.
odd: make face [size: 2x2 offset: "x" color: 'red edge: 5 feel: 7 image: "no" effect: 9 pane: 10 rate: "r" show?: 1]
i: to-image odd i/size ; expect: == 2x2
kid: func [o s c] [make face [offset: o size: s color: c edge: none]]
; Children with no size, or far outside, draw nothing and break nothing.
p: make face [size: 3x1 color: 0.0.0 edge: none pane: reduce [kid 0x0 -5x-5 1.1.1 kid 2000000000x-2000000000 2000000000x2000000000 2.2.2 kid 2x0 1x1 3.3.3]]
i: to-image p reduce [pick i 1 pick i 3] ; expect: == [0.0.0.0 3.3.3.0]
; A pane that holds its own face is linked and drawn once.
p: make face [size: 2x1 color: 4.4.4 edge: none] p/pane: reduce [p] pick to-image p 1 ; expect: face in more than one pane
; A redraw that renders its own face into an image runs out of window slots,
; and every slot is given back.
deep: make face [size: 2x2 feel: make feel [redraw: func [f a o] [to-image f]]]
to-image deep ; expect: ** User Error: Too many windows open
pick to-image make face [size: 1x1 color: 5.5.5 edge: none] 1 ; expect: == 5.5.5.0
; A feel that raises passes its error on; the next render works.
bad: make face [size: 1x1 color: 6.6.6 edge: none feel: make feel [redraw: func [f a o] [1 / 0]]]
to-image bad ; expect: ** Math Error: Attempt to divide by zero
bad/feel: none pick to-image bad 1 ; expect: == 6.6.6.0

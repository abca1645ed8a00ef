; The system port: its modes, the tray dialect and the message queue. On
; Linux no window message is forwarded, and tray icons are shown only where
; a desktop tray runs: the interface and its errors are the same either way.

p: system/ports/system
port? p ; expect: == true
get-modes p 'system-modes ; expect: == [window winmsg tray endian]
get-modes p [endian window tray] ; expect: == [endian: little window: 0 tray: none]
set-modes p [window: 1] ; expect: ** Script Error: Invalid argument: window
set-modes p [endian: 'big] ; expect: ** Script Error: Invalid argument: endian

; The window-message list: repeats dropped, only integers, none empties it.
set-modes p [winmsg: [512 512 513]] get-modes p 'winmsg ; expect: == [512 513]
set-modes p [winmsg: 700] get-modes p 'winmsg ; expect: == [700]
set-modes p [winmsg: [1 x]] ; expect: ** Script Error: Invalid argument: x
get-modes p 'winmsg ; expect: == [700]
set-modes p [winmsg: "x"] ; expect: ** Script Error: Invalid argument: x
set-modes p [winmsg: none] get-modes p 'winmsg ; expect: == []

; The tray dialect: add, change, remove; bad commands and missing values.
set-modes p [tray: [add main [help: "Tip" menu: [open: "Open" bar quit: "Quit"]] add main [help: "Other"] remove other]] get-modes p 'tray ; expect: == none
set-modes p [tray: [frob]] ; expect: ** Script Error: Invalid argument: frob
set-modes p [tray: [add main]] ; expect: ** Script Error: Invalid argument: main
set-modes p [tray: [add 12 []]] ; expect: ** Script Error: Invalid argument: 12
set-modes p [tray: [remove]] ; expect: ** Script Error: Invalid argument: remove
set-modes p [tray: "x"] ; expect: ** Script Error: Invalid argument: x

; An empty queue: none, and first meets its end; clear is harmless.
pick p 1 ; expect: == none
error? try [first p] ; expect: == true
clear p pick p 1 ; expect: == none

KESTO [
	Title: "Tray icons under a test X server"
	Purpose: {Shows a tray icon and logs what the system port queues to the
	file named by its argument; the driver starts a tray, clicks the icon
	and its menu, and lets each step go on by creating a file of the step's
	name beside the log.}
]
log-file: to-file system/script/args
log: func [value] [write/append log-file join reform value newline]
p: system/ports/system
go-on: func [name] [until [wait 0.05 exists? join first split-path log-file name]]

set-modes p [tray: [add main [help: "Tip" menu: [open: "Open" bar quit: "Quit"]]]]
log "added"
; The driver starts the tray, clicks the icon, then chooses Quit from its
; menu, then opens the menu twice and leaves it without a choice.
go-on "picked"
loop 3 [log mold pick p 1]
log "waiting"
log ["woken" mold all [wait [p 20] pick p 1]]
log "waiting again"
log ["woken" mold all [wait [p 20] pick p 1]]
set-modes p [tray: [add main [help: "Changed"]]]
log "changed"
go-on "remove"
set-modes p [tray: [remove main remove other]]
log "removed"
go-on "two"
set-modes p [tray: [add a [] add b [help: "B"]]]
log "two"
go-on "close"
close p
log "closed"
go-on "end"
log "done"

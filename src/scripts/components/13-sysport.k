KESTO [
	Title: "System port"
	Date: 18-Dec-2026
	Name: sysport
	Version: 1.0.5.3.1
]

; The port of desktop messages: tray clicks and menus, window messages,
; console signals.
system/ports/system: open [scheme: 'system]

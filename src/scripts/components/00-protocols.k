KESTO [
	Title: "Internet Protocols"
	Date: 18-Dec-2026
	Name: protocols
	Version: 1.0.5.3.1
]
; The scheme handlers of the Internet protocols join this component with
; the network layer.

KESTO [
	Title: "Sound"
	Date: 18-Dec-2026
	Name: sound
	Version: 1.0.5.3.1
]

; A sound to play: insert it into a sound port. The host reads the fields
; by position.
system/standard/sound: sound: make object! [
	type: 'sound
	rate: 44100		; samples per second
	channels: 1		; 1 or 2
	bits: 16		; 8 or 16
	volume: 0.5		; 0.0 to 1.0
	data: none		; binary! frames; 16-bit samples high byte first, offset by 32768
]

; Loading RIFF WAVE data into sound objects: the header's fields, samples
; turned into the sound object's form, and data that lies about its sizes.

le32: func [n] [reverse debase/base to-hex n 16]
le16: func [n] [copy/part le32 n 2]
; A WAVE file: an fmt chunk of [fmt-size] bytes (format fields first),
; then a data chunk claiming [data-size] bytes and holding [samples].
wave: func [fmt-size channels rate bits data-size samples /local fmt] [
	fmt: rejoin [le16 1 le16 channels le32 rate le32 rate * channels * bits / 8 le16 channels * bits / 8 le16 bits]
	while [fmt-size > length? fmt] [append fmt #{00}]
	fmt: copy/part fmt fmt-size
	rejoin [#{52494646} le32 100 "WAVE" "fmt " le32 fmt-size fmt "data" le32 data-size samples]
]

s: load wave 16 1 22050 16 4 #{0080FF7F}
reduce [s/type s/rate s/channels s/bits s/volume] ; expect: == [sound 22050 1 16 0.5]
s/data ; expect: == #{0000FFFF}
object? system/standard/sound ; expect: == true

; 8-bit stereo stays as it is; a longer fmt chunk is stepped over.
s: load wave 18 2 8000 8 4 #{01020304}
reduce [s/rate s/channels s/bits s/data] ; expect: == [8000 2 8 #{01020304}]

; Half a frame at the end is dropped: 16-bit stereo frames are 4 bytes.
s: load wave 16 2 44100 16 7 #{00800080FF7FFF}
s/data ; expect: == #{00000000}

; Each lie or missing piece is bad data, never a read past the end.
failures: copy []
foreach [name data] reduce [
	"huge fmt size" head change skip wave 16 1 8000 8 1 #{80} 16 #{FFFFFFFF}
	"data past the end" wave 16 1 8000 8 2 #{80}
	"no samples" wave 16 1 8000 8 0 #{}
	"less than one frame" wave 16 2 8000 16 3 #{000000}
	"no channels" wave 16 0 8000 8 1 #{80}
	"rate 0" wave 16 1 0 8 1 #{80}
	"12 bits" wave 16 1 8000 12 2 #{0000}
	"short fmt" wave 14 1 8000 8 1 #{80}
	"truncated header" copy/part wave 16 1 8000 8 1 #{80} 30
	"truncated data chunk" copy/part wave 16 1 8000 8 1 #{80} 42
] [
	id: get in disarm try [load data] 'id
	if id <> 'bad-image [append failures name]
]
failures ; expect: == []

; Data that only starts like WAVE is not taken for it.
load #{5249464600000000574156} ; expect: == #{5249464600000000574156}

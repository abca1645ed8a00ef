KESTO [Title: "Memory past the first large page"]
; Start-up's small buffers and series headers share one large page; these
; values go well past it on both sides and must come through a collection.
b: copy []
repeat i 60000 [append b rejoin ["item-" i]]
o: copy []
repeat i 5000 [append o make object! [n: i tag: join "t" i]]
recycle
n: 0 foreach s b [n: n + length? s]
print [length? b n first b last b] ; expect: 60000 588894 item-1 item-60000
print [o/1/n o/5000/n o/5000/tag] ; expect: 1 5000 t5000
b: o: none
recycle
big: make string! 20000000
insert/dup big "ab" 5000000
print [length? big copy/part skip big 9999998 2] ; expect: 10000000 ab
c: copy []
repeat i 30000 [append c reduce [i form i]]
print [length? c pick c 59999 pick c 60000] ; expect: 60000 30000 30000
; New words grow the symbol table past the buffers it started with.
w: copy [] repeat i 4000 [append w to-word join "fresh-word-" i]
print [length? w last w] ; expect: 4000 fresh-word-4000
print [w/1 = to-word "FRESH-WORD-1" same? w/4000 to-word "fresh-word-4000"] ; expect: true true

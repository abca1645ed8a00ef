; load and save of image data: hand-made files that show each reader's rules
; and refusals. Decoding against other decoders is in the codecs integration test.
;
; png: a PNG from its header fields and chunk blocks [type data ...]; CRCs
; are not checked, so they are left 0.
be32: func [n] [to binary! reduce [to integer! n / 16777216 to integer! n / 65536 // 256 to integer! n / 256 // 256 n // 256]]
chunk: func [type data] [rejoin [be32 length? data to binary! type data #{00000000}]]
png: func [w h depth type chunks /local out] [
    out: rejoin [#{89504E470D0A1A0A} chunk "IHDR" rejoin [be32 w be32 h to binary! reduce [depth type 0 0 0]]]
    foreach [t d] chunks [append out chunk t d]
    append out chunk "IEND" #{}
]
idat: func [rows] [copy/part compress rows (length? compress rows) - 4]
; --- PNG -----------------------------------------------------------------------
pick load png 1 1 8 3 reduce ["PLTE" #{0A141E} "IDAT" idat #{0000}] 1 ; expect: == 10.20.30.0
load png 1 1 8 3 reduce ["PLTE" #{0A141E} "IDAT" idat #{0001}] ; expect: ** Access Error: Bad image data
load png 1 1 8 3 reduce ["IDAT" idat #{0000}] ; expect: ** Access Error: Bad image data
i: load png 2 1 8 0 reduce ["tRNS" #{0005} "IDAT" idat #{00 05 06}] reduce [pick i 1 pick i 2] ; expect: == [0.0.0.255 6.6.6.0]
i: load png 2 1 8 2 reduce ["tRNS" #{000100020003} "IDAT" idat #{00 010203 010204}] reduce [pick i 1 pick i 2] ; expect: == [0.0.0.255 1.2.4.0]
i: load png 3 1 16 6 reduce ["IDAT" idat #{00 FF00000000000000 1200340056008000 0100020003FFFFFF}] reduce [pick i 1 pick i 2 pick i 3] ; expect: == [0.0.0.255 18.52.86.128 1.2.3.0]
i: load png 3 1 8 4 reduce ["IDAT" idat #{00 1000 20FF 3080}] reduce [pick i 1 pick i 2 pick i 3] ; expect: == [0.0.0.255 32.32.32.0 48.48.48.127]
i: load png 4 1 2 0 reduce ["IDAT" idat #{00 1B}] reduce [pick i 1 pick i 2 pick i 3 pick i 4] ; expect: == [0.0.0.0 85.85.85.0 170.170.170.0 255.255.255.0]
; Each filter, over two rows of two RGB pixels: the second row is 1.2.3 and 4.5.6 whatever the filter.
foreach [f row] [0 #{010203040506} 1 #{010203030303} 2 #{000000000000} 3 #{010102020202} 4 #{000000000000}] [i: load png 2 2 8 2 reduce ["IDAT" idat rejoin [#{00 010203 040506} to binary! reduce [f] copy/part row 6]] prin [pick i 3 pick i 4 ""]] print "" ; expect: 1.2.3.0 4.5.6.0 1.2.3.0 4.5.6.0 1.2.3.0 4.5.6.0 1.2.3.0 4.5.6.0 1.2.3.0 4.5.6.0
length? load png 1 1 8 0 reduce ["abCd" #{01} "IDAT" idat #{0007}] ; expect: == 1
load png 1 1 8 0 reduce ["AbCd" #{01} "IDAT" idat #{0007}] ; expect: ** Access Error: Bad image data
load png 1 1 8 0 reduce ["a1Cd" #{} "IDAT" idat #{0007}] ; expect: ** Access Error: Bad image data
load png 1 1 3 0 reduce ["IDAT" idat #{0007}] ; expect: ** Access Error: Bad image data
load png 1 1 4 2 reduce ["IDAT" idat #{0007}] ; expect: ** Access Error: Bad image data
load png 0 1 8 0 reduce ["IDAT" idat #{0007}] ; expect: ** Access Error: Bad image data
load png 1 1 8 0 reduce ["IDAT" idat #{0507}] ; expect: ** Access Error: Bad image data
load png 1 2 8 0 reduce ["IDAT" idat #{0007}] ; expect: ** Access Error: Bad image data
load png 1 1 8 0 reduce ["IDAT" #{789C0102}] ; expect: ** Access Error: Bad image data
load png 40000 1 8 0 reduce ["IDAT" idat #{0007}] ; expect: ** Access Error: Bad image data
b: png 1 1 8 0 reduce ["IDAT" idat #{0007}] load copy/part b (length? b) - 20 ; expect: ** Access Error: Bad image data
load #{89504E470D0A1A0A0000000D49484452} ; expect: ** Access Error: Bad image data
; --- PNG writing ------------------------------------------------------------------
i: make image! 2x1 poke i 1 1.2.3 poke i 2 4.5.6 b: #{} save/png b i b/26 ; expect: == 2
poke i 2 4.5.6.255 b: #{} save/png b i b/26 ; expect: == 6
j: load b reduce [pick j 1 pick j 2] ; expect: == [1.2.3.0 0.0.0.255]
poke i 2 4.5.6.55 save/png b: #{} i j: load b pick j 2 ; expect: == 4.5.6.55
to string! copy/part find b "Software" 19 ; expect: == "Software^@KESTO/Duro"
save/png #{} make image! 0x3 ; expect: ** Script Error: Invalid argument: make image! [0x3 #{}]
save/png #{} "pixels" ; expect: ** Script Error: Invalid argument: pixels
save/bmp #{} 12 ; expect: ** Script Error: Invalid argument: 12
; --- BMP ---------------------------------------------------------------------------
i: make image! 3x1 poke i 2 10.20.30 b: #{} save/bmp b i length? b ; expect: == 66
copy/part skip b 54 12 ; expect: == #{0000001E140A000000000000}
j: load b reduce [j/size pick j 2] ; expect: == [3x1 10.20.30.0]
; bmp: a 2x2 file of [bits] and [compression] with a palette of red and green.
bmp: func [bits compression data] [rejoin [#{424D00000000000000003E00000028000000020000000200000001 00} to binary! reduce [bits] #{00} to binary! reduce [compression] #{0000000000000000000000000000000200000000000000} #{0000FF0000FF0000} data]]
i: load bmp 8 1 #{0200 0000 0101 0001} reduce [pick i 1 pick i 2 pick i 3 pick i 4] ; expect: == [0.255.0.0 0.0.0.0 255.0.0.0 255.0.0.0]
i: load bmp 8 1 #{0A00 0000 0301 0001} reduce [pick i 1 pick i 2 pick i 3] ; expect: == [0.255.0.0 0.255.0.0 255.0.0.0]
i: load bmp 4 2 #{0301 0000 0003 1010 0001} reduce [pick i 1 pick i 2 pick i 3 pick i 4] ; expect: == [0.255.0.0 255.0.0.0 255.0.0.0 0.255.0.0]
load bmp 8 1 #{0200 0002 0101 0001} ; expect: ** Access Error: Bad image data
load bmp 8 1 #{0205 0001} ; expect: ** Access Error: Bad image data
load bmp 8 1 #{0200} ; expect: ** Access Error: Bad image data
load bmp 8 3 #{0001} ; expect: ** Access Error: Bad image data
i: load bmp 8 0 #{00010000 01000000} reduce [pick i 1 pick i 2 pick i 3] ; expect: == [0.255.0.0 255.0.0.0 255.0.0.0]
load bmp 8 0 #{00010000 0100} ; expect: ** Access Error: Bad image data
load bmp 16 0 #{0000000000000000} ; expect: ** Access Error: Bad image data
b: bmp 8 0 #{00010000 01000000} change skip b 10 #{FF000000} load b ; expect: ** Access Error: Bad image data
; --- GIF ---------------------------------------------------------------------------
; gif: a 1x1 GIF89a with a palette of two reds, the given blocks and a trailer.
gif: func [blocks] [rejoin [#{474946383961 0100 0100 80 0000 FF0000 FF0000} blocks #{3B}]]
frame: func [index] [rejoin [#{2C 00000000 01000100 00 02 02} to binary! reduce [index * 8 + 68] #{01 00}]]
i: load gif frame 1 reduce [i/size pick i 1] ; expect: == [1x1 255.0.0.0]
f: load gif rejoin [frame 0 frame 1 frame 0] reduce [length? f f/2/size] ; expect: == [3 1x1]
i: load gif rejoin [#{21F904 01 0000 00 00} frame 1] pick i 1 ; expect: == 255.0.0.255
f: load gif rejoin [#{21F904 01 0000 00 00} frame 1 frame 0] reduce [pick f/1 1 pick f/2 1] ; expect: == [255.0.0.255 255.0.0.255]
i: load gif #{2C 00000000 01000100 00 02 02 4401 00} pick i 1 ; expect: == 255.0.0.0
pick load gif #{2C 00000000 01000100 00 02 00} 1 ; expect: == 0.0.0.0
load gif #{2C 00000000 01000100 00 0C 02 4401 00} ; expect: ** Access Error: Bad image data
load gif #{2C 00000000 01000100 00 02 05 44} ; expect: ** Access Error: Bad image data
load gif #{} ; expect: ** Access Error: Bad image data
load #{474946383961 0100 0100 00 0000 2C 00000000 01000100 00 02 02 4401 00 3B} ; expect: ** Access Error: Bad image data
; --- JPEG and recognition ----------------------------------------------------------
load #{FFD8FFE000104A46494600010100000100010000FFD9} ; expect: ** Access Error: Bad image data
load #{FFD8FF} ; expect: ** Access Error: Bad image data
; the files go in this run's own directory: the plain and torture runs go at once
change-dir test-dir
write %bm-text.txt "BMW 3" first load %bm-text.txt ; expect: == BMW
i: make image! 2x2 poke i 4 9.8.7 save/png %saved.png i j: load %saved.png reduce [j/size pick j 4] ; expect: == [2x2 9.8.7.0]
save/bmp %saved.bmp i j: load %saved.bmp pick j 4 ; expect: == 9.8.7.0
delete %bm-text.txt delete %saved.png delete %saved.bmp
make image! 40000x1 ; expect: ** Script Error: Invalid argument: 40000x1

KESTO [Title: "Everyday work across the library"]
b: [] repeat i 1000 [append b i]
print length? b ; expect: 1000
s: copy "" repeat i 1000 [append s "x"]
print length? s ; expect: 1000
h: make hash! [] repeat i 1000 [append h i append h i * 3]
print select h 500 ; expect: 1500
o: context [a: 1 f: func [x] [a + x]]
print o/f 2 ; expect: 3
print mold/all 1.5 ; expect: 1.5
print replace "hello world" "world" "there" ; expect: hello there
print reform ["a" 1 + 1] ; expect: a 2
print rejoin ["x" 1 2] ; expect: x12
print type? now ; expect: date
print 10:00 + 0:30 ; expect: 10:30
print 1-Jan-2000 + 31 ; expect: 1-Feb-2000
print 1.2.3 + 1 ; expect: 2.3.4
print 3x4 * 2 ; expect: 6x8
print $10 / 4 ; expect: $2.50
print sort/reverse [3 1 2] ; expect: 3 2 1
print unique [1 1 2 3 3] ; expect: 1 2 3
print parse "aaab" [some "a" "b"] ; expect: true
print error? try [1 / 0] ; expect: true
print catch [throw 7] ; expect: 7
print checksum/method "abc" 'md5 ; expect: #{900150983CD24FB0D6963F7D28E17F72}
print enbase "hello" ; expect: aGVsbG8=
print to string! debase "aGVsbG8=" ; expect: hello
print 1 + to-integer "42" ; expect: 43
print join %dir/ "file.txt" ; expect: dir/file.txt
foreach [k v] [a 1 b 2] [prin [k v ""]] print "" ; expect: a 1 b 2
print to string! decompress compress "round trip" ; expect: round trip
write %everyday-tmp.txt "one^/two^/"
print length? read/lines %everyday-tmp.txt ; expect: 2
delete %everyday-tmp.txt
print exists? %everyday-tmp.txt ; expect: false
write %everyday-bm.txt "BM is text here"
print first load %everyday-bm.txt ; expect: BM
delete %everyday-bm.txt

; Reading files and directories by the names a user gives them.
d: to-file join "read-dir-test-" random/secure 1000000000 make-dir dirize d write join dirize d "a.txt" "x" make-dir join dirize d "sub/" read d ; expect: == [%a.txt %sub/]
read/binary d ; expect: == [%a.txt %sub/]
read dirize d ; expect: == [%a.txt %sub/]
read join dirize d "a.txt" ; expect: == "x"
error? try [read join d "-missing"] ; expect: == true
; A file URL with an empty or local host names an absolute path.
u: to-url join "file://" clean-path join dirize d "a.txt" read u ; expect: == "x"
read to-url join "file://localhost" clean-path join dirize d "a.txt" ; expect: == "x"
exists? u ; expect: == true
delete join dirize d "sub/" delete join dirize d "a.txt" delete dirize d exists? d ; expect: == false
; Part of a device that never ends is read as that much of it.
length? read/binary/part %/dev/urandom 16 ; expect: == 16
read/binary/part %/dev/zero 4 ; expect: == #{00000000}

; Whole-file writes replace the file only once all is written, and leave
; nothing else in the directory; appends and directory ports keep working.
d: join test-dir %writes/
make-dir d
change-dir d
write %f "ORIGINAL"
read %./  ; expect: == [%f]
write %f "new"  read %f  ; expect: == "new"
write/binary %f #{4142}  read %f  ; expect: == "AB"
write/lines %f ["a" "b"]  read/lines %f  ; expect: == ["a" "b"]
save %f [x 1]  read %f  ; expect: == "x 1"
p: open %f  clear p  insert p "buffered"  close p  read %f  ; expect: == "buffered"
write/append %f "+"  read %f  ; expect: == "buffered+"
error? try [write/lines %f ["a" 2]]  ; expect: == true
read %f  ; expect: == "buffered+"
read %./  ; expect: == [%f]
make-dir %sub/  write %sub/x "1"  rename %sub/x %y  read %sub/  ; expect: == [%y]
delete %sub/y  delete %sub/  read %./  ; expect: == [%f]
delete %f
change-dir %..
delete d
exists? d  ; expect: == false

; A port's state record is visible to scripts, but what the host acts on is
; its own copy: a record pointed at another descriptor, directory or name
; is refused, and nothing outside what was checked is read or changed.
make-dir a: join test-dir %a/  make-dir b: join test-dir %b/
write join a %x "secret"  write join b %y "other"
r: open/direct/read join a %x  q: open/direct/read join b %y  keep: r/state/misc/1
r/state/misc/1: q/state/misc/1  error? try [copy r] ; expect: == true
r/state/misc/1: keep  copy r ; expect: == "secret"
close r  close q
; A directory port renamed on paper still acts only where it was opened.
d: open a  d/state/misc/3: to-string b  error? try [remove d] ; expect: == true
read join a %x ; expect: == "secret"
d/state/misc/3: to-string join a ""  close d
; A write port whose name is changed before close still commits where it
; was opened, and only there.
w: open/direct/new join a %new  insert w "new"  w/state/misc/3: to-string join b %y
error? try [close w] ; expect: == false
reduce [read join a %new  read join b %y] ; expect: == ["new" "other"]
l: open tcp://:0  s: open join tcp://127.0.0.1: l/port-id
keep: s/state/misc/1  s/state/misc/1: 0  error? try [insert s "hi"] ; expect: == true
s/state/misc/1: keep  error? try [insert s "hi"] ; expect: == false
close s  close l

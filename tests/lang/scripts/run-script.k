KESTO [Title: "Runs as a script"]
; Scripts run from files: their own system/script object, arguments and
; nested scripts.
print system/script/title ; expect: Runs as a script
print system/script/args ; expect: none
print 1 + 2 ; expect: 3
do %nested-script.k ; expect: nested: in Nested called from Runs as a script
print system/script/title ; expect: Runs as a script
r: do %nested-script.k ; expect: nested: in Nested called from Runs as a script
print r ; expect: 42

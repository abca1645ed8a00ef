KESTO [Title: "Nested"]
; Run by run-script.k (it has no expectations of its own when run alone).
print ["nested: in" system/script/title "called from" system/script/parent/title] ; expect: nested: in Nested called from none
42

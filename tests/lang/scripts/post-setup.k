KESTO [Title: "After post-setup"]
; What a script sees once start-up is done: internal words gone, the
; launcher-only functions refusing, the options filled in.
print reduce [value? 'native value? 'getenv value? 'stats value? 'context? value? 'end!] ; expect: false false false false false
print native? get in system 'stats ; expect: true
print function? :do-boot ; expect: true
print system/options/path = what-dir ; expect: true
print date? system/build ; expect: true
print system/standard/email/X-Mailer = rejoin ["KESTO/Voze " system/version] ; expect: true
e: disarm try [launch "other.k"]
print e/arg1 ; expect: Launch can only be used by launcher programs.
e: disarm try [run %other.k]
print e/arg1 ; expect: Run can only be used by launcher programs.
print length? system/components ; expect: 45
print do-boot %no-such-file.k ; expect: none
r: do-boot %nested-script.k ; expect: nested: in Nested called from After post-setup
print r ; expect: 42
; Start-up keeps the collector back only while the built-in scripts run: a script's allocations start collections as before.
n: first system/stats/recycle loop 3000 [make string! 1000] print (first system/stats/recycle) > n ; expect: true

; echo copies what the console writes into a file, until echo none.
f: to-file rejoin ["/tmp/kesto-echo-" checksum form now/precise ".txt"] none
echo f print "one" prin "two" echo none print "three" ; expect: one
read f ; expect: == "one^/two"
echo f print "again" echo f print "new" echo none read f ; expect: again
read f ; expect: == "new^/"
delete f

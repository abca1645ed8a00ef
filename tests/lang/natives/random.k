; random/seed makes what follows repeatable: numbers, and shuffles and
; picks of every kind of series.
random/seed 5 a: random [1 2 3 4 5 6 7 8 9] random/seed 5 a = random [1 2 3 4 5 6 7 8 9] ; expect: == true
random/seed 5 a: random "abcdefghijk" random/seed 5 a = random "abcdefghijk" ; expect: == true
random/seed 9 a: random make list! [1 2 3 4 5 6] random/seed 9 a = random make list! [1 2 3 4 5 6] ; expect: == true
random/seed 3 a: random/only [1 2 3 4 5 6 7 8 9 10] random/seed 3 a = random/only [1 2 3 4 5 6 7 8 9 10] ; expect: == true
random/seed 1 a: reduce [random 1000 random "abcdefgh" random 1000] random/seed 1 a = reduce [random 1000 random "abcdefgh" random 1000] ; expect: == true
sort random [3 1 2] ; expect: == [1 2 3]

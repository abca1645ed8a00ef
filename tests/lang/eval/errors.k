; Error values and their reports.
make error! "oops" ; expect: ** User Error: oops
make error! [script no-value foo] ; expect: ** Script Error: foo has no value
make error! [script no-arg] ; expect: ** Script Error: (missing value) is missing its (missing value) argument
make error! [math zero-divide] ; expect: ** Math Error: Attempt to divide by zero
make error! [bogus thing] ; expect: ** Script Error: Invalid argument: bogus
fails: make function! [] [undefined-thing-here]
fails ; expect: ** Script Error: undefined-thing-here has no value
; A long argument or near text is shown shortened, not all of it.
s: head insert/dup copy "" "x" 100000 copy/part "abc" s ; expect: ** Script Error: Invalid /part count: xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx...
make error! join "é" s ; expect: ** User Error: éxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx...

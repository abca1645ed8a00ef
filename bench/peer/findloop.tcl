# findloop: every fox of a 5 MB text found with string first
set paragraph "the quick brown fox jumps over the lazy dog; a fox is not a dog, but the dog chases the fox all day long. "
set text [string repeat $paragraph 47170]
set n 0
set p [string first fox $text]
while {$p >= 0} {
    incr n
    set p [string first fox $text [expr {$p + 3}]]
}
puts "[string length $text] $n"

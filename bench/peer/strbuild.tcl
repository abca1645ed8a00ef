# strbuild: a million one-character appends
proc main {} {
    set letters "abcdefghijklmnopqrstuvwxyz"
    set s ""
    for {set i 1} {$i <= 1000000} {incr i} {
        append s [string index $letters [expr {$i % 26}]]
    }
    puts "[string length $s] [string range $s 499999 500008] [string index $s end]"
}
main

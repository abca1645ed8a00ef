# loop: ten million counted steps
proc main {} {
    set s 0
    for {set i 1} {$i <= 10000000} {incr i} {
        incr s [expr {$i % 7}]
    }
    puts $s
}
main

# calls: a million calls of a three-argument function
proc step {a b c} {
    return [expr {($a * $c + $b) % 1000003}]
}
proc main {} {
    set s 0
    for {set i 1} {$i <= 1000000} {incr i} {
        set s [step $s $i 3]
    }
    puts $s
}
main

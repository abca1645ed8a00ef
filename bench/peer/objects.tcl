# objects: 200,000 made and read
proc main {} {
    set points {}
    for {set i 1} {$i <= 200000} {incr i} {
        lappend points [dict create id $i x [expr {$i % 1000}] y [expr {$i % 7}]]
    }
    set total 0
    foreach p $points {
        incr total [expr {[dict get $p x] + [dict get $p y]}]
    }
    puts "[llength $points] $total [dict get [lindex $points end] id]"
}
main

# sort: 300,000 integers
proc main {} {
    set x 42
    set numbers {}
    for {set i 0} {$i < 300000} {incr i} {
        set x [expr {$x * 16807 % 2147483647}]
        lappend numbers $x
    }
    set numbers [lsort -integer $numbers]
    puts "[lindex $numbers 0] [lindex $numbers 99999] [lindex $numbers 149999] [lindex $numbers 199999] [lindex $numbers 299999]"
}
main

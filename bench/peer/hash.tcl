# hash: 200,000 string keys
proc main {} {
    set table [dict create]
    for {set i 1} {$i <= 200000} {incr i} {
        dict set table k$i [expr {$i % 1000}]
    }
    set hits 0
    set total 0
    for {set i 1} {$i <= 200000} {incr i} {
        if {[dict exists $table k$i]} {
            incr hits
            incr total [dict get $table k$i]
        }
        set key k[expr {$i * 2}]
        if {[dict exists $table $key]} {
            incr hits
            incr total [dict get $table $key]
        }
    }
    puts "[expr {[dict size $table] * 2}] $hits $total"
}
main

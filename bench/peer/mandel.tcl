# mandel: decimal arithmetic in nested loops
proc main {} {
    set size 120
    set limit 100
    set inside 0
    for {set row 0} {$row < $size} {incr row} {
        set ci [expr {$row * 2.5 / $size - 1.25}]
        for {set col 0} {$col < $size} {incr col} {
            set cr [expr {$col * 2.5 / $size - 2.0}]
            set zr 0.0
            set zi 0.0
            set k 0
            while {$k < $limit && $zr * $zr + $zi * $zi <= 4.0} {
                set t [expr {$zr * $zr - $zi * $zi + $cr}]
                set zi [expr {2.0 * $zr * $zi + $ci}]
                set zr $t
                incr k
            }
            if {$k == $limit} { incr inside }
        }
    }
    puts $inside
}
main

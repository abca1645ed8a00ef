# font measure of 10,000 different strings (the same as measure.k).
set strings {}
for {set i 1} {$i <= 10000} {incr i} {
    lappend strings "item $i of the list, [expr {($i * 7919) % 10007}]"
}
font create f -family "DejaVu Sans" -size -12
font measure f "warm"
set best {}
for {set r 0} {$r < 5} {incr r} {
    set t [clock microseconds]
    foreach s $strings { font measure f $s }
    set m [expr {([clock microseconds] - $t) / 1000.0}]
    if {$best eq {} || $m < $best} { set best $m }
}
puts "font measure: $best ms"
exit

# 500 canvas rectangles: open, then 1,000 itemconfigure/coords + update.
proc ms {t} { return [expr {([clock microseconds] - $t) / 1000.0}] }
canvas .c -width 800 -height 600 -background white -highlightthickness 0
pack .c
set t [clock microseconds]
for {set i 1} {$i <= 500} {incr i} {
    set x [expr {(($i - 1) % 25) * 32}]
    set y [expr {(($i - 1) / 25) * 30}]
    set c [format "#%02x%02x%02x" [expr {$i * 7 % 256}] [expr {$i * 13 % 256}] [expr {$i * 29 % 256}]]
    set r($i) [.c create rectangle $x $y [expr {$x + 30}] [expr {$y + 28}] -fill $c -outline #808080 -width 2]
}
update
puts "open: [expr {round([ms $t])}] ms"
set t [clock microseconds]
set x0 [expr {(249 % 25) * 32}]
set y0 [expr {(249 / 25) * 30}]
for {set i 1} {$i <= 1000} {incr i} {
    .c itemconfigure $r(250) -fill [format "#%02x64c8" [expr {$i % 256}]]
    set x [expr {$x0 + $i % 3}]
    .c coords $r(250) $x $y0 [expr {$x + 30}] [expr {$y0 + 28}]
    update
}
puts "1000 changes: [expr {round([ms $t])}] ms"
exit

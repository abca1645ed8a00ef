# tokenize: words, numbers and marks with regexp
proc main {} {
    set f [open tokenize-input.txt]
    set text [read $f]
    close $f
    set words 0
    set numbers 0
    set marks 0
    foreach token [regexp -all -inline {[a-z]+|[0-9]+|[,.;:!?]} $text] {
        switch -regexp -- $token {
            {^[a-z]} { incr words }
            {^[0-9]} { incr numbers }
            default { incr marks }
        }
    }
    puts "$words $numbers $marks"
}
main

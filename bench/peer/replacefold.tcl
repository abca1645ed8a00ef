# replacefold: every fox of a 5 MB text replaced by wolf (the text has no other spellings of fox)
set paragraph "the quick brown fox jumps over the lazy dog; a fox is not a dog, but the dog chases the fox all day long. "
set text [string repeat $paragraph 47170]
set before [string length $text]
set text [string map {fox wolf} $text]
puts "$before [string length $text] [expr {[string length $text] - $before}]"

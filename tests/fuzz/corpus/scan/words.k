KESTO [title: "words and paths"]
a b: :c 'd /e // / < <= <> >= >> + - ++ -- -abc a<b>
a/b/c: 'a/b :a/b a/1/b a/:b/c a/b: 1 ftp: print

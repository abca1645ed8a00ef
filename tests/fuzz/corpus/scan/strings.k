"a{b" {a"b} {a{b}c} "^(tab)^/" "^@^A^z^[^\^]^_^!^^^~^-^"^}"
"^(line)^(TAB)^(page)^(escape)^(esc)^(back)^(del)^(null)^(41)^(1FF)^(x)"
{multi
line ^{ } string}
#"a" #"" #"^(tab)" #abc # <b> <a href="x>y"> %a/b.txt %"my file" %a%20b
a@b ftp://a/b mailto:x http://h/%41

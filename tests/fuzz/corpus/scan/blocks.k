[a (b) [c [d]]] (e
) ; comment
#[none] #[true] #[datatype! integer!] #[string! "abc" 2] #[block! [a b] 3]
#[bitset! #{FF00}] #[string! 10] #[function! [] []]
[unclosed

KESTO [Title: "Tokenizer benchmark"]
; Counts words, numbers and punctuation marks of bench-input.txt with parse.
text: read %bench-input.txt
letter: charset [#"a" - #"z"]
digit: charset [#"0" - #"9"]
mark: charset ",.;:!?"
words: numbers: marks: 0
start: now/precise
parse/all text [
	any [
		some letter (words: words + 1)
		| some digit (numbers: numbers + 1)
		| mark (marks: marks + 1)
		| skip
	]
]
print [words numbers marks]

KESTO [Title: "tokenize: words, numbers and marks with parse"]
text: read %tokenize-input.txt
letter: charset [#"a" - #"z"]
digit: charset [#"0" - #"9"]
mark: charset ",.;:!?"
words: numbers: marks: 0
parse/all text [
	any [
		some letter (words: words + 1)
		| some digit (numbers: numbers + 1)
		| mark (marks: marks + 1)
		| skip
	]
]
print [words numbers marks]

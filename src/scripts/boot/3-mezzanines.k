; Section 3: functions written in KESTO on top of the natives.
;
; The words are defined in a fixed order: function makers first (everything
; after them is made with `func`), then series, control, input and output,
; files, information; the conversion functions and the constants close the
; section. Inside a function whose refinement shadows a global (`/all`,
; `/any`), the global is reached through `system/words`.

unset [action infix]	; only the boot sections make actions and operators

; --- Function makers ---------------------------------------------------------

throw-on-error: make function! [
	{Evaluates a block, which if it results in an error, throws that error.}
	blk [block!]
][
	if error? set/any 'blk try blk [throw blk]
	get/any 'blk
]

; The spec and body go into the block literally: `make function!` takes its
; body as the value that follows it, so it must see the blocks themselves.
func: make function! [
	"Defines a user function with given spec and body."
	[catch]
	spec [block!] {Help string (opt) followed by arg words (and opt type and string)}
	body [block!] "The body block of the function"
][
	throw-on-error compose/only [make function! (spec) (body)]
]

function: func [
	"Defines a user function with local words."
	spec [block!] {Optional help info followed by arg words (and optional type and string)}
	vars [block!] "List of words that are local to the function"
	body [block!] "The body block of the function"
][
	spec: copy spec
	insert tail spec /local
	insert tail spec vars
	func spec body
]

does: func [
	{A shortcut to define a function that has no arguments or locals.}
	[catch]
	body [block!] "The body block of the function"
][
	throw-on-error [func [] body]
]

has: func [
	{A shortcut to define a function that has local variables but no arguments.}
	locals [block!] "List of words that are local to the function"
	body [block!] "The body block of the function"
][
	function [] locals body
]

context: func [
	"Defines a unique (underived) object."
	blk [block!] "Object variables and values"
][
	make object! blk
]

; --- Series functions ------------------------------------------------------

offset?: func [
	"Returns the offset between two series positions."
	series1 [series!]
	series2 [series!]
][
	subtract index? series2 index? series1
]

found?: func [
	"Returns TRUE if value is not NONE."
	value
][
	not none? :value
]

append: func [
	{Appends a value to the tail of a series and returns the series head.}
	series [series! port!]
	value
	/only "Appends a block value as a block"
][
	head either only [insert/only tail series :value] [insert tail series :value]
]

repend: func [
	{Appends a reduced value to a series and returns the series head.}
	series [series! port!]
	value
	/only "Appends a block value as a block"
][
	either only [append/only series reduce :value] [append series reduce :value]
]

join: func [
	"Concatenates values."
	value "Base value"
	rest "Value or block of values"
][
	; the copy is made before the rest is reduced, so a rest that changes
	; the base value does not reach the result
	append either series? :value [copy value] [form :value] reduce :rest
]

rejoin: func [
	"Reduces and joins a block of values."
	block [block!] "Values to reduce and join"
][
	either tail? block: reduce block [block] [
		head insert tail either series? first block [copy first block] [form first block] next block
	]
]

reform: func [
	"Forms a reduced block and returns a string."
	value "Value to reduce and form"
][
	form reduce :value
]

remold: func [
	"Reduces and converts a value to a KESTO-readable string."
	value "The value to reduce and mold"
][
	mold reduce :value
]

charset: func [
	"Makes a bitset of chars for the parse function."
	chars [string! block!]
][
	make bitset! chars
]

array: func [
	"Makes and initializes a series of a given size."
	size [integer! block!] "Size or block of sizes for each dimension"
	/initial "Specify an initial value for all elements"
	value "Initial value"
	/local block rest
][
	if block? size [
		rest: next size
		if tail? rest [rest: none]
		size: first size
		if not integer? size [make error! "Integer size required"]
	]
	block: make block! size
	either rest [
		loop size [block: insert/only block array/initial rest :value]
	][
		either series? :value [
			loop size [block: insert/only block copy/deep value]
		][
			insert/dup block :value size
		]
	]
	head block
]

build-tag: func [
	"Generates a tag from a composed block."
	values [block!] "Block of parens to evaluate and other data"
	/local tag
][
	values: compose values
	tag: make string! 7 * length? values
	if not tail? values [
		insert tail tag either string? first values [first values] [mold first values]
		foreach value next values [
			insert tail tag either word? :value [join " " value] [rejoin [{="} :value {"}]]
		]
	]
	to tag! trim tag
]

replace: func [
	{Replaces the search value with the replace value within the target series.}
	target [series!] "Series that is being modified"
	search "Value to be replaced"
	replace "Value to replace with"
	/all "Replaces all occurrences"
	/case "Case-sensitive replacement"
	/local start len found from buffer
][
	start: target
	; a tag is not a string!, so it is formed too; a binary is searched for
	; in a binary as its bytes
	len: either any-string? target [
		if not any [string? :search system/words/all [binary? target binary? :search]] [search: form :search]
		length? search
	][
		either any-block? :search [length? :search] [1]
	]
	either all [
		; Every match is gathered with the text between matches into a
		; buffer that replaces the rest of the target once, so the tail is
		; moved once instead of at every match. Tags, images and lists, and
		; a search or replace value that is part of the target itself (which
		; the changes would alter on the way), are changed in place one
		; match at a time. Each loop is written out for /case and without
		; it, so that a match costs no test of the refinement.
		either system/words/all [
			find [string! binary! file! email! url! issue! block! paren! path! set-path! lit-path! hash!] type?/word target
			any [not series? :search not same? head target head :search]
			any [not series? :replace not same? head target head :replace]
		][
			if found: either case [find/case target :search] [find target :search] [
				buffer: either any-block? target [make block! length? found] [copy/part target 0]
				target: from: found
				; Insert answers the position after what it inserted, the tail
				; of the buffer. A /part position must be of the same type as
				; the value and at most a block!: the other block kinds count
				; the values between two matches instead. The whole loop is in
				; the condition, which needs no NOT to end it.
				either find [paren! path! set-path! lit-path! hash!] type?/word target [
					either case [
						while [
							buffer: insert insert/part buffer target subtract index? found index? target :replace
							found: find/case target: skip found len :search
						] []
					][
						while [
							buffer: insert insert/part buffer target subtract index? found index? target :replace
							found: find target: skip found len :search
						] []
					]
				][
					either case [
						while [
							buffer: insert insert/part buffer target found :replace
							found: find/case target: skip found len :search
						] []
					][
						while [
							buffer: insert insert/part buffer target found :replace
							found: find target: skip found len :search
						] []
					]
				]
				insert buffer target
				change/part from head buffer length? from
			]
		][
			either case [
				while [target: find/case target :search] [target: change/part target :replace len]
			][
				while [target: find target :search] [target: change/part target :replace len]
			]
		]
	][
		if target: either case [find/case target :search] [find target :search] [
			change/part target :replace len
		]
	]
	start
]

extract: func [
	"Extracts a value from a series at regular intervals."
	block [block! hash!]
	width [integer!] "Size of each record"
	/index "Extract from an offset position"
	n [number! logic!] "The position"
	/local result
][
	if width < 1 [make error! reduce ['script 'invalid-arg width]]
	if not index [n: 1]
	result: make block! length? block
	while [not tail? block] [
		result: insert/only result pick block n
		block: skip block width
	]
	head result
]

alter: func [
	{If a value is not found in a series, appends it; otherwise, removes it.}
	series [series! port!]
	value
	/local pos
][
	either pos: find series :value [remove pos] [append series :value]
]

dirize: func [
	"Returns a copy of the path turned into a directory."
	path [file! string! url!]
][
	either all [not tail? path #"/" = last path] [copy path] [join path #"/"]
]

suffix?: func [
	"Returns the suffix (ext) of a filename or url, else NONE."
	path [any-string!]
][
	if all [
		path: find/last path #"."
		not find path #"/"
	][to file! path]
]

; --- Control -----------------------------------------------------------------

; The loops end with the body's result: a `break/return` of the body, or
; of the loop itself when the series reaches its tail, ends the `until`
; with it, and the `if` in between answers none to go on.

forall: func [
	"Evaluates a block for every value in a series."
	[throw]
	'word [word!] {Word set to each position in series and changed as a result}
	body [block!] "Block to evaluate each time"
	/local result
][
	if not tail? get word [
		until [
			set/any 'result do body
			if tail? set word next get word [break/return get/any 'result]
		]
	]
]

forskip: func [
	"Evaluates a block for periodic values in a series."
	[throw]
	'word [word!] {Word set to each position in series and changed as a result}
	skip-num [integer!] "Number of values to skip each time"
	body [block!] "Block to evaluate each time"
	/local result
][
	; a step that does not advance would never reach the tail
	if skip-num < 1 [make error! reduce ['script 'invalid-arg skip-num]]
	if not tail? get word [
		until [
			set/any 'result do body
			if tail? set word skip get word skip-num [break/return get/any 'result]
		]
	]
]

for: func [
	"Repeats a block over a range of values."
	[catch throw]
	'word [word!] "Variable to hold current value"
	start "Starting value"
	end "Ending value"
	bump "Amount to skip each time"
	body [block!] "Block to evaluate"
	/local result do-body op next-pos err
][
	if not equal? type? :start type? :end [
		throw make error! reduce ['script 'expect-arg 'for 'end type? :start]
	]
	if zero? bump [throw make error! reduce ['script 'invalid-arg bump]]
	do-body: func reduce [[throw] word] body
	op: either negative? bump [:greater-or-equal?] [:lesser-or-equal?]
	result: none
	either series? start [
		if not same? head start head end [
			throw make error! reduce ['script 'invalid-arg end]
		]
		while [op index? start index? end] [
			set/any 'result do-body start
			; a skip that the head or the tail cuts short ends the walk
			next-pos: skip start bump
			if (index? next-pos) <> add index? start bump [break/return get/any 'result]
			start: next-pos
			get/any 'result
		]
	][
		; A step past the largest value ends the loop, as the end is
		; necessarily behind it; other errors are the caller's. Only a
		; failed step is made again, changing nothing, for its error.
		; Integers step exactly; any other step is checked to move the
		; value on, as one that wraps round (a char past the largest one)
		; or stays (a large decimal and a small bump) never reaches the end.
		either all [integer? start integer? bump] [
			while [op start end] [
				set/any 'result do-body start
				if error? try [start: start + bump] [
					if 401 <> get in disarm set/any 'err try [start + bump] 'code [throw err]
					break/return get/any 'result
				]
				get/any 'result
			]
		][
			while [op start end] [
				set/any 'result do-body start
				if error? try [next-pos: start + bump] [
					if 401 <> get in disarm set/any 'err try [start + bump] 'code [throw err]
					break/return get/any 'result
				]
				if op next-pos start [break/return get/any 'result]
				start: next-pos
				get/any 'result
			]
		]
	]
]

forever: func [
	"Evaluates a block endlessly."
	[throw]
	body [block!] "Block to evaluate each time"
][
	while [on] body
]

switch: func [
	"Selects a choice and evaluates what follows it."
	[throw]
	value "Value to search for"
	cases [block!] "Block of cases to search"
	/default "Default case if no others are found"
	case "The default case"
][
	either value: select cases value [do value] [either default [do case] [none]]
]

attempt: func [
	{Tries to evaluate and returns result or NONE on error.}
	value
][
	if not error? set/any 'value try :value [get/any 'value]
]

dispatch: func [
	"Waits for a block of ports and evaluates the handler of each one that is ready."
	port-block [block!] {Block of port handler pairs (a number or time is a timeout)}
	/local waits timeout ready result done
][
	port-block: reduce port-block
	waits: extract port-block 2
	timeout: none
	foreach [port handler] port-block [
		if any [number? :port time? :port] [timeout: :handler]
	]
	done: false
	while [not done] [
		either ready: wait/all waits [
			foreach port ready [
				set/any 'result do select port-block port
				if all [value? 'result 'break = :result] [done: true break]
			]
		][
			; Nothing ready and no timeout: nothing is left to wait on.
			either :timeout [
				set/any 'result do :timeout
				done: all [value? 'result 'break = :result]
			][
				done: true
			]
		]
	]
]

; --- Input and output --------------------------------------------------------

input: func [
	"Returns a line of text from the console."
	/hide "Masks input with a * character"
	/local port line
][
	if not hide [return pick system/ports/input 1]
	; the console port shows a "*" for each key typed, never the text
	port: open/lines/custom [scheme: 'console] [hide]
	line: pick port 1
	close port
	line
]

ask: func [
	"Asks the user for input."
	question [series!] "Prompt to user"
	/hide "Masks input with *"
	/local port line
][
	either hide [
		; the port is open before the question shows: from then on the
		; terminal does not echo the keys
		port: open/lines/custom [scheme: 'console] [hide]
		prin question
		line: pick port 1
		close port
	][
		prin question
		line: input
	]
	if line [trim line]
]

confirm: func [
	"Confirms a user choice."
	[catch]
	question [series!] "Prompt to user"
	/with "Gives the choices"
	choices [string! block!]
	/local answer yes no matches
][
	if not with [choices: [["y" "yes"] ["n" "no"]]]
	if (length? choices) > 2 [
		throw make error! reduce ['script 'invalid-arg mold choices]
	]
	answer: ask question
	if tail? choices [return true]
	if not answer [return none]
	if string? choices [return either find/match answer choices [true] [none]]
	; a block choice holds the accepted answers, a text choice starts them
	matches: func [choice] [
		either block? :choice [find choice answer] [find/match answer form :choice]
	]
	yes: first choices
	no: pick choices 2
	either matches :yes [true] [either all [:no matches :no] [false] [none]]
]

probe: func [
	{Prints a molded, unevaluated value and returns the same value.}
	value
][
	print mold :value
	:value
]

??: func [
	{Prints a variable name followed by its molded value. (for debugging)}
	'name
][
	print either word? :name [rejoin [form name ": " mold get name]] [mold :name]
	:name
]

echo: func [
	"Copies console output to a file."
	[catch]
	target [file! none!] "The file, or none to stop"
][
	if port? system/ports/echo [
		close system/ports/echo
		system/ports/echo: none
	]
	if target [
		system/ports/echo: throw-on-error [open/write/new/direct target]
	]
]

; --- Files and URLs ----------------------------------------------------------

info?: func [
	{Returns an info object about a file or url.}
	[catch]
	target [file! url!]
][
	target: throw-on-error [make port! target]
	throw-on-error [query target]
	either none? target/status [none] [
		make object! [
			size: target/size
			date: target/date
			type: target/status
		]
	]
]

exists?: func [
	{Determines if a file or URL exists.}
	target [file! url!]
][
	either attempt [info? target] [true] [false]
]

size?: func [
	{Returns the size of a file or URL's contents.}
	[catch]
	target [file! url!]
][
	if target: throw-on-error [info? target] [target/size]
]

modified?: func [
	{Returns the last modified date of a file or URL.}
	[catch]
	target [file! url!]
][
	if target: throw-on-error [info? target] [target/date]
]

dir?: func [
	{Returns TRUE if a file or URL is a directory.}
	[catch]
	target [file! url!]
][
	either target: throw-on-error [info? target] [target/type = 'directory] [false]
]

what-dir: func [
	"Returns the current directory path."
][
	; a copy, so that changing the result leaves the current directory alone
	if system/script/path [copy system/script/path]
]

change-dir: func [
	"Changes the active directory path."
	[catch]
	dir [file!] "New directory path"
][
	; clean-path resolves a relative path, and the leading "//" form,
	; against the current directory
	dir: dirize throw-on-error [clean-path dir]
	if not throw-on-error [dir? dir] [
		throw make error! reduce ['access 'cannot-open dir]
	]
	system/script/path: dir
	copy dir
]

list-dir: func [
	"Prints a multi-column sorted listing of a directory."
	[catch]
	'dir [any-type!] "Directory to list (the current one when omitted)"
	/local names width line
][
	dir: either value? 'dir [
		either any [word? :dir path? :dir] [do reduce [:dir]] [:dir]
	][what-dir]
	names: sort throw-on-error [read dirize dir]
	width: 0
	foreach name names [width: maximum width length? name]
	width: width + 2
	line: make string! 80
	foreach name names [
		insert tail line name
		insert/dup tail line #" " width - length? name
		if (length? line) > 60 [
			print trim/tail line
			clear line
		]
	]
	if not tail? line [print trim/tail line]
]

rename: func [
	"Renames a file to a new name."
	[catch]
	old [file! url!] "Original name (with its path)"
	new [file! url! string!] "New name (without a path)"
	/local parts dir pos err
][
	parts: split-path old
	dir: throw-on-error [open first parts]
	if not pos: find dir second parts [
		close dir
		throw make error! reduce ['access 'no-rename old]
	]
	if error? set/any 'err try [change pos new] [
		close dir
		throw err
	]
	close dir
	new
]

delete: func [
	"Deletes the specified file(s)."
	[catch]
	target [file! url!] "The file to delete"
	/any "Allows wildcard characters (* and ?)"
	/local parts dir name found pos err
][
	parts: split-path target
	name: second parts
	dir: throw-on-error [open first parts]
	found: false
	if error? set/any 'err try [
		either any [
			foreach entry copy dir [
				if all [pos: find/any/match entry name tail? pos] [
					remove find dir entry
					found: true
				]
			]
		][
			if pos: find dir name [
				remove pos
				found: true
			]
		]
	][
		close dir
		throw err
	]
	close dir
	if not found [throw make error! reduce ['access 'no-delete target]]
]

clean-path: func [
	"Cleans up '.' and '..' in a path; returns the cleaned path."
	target [file! url!]
][
	if url? target [return target]
	if find [%/ %/. %/..] target [return copy %/]
	get-modes target 'full-path
]

split-path: func [
	"Splits a file or URL path. Returns a block of its directory and its last part."
	target [file! url!]
	/local text start end pos dir last-part
][
	text: copy target
	if tail? text [return reduce [copy %./ none]]
	if text = %/ [return reduce [text none]]
	; a URL's scheme and host always stay in the directory part
	start: text
	if url? text [
		start: either pos: find/tail text "://" [
			any [find/tail pos #"/" tail pos]
		][
			any [find/tail text #":" text]
		]
		if tail? start [return reduce [dirize text none]]
	]
	end: tail text
	if #"/" = last text [end: back end]
	pos: end
	while [all [(index? pos) > (index? start) #"/" <> first back pos]] [pos: back pos]
	dir: copy/part text pos
	last-part: to file! copy pos
	if tail? dir [
		if find [%. %..] last-part [return reduce [dirize last-part none]]
		dir: copy %./
	]
	if find [%. %..] last-part [insert tail last-part #"/"]
	reduce [dir last-part]
]

make-dir: func [
	{Creates the specified directory. No error if it already exists.}
	[catch]
	path [file! url!]
	/deep "Creates the missing parent directories too"
	/local dirs parent created err
][
	if tail? path [return path]
	if exists? path [
		if dir? path [return path]
		throw make error! reduce ['access 'cannot-open path]
	]
	path: dirize path
	if any [not deep url? path] [
		close throw-on-error [open/new path]
		return path
	]
	; the missing directories, outermost first
	dirs: reduce [path]
	while [
		all [
			parent: first split-path first dirs
			parent <> first dirs
			not exists? parent
		]
	][insert dirs parent]
	created: copy []
	foreach dir dirs [
		if error? set/any 'err try [close open/new dir] [
			foreach done head reverse created [attempt [delete done]]
			throw make error! reduce ['access 'cannot-open dir]
		]
		insert tail created dir
	]
	path
]

source: func [
	"Prints the source code for a word."
	'word [word!]
][
	prin join word ": "
	if not value? word [print "undefined" exit]
	either any [native? get word op? get word action? get word] [
		print ["native" mold third get word]
	][
		print mold get word
	]
]

; --- Information -------------------------------------------------------------

help: func [
	"Prints information about words and values."
	'word [any-type!]
	/local value name items doc attrs entries entry item type-name args refs show
][
	if not value? 'word [
		print trim/auto {
			HELP (also ?) prints information about words and values:

			    help append       how to call a function, what it does
			    help system       the fields of an object
			    help "path"       every global word whose name holds "path"
			    help integer!     every global word that holds an integer
			    ? pi              the value of a word

			WHAT lists every function, SOURCE shows how one is defined.
			ABOUT and USAGE describe the program; QUIT or Q leaves it.
		}
		exit
	]
	if any [string? :word all [word? :word datatype? get/any :word]] [
		items: sort dump-obj/match system/words either string? :word [word] [get word]
		either tail? items [
			print ["No information on" mold word]
		][
			foreach line items [print line]
		]
		exit
	]
	name: :word
	either word? :word [
		if not value? word [
			print ["No information on" word "(word has no value)"]
			exit
		]
		value: get word
	][
		either path? :word [
			value: get/any first word
			foreach step next word [
				value: either object? :value [
					either in value step [get/any in value step] [none]
				][pick :value step]
			]
		][
			value: :word
			name: "value"
		]
	]
	name: uppercase form name
	if not any-function? :value [
		type-name: form type? :value
		prin [name "is" either find "aeiou" first type-name ["an"] ["a"] type-name "of value: "]
		either object? :value [
			print ""
			foreach line dump-obj value [print line]
		][
			print mold :value
		]
		exit
	]
	; walk the spec: a doc string and an attribute block before the first
	; word, then each word with its types and doc string
	doc: none
	attrs: none
	entries: copy []
	entry: none
	foreach item third :value [
		if all [refinement? :item item = /local] [break]
		either any [any-word? :item] [
			entry: reduce [:item none none]
			insert/only tail entries entry
		][
			if block? :item [either entry [poke entry 2 item] [attrs: item]]
			if string? :item [either entry [poke entry 3 item] [doc: item]]
		]
	]
	args: copy []
	refs: false
	foreach entry entries [
		item: first entry
		if refinement? :item [refs: true]
		if all [not refs not set-word? :item] [insert tail args mold :item]
		if refinement? :item [insert tail args mold :item]
	]
	print "USAGE:"
	print ["   " name form args]
	print ""
	print "DESCRIPTION:"
	print ["    " any [doc "(undocumented)"]]
	print ["    " name "is" either find "aeiou" first type-name: form type? :value ["an"] ["a"] type-name "value."]
	refs: false
	show: func [entry indent /local text] [
		text: copy indent
		insert tail text mold first entry
		if third entry [insert tail text join " -- " third entry]
		insert tail text either second entry [
			rejoin [" (Type: " mold/only second entry ")"]
		][
			either refinement? first entry [""] [" (Type: any)"]
		]
		print text
	]
	if all [not tail? entries not refinement? first first entries not set-word? first first entries] [
		print ""
		print "ARGUMENTS:"
	]
	foreach entry entries [
		item: first entry
		either set-word? :item [
			print ""
			print rejoin [
				"RETURNS: " either second entry [mold/only second entry] ["any"]
				either third entry [join " -- " third entry] [""]
			]
		][
			if all [refinement? :item not refs] [
				refs: true
				print ""
				print "REFINEMENTS:"
			]
			show entry either any [refinement? :item not refs] ["     "] ["         "]
		]
	]
	if attrs [
		print ""
		print "(SPECIAL ATTRIBUTES)"
		foreach attr attrs [print ["    " attr]]
	]
	exit
]

?: :help

dump-obj: func [
	"Returns a block of information about an object."
	obj [object!]
	/match "Includes only the fields that match a string or datatype"
	pat "A part of a name, or a datatype"
	/local out words values word value name type-name summary
][
	out: copy []
	words: next first obj
	values: next second obj
	while [not tail? words] [
		word: first words
		set/any 'value first values
		if any [
			not match
			all [
				value? 'value
				either string? :pat [find form word pat] [find reduce [:value] pat]
			]
		][
			name: join "  " form word
			insert/dup tail name #" " 17 - length? name
			insert tail name " "
			type-name: form type? get/any 'value
			insert tail name type-name
			insert/dup tail name #" " 11 - length? type-name
			insert tail name " "
			summary: either value? 'value [
				either any-block? :value [join "length: " length? value] [
				either image? :value [join "size: " value/size] [
				either any-function? :value [
					any [
						all [string? first third :value copy first third :value]
						all [block? first third :value string? pick third :value 2 copy pick third :value 2]
						""
					]
				][
				either object? :value [form next first value] [
					mold :value
				]]]]
			]["unset"]
			replace/all summary newline " "
			if (length? summary) > 50 [
				clear skip summary 50
				insert tail summary "..."
			]
			insert tail out join name summary
		]
		words: next words
		values: next values
	]
	out
]

what: func [
	"Prints a list of globally-defined functions."
	/local words values found args pos line
][
	found: copy []
	words: first system/words
	values: second system/words
	while [not tail? words] [
		if any-function? first values [
			args: first first values
			if pos: find args /local [clear pos]
			insert tail found reduce [form first words mold/only args]
		]
		words: next words
		values: next values
	]
	foreach [name args] sort/skip found 2 [
		line: copy name
		insert/dup tail line #" " 16 - length? name
		insert tail line " "
		print trim/tail join line args
	]
]

about: func [
	"Prints information about the program."
][
	print rejoin [
		"KESTO/" system/product " " system/version
		either system/build [join " " system/build] [""]
	]
	print "A scripting runtime: values, series, ports and Duro graphics."
	print "Type LICENSE for the terms of use, USAGE for the command line."
	if duro? [
		print ""
		print "Type DESKTOP or SET-USER for settings."
	]
	exit
]

usage: func [
	"Prints the command-line usage."
][
	print trim/auto {
		Usage: kesto [options] [script] [arguments]

		Options:
		    --nowindow, -w     No console: the script reads standard input and writes
		                       standard output; without a script nothing is read
		    --cgi, -c          CGI script mode (quiet, no console, system/options/cgi)
		    --quiet, -q        No start-up messages (the default)
		    +q                 Shows the start-up messages
		    --secure level     Sets every security level: allow, ask, throw or quit
		    --secure-cmd       Asks before running programs or loading libraries
		    -s                 No security: allows all file and network access
		    +s                 Full security: quits on any file or network access
		    -l                 Ignores later --secure and -s (for launched scripts)
		    --script file      Runs the file as the script
		    --do expression    Evaluates the expression before the script
		    --trace, -t        Traces the evaluation
		    --zivu url         Starts with a Voze link
		    --server text      Hands the text to system/options/server
		    --noinstall, -i    Runs without the installer
		    --reinstall, +i    Runs the installer again
		    --uninstall, -u    Runs the installer to uninstall
		    --no-restart       Does not restart after installing
		    --                 Ends the options: the rest are the script's arguments
		    --help             Prints this text

		The arguments after the script are in system/options/args (a block)
		and system/script/args (one string).

		Examples:
		    kesto                          the interactive console
		    kesto script.k                 runs a script
		    kesto script.k a b             runs it with two arguments
		    kesto -cs cgi.k                a CGI script with full access
		    kesto -w --do "print 1 + 2"    one expression, then the program ends
		    echo "print 1 + 2" | kesto     the console reads the lines piped to it
	}
]

license: func [
	"Prints the terms of use."
][
	print system/license
]

component?: func [
	"Returns the position of a component in system/components, or NONE."
	name [word!] "The component's name"
][
	find/skip system/components name 3
]

duro?: func [
	"Returns TRUE when the Duro component is loaded."
][
	found? component? 'duro
]

zivu?: func [
	"Returns TRUE when the Voze component is loaded."
][
	found? component? 'zivu
]

zivu-app?: func [
	"Returns the Voze application running this script, or NONE."
][
	none
]

sign?: func [
	{Returns the sign of a number as 1, 0, or -1 (to use as a multiplier).}
	number [number! money! time!]
][
	either positive? number [1] [either negative? number [-1] [0]]
]

cvs-date: func [
	"Converts a CVS date text to a date."
	date [string!] {A text such as "$Date: 2003/05/12 15:13:28 $"}
	/local items
][
	items: parse date none
	to date! rejoin [pick items 2 "/" pick items 3]
]

cvs-version: func [
	"Converts a CVS revision text to a tuple."
	str [string!] {A text such as "$Revision: 1.23 $"}
	/local digits major minor
][
	digits: charset "0123456789"
	if not parse/all str [
		thru ":" any #" " copy major some digits #"." copy minor some digits to end
	][return none]
	major: to integer! major
	minor: to integer! minor
	to tuple! reduce [major + to integer! (minor / 256) minor // 256]
]

decode-cgi: func [
	{Converts a CGI argument text to a block of set-words and value strings.}
	args [any-string!] "Starts at the first argument name"
	/local block name value name-char value-char decode
][
	block: make block! 8
	name-char: complement charset "=&"
	value-char: complement charset "&"
	decode: func [text] [dehex replace/all text "+" " "]
	; The text comes from outside: a field named self would replace the
	; object a script makes of the block, and there are at most 256 fields.
	parse/all args [
		any [
			copy name some name-char
			[#"=" copy value any value-char | (value: none)]
			(
				name: decode name
				if name <> "self" [
					if 512 <= length? block [make error! "More than 256 CGI fields"]
					insert tail block to set-word! name
					insert tail block either value [decode value] [copy ""]
				]
			)
		|	skip
		]
	]
	block
]

; Building the tree of parse-xml. Its state lives here, so the parser does
; not nest: each call starts over.
xml-language: make object! [
	space-char: charset " ^-^/^M"
	name-char: complement charset { ^-^/^M/>="'<}
	text-char: complement charset "<"
	stack: none
	name: attributes: attr-name: attr-value: text: element: closing: none

	children-of: func [element] [
		if none? third element [poke element 3 make block! 4]
		third element
	]

	add-text: func [text /local children] [
		children: children-of last stack
		either all [not tail? children string? last children] [
			insert tail last children text
		][
			insert tail children text
		]
	]

	open-element: func [empty /local element] [
		element: reduce [name all [not tail? attributes attributes] none]
		insert/only tail children-of last stack element
		if not empty [insert/only tail stack element]
	]

	; Closes the innermost open element of that name and those inside it;
	; an end tag that matches no open element is ignored.
	close-element: func [name /local pos] [
		pos: tail stack
		while [(index? pos: back pos) > 1] [
			if name == first first pos [
				clear pos
				break
			]
		]
	]

	attribute-rule: [
		copy attr-name some name-char any space-char
		#"=" any space-char
		[
			{"} copy attr-value to {"} skip
		|	"'" copy attr-value to "'" skip
		|	copy attr-value some name-char
		]
		(insert tail attributes reduce [attr-name any [attr-value copy ""]])
	|	copy attr-name some name-char
		(insert tail attributes reduce [attr-name copy ""])
	]

	tag-rule: [
		#"<" copy name some name-char (attributes: make block! 4)
		any [some space-char | attribute-rule]
		[
			"/>" (open-element true)
		|	#">" (open-element false)
		]
	]

	document-rule: [
		any [
			"<!--" [thru "-->" | to end]
		|	"<![CDATA[" copy text to "]]>" 3 skip (if text [add-text text])
		|	"<?" [thru "?>" | to end]
		|	"<!" [thru ">" | to end]
		|	"</" copy closing some name-char any space-char #">" (close-element closing)
		|	tag-rule
		|	copy text some text-char (add-text text)
		|	copy text skip (add-text text)
		]
	]

	parse-xml: func [code [string!] /local root] [
		root: reduce ['document none none]
		stack: reduce [root]
		parse/all/case code document-rule
		stack: none
		root
	]
]

parse-xml: func [
	"Parses XML code and returns a tree of blocks."
	code [string!] "XML code to parse"
][
	xml-language/parse-xml code
]

protect-system: func [
	"Protects all system functions and the system object from redefinition."
	/local words values functions
][
	functions: copy []
	words: first system/words
	values: second system/words
	while [not tail? words] [
		if any-function? first values [insert tail functions first words]
		words: next words
		values: next values
	]
	protect bind functions 'system
	protect 'system
]

write-user: func [
	"Writes the user preferences file user.k in the home directory."
	/local text proxy pop
][
	proxy: system/schemes/default/proxy
	pop: all [in system/schemes 'pop system/schemes/pop/host]
	text: rejoin [
		"KESTO " mold compose [Title: "User Preferences" Date: (now)] newline newline
		"set-net " mold reduce [
			system/user/email
			system/schemes/default/host
			pop
			proxy/host
			proxy/port-id
			proxy/type
		] newline
	]
	if system/user/name [
		insert tail text rejoin ["set-user-name " mold system/user/name newline]
	]
	if all [duro? system/duro in system/duro 'screen-face] [
		insert tail text rejoin [
			"system/duro/screen-face/options: " mold system/duro/screen-face/options newline
		]
	]
	write join system/options/home %user.k text
]

save-user: func [
	"Saves the user preferences in user.k in the home directory."
	/local file
][
	file: join system/options/home %user.k
	if exists? file [
		if not confirm "Overwrite the current user.k file? " [exit]
	]
	print ["Creating" file "in the home directory."]
	write-user
	print "To change the settings, edit user.k or run SET-NET and SET-USER-NAME."
]

set-user-name: func [
	"Sets the user name."
	str [string!]
][
	system/user/name: str
]

upgrade: func [
	"Checks for a newer release of the program."
][
	print "No upgrade service is available for this program."
]

; --- Conversions and constants -----------------------------------------------

on: yes: true
off: no: false
zero: 0
tab: #"^-"
newline: #"^/"
newpage: #"^L"
slash: #"/"
backslash: #"\"
escape: #"^["
cr: #"^M"
crlf: "^M^/"

empty?: :tail?
min: :minimum
max: :maximum
abs: :absolute
q: :quit

KESTO: system	; a script's header keyword then evaluates harmlessly

; One conversion function per datatype from word! to list!, named after the
; datatype. They come last so that their words follow all the others in
; system/words. Four bodies break their line before the type: `source` has
; always shown them that way.
to-word: func ["Converts to word value." value] [to
	word! :value]
to-set-word: func ["Converts to set-word value." value] [to set-word! :value]
to-get-word: func ["Converts to get-word value." value] [to get-word! :value]
to-lit-word: func ["Converts to lit-word value." value] [to lit-word! :value]
to-refinement: func ["Converts to refinement value." value] [to refinement! :value]
to-none: func ["Converts to none value." value] [to none! :value]
to-logic: func ["Converts to logic value." value] [to logic! :value]
to-integer: func ["Converts to integer value." value] [to integer! :value]
to-decimal: func ["Converts to decimal value." value] [to
	decimal! :value]
to-money: func ["Converts to money value." value] [to money! :value]
to-time: func ["Converts to time value." value] [to time! :value]
to-date: func ["Converts to date value." value] [to date! :value]
to-char: func ["Converts to char value." value] [to char! :value]
to-pair: func ["Converts to pair value." value] [to pair! :value]
to-event: func ["Converts to event value." value] [to event! :value]
to-tuple: func ["Converts to tuple value." value] [to tuple! :value]
to-bitset: func ["Converts to bitset value." value] [to bitset! :value]
to-string: func ["Converts to string value." value] [to string! :value]
to-issue: func ["Converts to issue value." value] [to
	issue! :value]
to-binary: func ["Converts to binary value." value] [to binary! :value]
to-file: func ["Converts to file value." value] [to file! :value]
to-email: func ["Converts to email value." value] [to email! :value]
to-url: func ["Converts to url value." value] [to url! :value]
to-image: func ["Converts to image value." value] [to image! :value]
to-tag: func ["Converts to tag value." value] [to tag! :value]
to-block: func ["Converts to block value." value] [to block! :value]
to-paren: func ["Converts to paren value." value] [to paren! :value]
to-path: func ["Converts to path value." value] [to path! :value]
to-set-path: func ["Converts to set-path value." value] [to
	set-path! :value]
to-lit-path: func ["Converts to lit-path value." value] [to lit-path! :value]
to-hash: func ["Converts to hash value." value] [to hash! :value]
to-list: func ["Converts to list value." value] [to list! :value]

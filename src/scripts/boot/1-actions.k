; Section 1: the action definitions and the infix operators. The order
; numbers the actions (add is 1, sort is 59): the host relies on it.

add: action [
	{Returns the result of adding two values.}
	value1 [number! pair! char! money! date! time! tuple!]
	value2 [number! pair! char! money! date! time! tuple!]
]
subtract: action [
	{Returns the second value subtracted from the first.}
	value1 [number! pair! char! money! date! time! tuple!]
	value2 [number! pair! char! money! date! time! tuple!]
]
multiply: action [
	{Returns the first value multiplied by the second.}
	value1 [number! pair! char! money! time! tuple!]
	value2 [number! pair! char! money! time! tuple!]
]
divide: action [
	{Returns the first value divided by the second.}
	value1 [number! pair! char! money! time! tuple!]
	value2 [number! pair! char! money! time! tuple!]
]
remainder: action [
	{Returns the remainder of first value divided by second.}
	value1 [number! pair! char! money! time! tuple!]
	value2 [number! pair! char! money! time! tuple!]
]
power: action [
	{Returns the first number raised to the second number.}
	number [number!]
	exponent [number!]
]
and~: action [
	{Returns the first value ANDed with the second.}
	value1 [logic! number! char! tuple! binary! image! bitset!]
	value2 [logic! number! char! tuple! binary! image! bitset!]
]
or~: action [
	{Returns the first value ORed with the second.}
	value1 [logic! number! char! tuple! binary! image! bitset!]
	value2 [logic! number! char! tuple! binary! image! bitset!]
]
xor~: action [
	{Returns the first value exclusive ORed with the second.}
	value1 [logic! number! char! tuple! binary! image! bitset!]
	value2 [logic! number! char! tuple! binary! image! bitset!]
]
same?: action [
	{Returns TRUE if the values are identical.}
	value1 value2
]
equal?: action [
	{Returns TRUE if the values are equal.}
	value1 value2
]
strict-equal?: action [
	{Returns TRUE if the values are equal and of the same datatype.}
	value1 value2
]
not-equal?: action [
	{Returns TRUE if the values are not equal.}
	value1 value2
]
strict-not-equal?: action [
	{Returns TRUE if the values are not equal or not of the same datatype.}
	value1 value2
]
greater?: action [
	{Returns TRUE if the first value is greater than the second value.}
	value1 value2
]
lesser?: action [
	{Returns TRUE if the first value is less than the second value.}
	value1 value2
]
greater-or-equal?: action [
	{Returns TRUE if the first value is greater than or equal to the second value.}
	value1 value2
]
lesser-or-equal?: action [
	{Returns TRUE if the first value is less than or equal to the second value.}
	value1 value2
]
minimum: action [
	{Returns the lesser of the two values.}
	value1 [number! pair! char! money! date! time! tuple! series!]
	value2
]
maximum: action [
	{Returns the greater of the two values.}
	value1 [number! pair! char! money! date! time! tuple! series!]
	value2
]
negate: action [
	{Changes the sign of a number.}
	number [number! pair! money! time! bitset!]
]
complement: action [
	{Returns the one's complement value.}
	value [logic! number! char! tuple! bitset!]
]
absolute: action [
	{Returns the absolute value.}
	value [number! pair! money! time!]
]
random: action [
	{Returns a random value of the same datatype; or shuffles series.}
	value {Maximum value of result}
	/seed {Restart or randomize}
	/secure {Returns a cryptographically secure random number}
	/only {Return single value from series}
]
odd?: action [
	{Returns TRUE if the number is odd.}
	number [number! char! date! money! time! pair!]
]
even?: action [
	{Returns TRUE if the number is even.}
	number [number! char! date! money! time! pair!]
]
negative?: action [
	{Returns TRUE if the number is negative.}
	number [number! char! money! time! pair!]
]
positive?: action [
	{Returns TRUE if the value is positive.}
	number [number! char! money! time! pair!]
]
zero?: action [
	{Returns TRUE if the number is zero.}
	number [number! pair! char! money! time! tuple!]
]
head: action [
	{Returns the series at its head.}
	series [series! port!]
]
tail: action [
	{Returns the series at the position after the last value.}
	series [series! port!]
]
head?: action [
	{Returns TRUE if a series is at its head.}
	series [series! port!]
]
tail?: action [
	{Returns TRUE if a series is at or past its tail.}
	series [series! port!]
]
next: action [
	{Returns the series at its next position.}
	series [series! port!]
]
back: action [
	{Returns the series at its previous position.}
	series [series! port!]
]
skip: action [
	{Returns the series forward or backward from the current position.}
	series [series! port!]
	offset [number!] {Can be positive, negative, or zero.}
]
at: action [
	{Returns the series at the specified index.}
	series [series!]
	index [number!] {Can be positive, negative, or zero.}
]
index?: action [
	{Returns the index number of the current position in the series.}
	series [series! port!]
]
length?: action [
	{Returns the length of the series from the current position.}
	series [series! port! tuple! struct!]
]
pick: action [
	{Returns the value at the specified position in a series.}
	series [series! pair! event! money! date! time! object! port! tuple! any-function!]
	index [number! logic!]
]
first: action [
	{Returns the first value of a series.}
	value [series! pair! event! money! date! object! port! time! tuple! any-function! library! struct!]
]
second: action [
	{Returns the second value of a series.}
	value [series! pair! event! money! date! object! port! time! tuple! any-function! struct!]
]
third: action [
	{Returns the third value of a series.}
	value [series! money! date! port! time! tuple! any-function! struct! event! object!]
]
fourth: action [
	{Returns the fourth value of a series.}
	value [series! money! date! port! time! tuple! event!]
]
fifth: action [
	{Returns the fifth value of a series.}
	value [series! money! date! port! time! tuple! event!]
]
last: action [
	{Returns the last value of a series.}
	value [series! port! tuple!]
]
path: action [
	{Path selection.}
	value [any-type!]
	selector [any-type!]
]
find: action [
	{Finds a value in a series and returns the series at the start of it.}
	series [series! port! bitset!]
	value [any-type!]
	/part {Limits the search to a given length or position.}
	range [any-type!] {An integer, or a position in the same series}
	/only {Treats a series value as a single value.}
	/case {Characters are case-sensitive.}
	/any {Enables the * and ? wildcards.}
	/with {Allows custom wildcards.}
	wild [string!] {Specifies alternates for * and ?}
	/skip {Treat the series as records of fixed size}
	size [integer!]
	/match {Performs comparison and returns the tail of the match.}
	/tail {Returns the end of the string.}
	/last {Backwards from end of string.}
	/reverse {Backwards from the current position.}
]
select: action [
	{Finds a value in the series and returns the value or series after it.}
	series [series! port!]
	value [any-type!]
	/part {Limits the search to a given length or position.}
	range [any-type!] {An integer, or a position in the same series}
	/only {Treats a series value as a single value.}
	/case {Characters are case-sensitive.}
	/any {Enables the * and ? wildcards.}
	/with {Allows custom wildcards.}
	wild [string!] {Specifies alternates for * and ?}
	/skip {Treat the series as records of fixed size}
	size [integer!]
]
make: action [
	{Constructs and returns a new value.}
	type [any-type!] {The datatype or example value.}
	spec [any-type!] {The attributes of the new value.}
]
to: action [
	{Constructs and returns a new value after conversion.}
	type [any-type!] {The datatype or example value.}
	spec [any-type!] {The attributes of the new value.}
]
copy: action [
	{Returns a copy of a value.}
	value [series! port! bitset! object!] {Usually a series}
	/part {Limits to a given length or position.}
	range [any-type!] {An integer, or a position in the same series}
	/deep {Also copies series values within the block.}
]
insert: action [
	{Inserts a value into a series and returns the series after the insert.}
	series [series! port! bitset!] {Series at point to insert}
	value [any-type!] {The value to insert}
	/part {Limits to a given length or position.}
	range [any-type!] {An integer, or a position in the same series}
	/only {Inserts a series as a series.}
	/dup {Duplicates the insert a specified number of times.}
	count [number! pair!]
]
remove: action [
	{Removes value(s) from a series and returns after the remove.}
	series [series! port! bitset! none!]
	/part {Removes to a given length or position.}
	range [any-type!] {An integer, or a position in the same series}
]
change: action [
	{Changes a value in a series and returns the series after the change.}
	series [series! port!] {Series at point to change}
	value [any-type!] {The new value}
	/part {Limits the amount to change to a given length or position.}
	range [any-type!] {An integer, or a position in the same series}
	/only {Changes a series as a series.}
	/dup {Duplicates the change a specified number of times.}
	count [number! pair!]
]
poke: action [
	{Returns value after changing its data at the given index.}
	value [series! money! date! time! object! port! tuple! pair!]
	index [number! logic!] {Index offset, symbol, or other value to use as index}
	data {The new value}
]
clear: action [
	{Removes all values from the current index to the tail. Returns at tail.}
	series [series! port! bitset! none!]
]
trim: action [
	{Removes whitespace from a string. Default removes from head and tail.}
	series [series! port!]
	/head {Removes only from the head.}
	/tail {Removes only from the tail.}
	/auto {Auto indents lines relative to first line.}
	/lines {Removes all line breaks and extra spaces.}
	/all {Removes all whitespace.}
	/with str [char! string!] {Same as /all, but removes characters in a given string.}
]
sort: action [
	{Sorts a series.}
	series [series! port!]
	/case {Case sensitive sort.}
	/skip {Treat the series as records of fixed size.}
	size [integer!] {Size of each record.}
	/compare {Comparator offset or function.}
	comparator [integer! block! any-function!]
	/part {Sort only part of a series.}
	length [number! series!] {Length of series to sort.}
	/all {Compare all fields}
	/reverse {Reverse sort order}
]

infix "+" add
infix "-" subtract
infix "*" multiply
infix "/" divide
infix "//" remainder
infix "**" power
infix "and" and~
infix "or" or~
infix "xor" xor~
infix "=?" same?
infix "=" equal?
infix "==" strict-equal?
infix "<>" not-equal?
infix ">" greater?
infix "<" lesser?
infix ">=" greater-or-equal?
infix "<=" lesser-or-equal?

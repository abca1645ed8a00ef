; Section 2: the native definitions, in the order of the host's native table.
; Each definition takes the next host function of that table, so the order
; here and the order of src/natives/native_list.h must stay the same.
; Natives read their arguments by position: the words of a spec, refinements
; and their arguments included, are the layout of the native's frame.

alias: native [
	{Creates an alternate spelling for a word.}
	word [word!] {Word to alias}
	name [string!] {Name of alias}
]
all: native [
	{Shortcut AND. Evaluates and returns at the first FALSE or NONE.}
	block [block!] {Block of expressions}
]
any: native [
	{Shortcut OR. Evaluates and returns the first value that is not FALSE or NONE.}
	block [block!] {Block of expressions}
]
bind: native [
	{Binds words to a new context.}
	words [block! word!] {A block of words or a single word}
	known-word [word!] {A word bound to the context}
	/copy {Deep copies the block before binding it}
]
break: native [
	{Breaks out of a loop.}
	/return {Forces the loop to return a value}
	value [any-type!]
]
catch: native [
	{Catches a throw from a block and returns its value.}
	block [block!] {Block to evaluate}
	/name {Catches only a named throw}
	word [word! block!] {One name or a block of names}
]
checksum: native [
	{Returns a CRC or other type of checksum.}
	data [any-string!] {Data to checksum}
	/tcp {Returns an Internet TCP 16-bit checksum}
	/secure {Returns a cryptographically secure checksum}
	/hash {Returns a hash value}
	size [integer!] {Size of the hash table}
	/method {Method to use}
	word [word!] {Method: sha1 or md5}
	/key {Returns a keyed HMAC value}
	key-value [any-string!] {Key to use}
]
comment: native [
	{Ignores the argument value and returns nothing.}
	value {A string, block, or any other value}
]
debase: native [
	{Converts a string from a different base representation to binary.}
	value [any-string!] {The string to convert}
	/base {Allow a selection of a different base for conversion}
	base-value {The base to convert from: 64, 16, or 2}
]
dehex: native [
	{Converts URL-style hex encoded (%xx) strings.}
	value [any-string!] {The string to dehex}
]
exclude: native [
	{Returns the first set less the second set.}
	set1 [series! bitset!] {The first set}
	set2 [series! bitset!] {The set to exclude}
	/case {Uses case-sensitive comparison}
	/skip {Treat the series as records of fixed size}
	size [integer!]
]
difference: native [
	{Returns the values not found in both sets, or the time between two dates.}
	set1 [series! bitset! date!] {The first set}
	set2 [series! bitset! date!] {The second set}
	/case {Uses case-sensitive comparison}
	/skip {Treat the series as records of fixed size}
	size [integer!]
]
disarm: native [
	{Converts an error to an object so that its fields can be read.}
	error [error!] {Error to disarm}
]
do: native [
	{Evaluates a block, file, URL, function, word, or any other value.}
	value {Normally a file name, URL, or block}
	/args {If value is a script, this will set its system/script/args}
	arg {Args passed to a script. Normally a string.}
	/next {Do next expression only. Return block with result and new position.}
]
either: native [
	{If condition is TRUE, evaluates the first block, else evaluates the second.}
	condition
	true-block [block!]
	false-block [block!]
]
else: native [
	{Obsolete. Use the EITHER function.}
]
enbase: native [
	{Converts a string to a different base representation.}
	value [any-string!] {The string to encode}
	/base {Allow a selection of a different base for conversion}
	base-value {The base to convert to: 64, 16, or 2}
]
exit: native [
	{Exits a function, returning no value.}
]
foreach: native [
	{Evaluates a block for each value in a series.}
	'word [get-word! word! block!] {Word or block of words to set each time (will be local)}
	data [series!] {The series to traverse}
	body [block!] {Block to evaluate each time}
]
remove-each: native [
	{Removes a value from a series for each block that returns TRUE.}
	'word [get-word! word! block!] {Word or block of words to set each time (will be local)}
	data [series!] {The series to traverse}
	body [block!] {Block to evaluate. Return TRUE to remove.}
]
form: native [
	{Converts a value to a string.}
	value {The value to convert}
]
free: native [
	{Frees a struct or an external library.}
	value [library! struct!] {The value to free}
]
get: native [
	{Gets the value of a word.}
	word [any-word!] {Word to get}
	/any {Allows any type of value, even unset}
]
getenv: native [
	{Gets the value of an operating system environment variable.}
	var [string!] {Variable to get}
]
halt: native [
	{Stops evaluation and returns to the input prompt.}
]
if: native [
	{If condition is TRUE, evaluates the block.}
	condition
	then-block [block!]
	/else {If not true, evaluate this block}
	else-block [block!]
]
in: native [
	{Returns the word in the object's context.}
	object [object!]
	word [word!] {The word to look up}
]
intersect: native [
	{Returns the intersection of two sets.}
	ser1 [series! bitset!] {The first set}
	ser2 [series! bitset!] {The second set}
	/case {Uses case-sensitive comparison}
	/skip {Treat the series as records of fixed size}
	size [integer!]
]
load: native [
	{Loads a file, URL, or string. Binds words to the global context.}
	source [file! url! string! any-block! binary!]
	/header {Includes the header object in the result}
	/next {Loads the next value only. Returns a block of the value and the rest.}
	/library {Accepted for compatibility; has no effect}
	/markup {Converts HTML and XML to a block of tags and strings}
	/all {Loads all values, the header too; always returns a block}
]
loop: native [
	{Evaluates a block a specified number of times.}
	count [integer!] {Number of repetitions}
	block [block!] {Block to evaluate}
]
minimum-of: native [
	{Finds the smallest value in a series.}
	series [series!] {Series to search}
	/skip {Treat the series as records of fixed size}
	size [integer!]
	/case {Uses case-sensitive comparison}
]
maximum-of: native [
	{Finds the largest value in a series.}
	series [series!] {Series to search}
	/skip {Treat the series as records of fixed size}
	size [integer!]
	/case {Uses case-sensitive comparison}
]
mold: native [
	{Converts a value to a source text string.}
	value {The value to mold}
	/only {For a block value, mold only its contents, no outer brackets}
	/all {Mold in serialized format}
]
not: native [
	{Returns the logic complement.}
	value {Only FALSE and NONE return TRUE}
]
now: native [
	{Returns the current local date and time.}
	/year {Returns the year only}
	/month {Returns the month only}
	/day {Returns the day of the month only}
	/time {Returns the time only}
	/zone {Returns the time zone offset from GMT only}
	/date {Returns the date only}
	/weekday {Returns the day of the week as an integer (Monday is day 1)}
	/precise {Includes the milliseconds}
]
parse: native [
	{Parses a series according to rules.}
	input [series!] {Input series to parse}
	rules [block! string! none!] {Rules to parse by (none = ",;")}
	/all {Parses all chars including spaces}
	/case {Uses case-sensitive comparison}
]
prin: native [
	{Outputs a value with no line break.}
	value
]
print: native [
	{Outputs a value followed by a line break.}
	value {The value to print}
]
quit: native [
	{Stops evaluation and exits the program.}
	/return {Gives the program's exit status}
	status [integer!] {0 to 255}
]
recycle: native [
	{Recycles unused memory.}
	/off {Disable auto-recycling}
	/on {Enable auto-recycling}
	/torture {Collect before every allocation (for testing)}
]
reduce: native [
	{Evaluates an expression or block expressions and returns the result.}
	value
]
compose: native [
	{Evaluates a block of expressions, only evaluating parens, and returns a block.}
	value {Block to compose}
	/deep {Compose nested blocks}
	/only {Inserts a block value as a block}
]
construct: native [
	{Creates an object without evaluating its body.}
	block [block!] {Set-words and their values}
	/with {Provide a default base object}
	object [object!] {Base object}
]
repeat: native [
	{Evaluates a block a number of times or over a series.}
	'word [word!] {Word to set each time}
	value [integer! series!] {Maximum number or series to traverse}
	body [block!] {Block to evaluate each time}
]
return: native [
	{Returns a value from a function.}
	value [any-type!]
]
reverse: native [
	{Reverses a series and similar types.}
	value [series! tuple! pair!]
	/part {Limits to a given length or position}
	range [integer! series!]
]
save: native [
	{Saves a value or a block to a file, URL, or binary.}
	where [file! url! binary!] {Where to save it}
	value {Value to save}
	/header {Save it with a header}
	header-data [block! object!] {Header block or object}
	/bmp {Save in BMP format}
	/png {Save in PNG format}
	/all {Save in serialized format}
]
script?: native [
	{Checks a file, URL, or string for a KESTO script header.}
	value [file! url! string!]
]
set: native [
	{Sets a word or block of words to specified value(s).}
	word [any-word! block!] {Word or words to set}
	value [any-type!] {Value or block of values}
	/any {Allows setting words to any value}
]
throw: native [
	{Throws control back to a previous catch.}
	value [any-type!] {Value returned from catch}
	/name {Throws to a named catch}
	word [word!]
]
to-hex: native [
	{Converts an integer to a hex issue!.}
	value [integer!] {Value to be converted}
]
trace: native [
	{Enables and disables evaluation tracing.}
	mode [logic!]
	/net {Switches network tracing}
	/function {Traces functions only, not all evaluations}
]
try: native [
	{Tries to evaluate a block and returns the result or an error.}
	block [block!]
]
type?: native [
	{Returns a value's datatype.}
	value [any-type!]
	/word {Returns the datatype as a word}
]
union: native [
	{Returns all elements of two sets, without duplicates.}
	set1 [series! bitset!] {The first set}
	set2 [series! bitset!] {The second set}
	/case {Uses case-sensitive comparison}
	/skip {Treat the series as records of fixed size}
	size [integer!]
]
unique: native [
	{Returns a set with no duplicate values.}
	set [series!]
	/case {Uses case-sensitive comparison}
	/skip {Treat the series as records of fixed size}
	size [integer!]
]
unprotect: native [
	{Unprotects a word or block of words.}
	value [word! block!]
]
unset: native [
	{Unsets the value of a word.}
	word [word! block!] {Word or block of words}
]
until: native [
	{Evaluates a block until it is TRUE.}
	block [block!]
]
use: native [
	{Defines words local to a block.}
	words [block! word!] {Local word(s) to the block}
	body [block!] {Block to evaluate}
]
value?: native [
	{Returns TRUE if the word has been set.}
	value [any-type!]
]
while: native [
	{While a condition block is TRUE, evaluates another block.}
	cond-block [block!]
	body-block [block!]
]
compress: native [
	{Compresses a string series and returns it.}
	data [any-string!] {Data to compress}
]
decompress: native [
	{Decompresses data and returns it as a string.}
	data [binary!] {Data to decompress}
]
secure: native [
	{Specifies security policies (access levels and directories). Return prior settings.}
	'level [word! block!] {query, none, a level word, or a block of policies}
]
open: native [
	{Opens a new port connection.}
	spec [file! url! port! object! block!]
	/binary {Preserves contents exactly}
	/string {Translates all line terminators}
	/direct {Opens the port without buffering}
	/new {Creates a file (needs not already exist)}
	/read {Read only. Disables write operations}
	/write {Write only. Disables read operations}
	/no-wait {Returns immediately without waiting if no data}
	/lines {Handles data as lines}
	/with {Specifies alternate line termination}
	end-of-line [char! string!]
	/allow {Specifies the protection attributes when created}
	access [block!]
	/mode {Block of above refinements}
	args [block!]
	/custom {Allows special refinements}
	params [block!]
	/skip {Skips a number of bytes}
	length [number!]
]
close: native [
	{Closes a port connection.}
	port [port!] {An open port connection}
]
read: native [
	{Reads from a file, URL, or other port.}
	source [file! url! object! block!]
	/binary {Preserves contents exactly}
	/string {Translates all line terminators}
	/direct {Opens the port without buffering}
	/no-wait {Returns immediately without waiting if no data}
	/lines {Handles data as lines}
	/part {Reads a specified amount of data}
	size [number!]
	/with {Specifies alternate line termination}
	end-of-line [char! string!]
	/mode {Block of above refinements}
	args [block!]
	/custom {Allows special refinements}
	params [block!]
	/skip {Skips a number of bytes}
	length [number!]
]
read-io: native [
	{Low level read from a port.}
	port [port!] {Already opened port}
	buffer [string! binary!] {Buffer to read into}
	length [integer!] {Number of bytes to read}
]
write-io: native [
	{Low level write to a port.}
	port [port!] {Already opened port}
	buffer [string! binary!] {Buffer to write from}
	length [integer!] {Number of bytes to write}
]
write: native [
	{Writes to a file, URL, or port.}
	destination [file! url! object! block!]
	value
	/binary {Preserves contents exactly}
	/string {Translates all line terminators}
	/direct {Opens the port without buffering}
	/append {Writes to the end of an existing file}
	/no-wait {Returns immediately without waiting}
	/lines {Handles data as lines}
	/part {Writes a specified amount of data}
	size [number!]
	/with {Specifies alternate line termination}
	end-of-line [char! string!]
	/allow {Specifies the protection attributes when created}
	access [block!]
	/mode {Block of above refinements}
	args [block!]
	/custom {Allows special refinements}
	params [block!]
]
update: native [
	{Updates external and internal states, normally after a sequence of changes.}
	port [port!] {An open port connection}
]
query: native [
	{Returns information about a file, URL, port, or object.}
	target [file! url! block! port! object!]
	/clear {Clear modification flags}
]
wait: native [
	{Waits for a duration, port, or both.}
	value [number! time! port! block! none!]
	/all {Returns all ready ports, not just the first}
]
input?: native [
	{Returns TRUE if console input is waiting.}
]
exp: native [
	{Raises E (the base of natural logarithm) to the power specified.}
	power [number!]
]
log-10: native [
	{Returns the base-10 logarithm.}
	value [number!]
]
log-2: native [
	{Returns the base-2 logarithm.}
	value [number!]
]
log-e: native [
	{Returns the base-E (natural number) logarithm.}
	value [number!]
]
square-root: native [
	{Returns the square root of a number.}
	value [number!]
]
cosine: native [
	{Returns the trigonometric cosine in degrees.}
	value [number!]
	/radians {Value is specified in radians}
]
sine: native [
	{Returns the trigonometric sine in degrees.}
	value [number!]
	/radians {Value is specified in radians}
]
tangent: native [
	{Returns the trigonometric tangent in degrees.}
	value [number!]
	/radians {Value is specified in radians}
]
arccosine: native [
	{Returns the trigonometric arccosine in degrees.}
	value [number!]
	/radians {Returns result in radians}
]
arcsine: native [
	{Returns the trigonometric arcsine in degrees.}
	value [number!]
	/radians {Returns result in radians}
]
arctangent: native [
	{Returns the trigonometric arctangent in degrees.}
	value [number!]
	/radians {Returns result in radians}
]
protect: native [
	{Protects a word or block of words from being modified.}
	value [word! block!]
]
lowercase: native [
	{Converts string of characters to lowercase.}
	string [any-string!]
	/part {Limits to a given length or position}
	range [integer! any-string!]
]
uppercase: native [
	{Converts string of characters to uppercase.}
	string [any-string!]
	/part {Limits to a given length or position}
	range [integer! any-string!]
]
entab: native [
	{Converts spaces in a string to tabs (tab size 4).}
	string [any-string!]
	/size {Specifies the number of spaces per tab}
	number [integer!]
]
detab: native [
	{Converts tabs in a string to spaces (tab size 4).}
	string [any-string!]
	/size {Specifies the number of spaces per tab}
	number [integer!]
]
connected?: native [
	{Returns TRUE if this machine is connected to a network.}
]
browse: native [
	{Opens the web browser at a URL or file.}
	value [any-string!]
	/only {Accepted for compatibility; has no effect}
]
launch: native [
	{Runs another KESTO process.}
	value [any-string!] {Script file and arguments to pass}
	/reboot {Starts the restarter program instead}
	/uninstall {Starts it uninstalling}
	/zivu {Starts it with a Voze link}
	url [any-string!]
	/quit {Quits this program once the other has started}
	/secure-cmd {Starts it with shell and library access asked}
]
run: native [
	{Opens a file or URL with the program registered for it.}
	file [file! url! string!] {The file or URL; a string is run as a command line}
	/as {Use the program registered for another suffix}
	suffix [string! file!]
]
set-browser-path: native [
	{Sets the command that starts the web browser.}
	value [any-string!]
]
stats: native [
	{Returns memory statistics.}
	/pools {Returns the memory pools}
	/types {Returns the number of values of each datatype}
	/series {Returns series statistics}
	/frames {Returns context statistics}
	/recycle {Returns recycle statistics}
]
get-modes: native [
	{Returns mode settings for a port.}
	target [file! url! block! port!]
	modes [word! block!]
]
set-modes: native [
	{Changes mode settings for a port.}
	target [file! url! block! port!]
	modes [block!]
]
to-local-file: native [
	{Converts a KESTO file path to the local system file path.}
	path [file! string!]
]
to-kesto-file: native [
	{Converts a local system file path to a KESTO file path.}
	path [file! string!]
]
create-key: native [
	{Creates a registry key.}
	keypath [string!]
	/hkcr {Under the classes root}
	/hkcu {Under the current user (the default)}
	/hklm {Under the local machine}
	/hku {Under the users}
	/hkcc {Under the current configuration}
	/hkdd {Under the dynamic data}
]
exists-key?: native [
	{Returns TRUE if a registry key exists.}
	keypath [string!]
	/hkcr {Under the classes root}
	/hkcu {Under the current user (the default)}
	/hklm {Under the local machine}
	/hku {Under the users}
	/hkcc {Under the current configuration}
	/hkdd {Under the dynamic data}
]
enum-key: native [
	{Returns a block of the names of a registry key's sub-keys.}
	keypath [string!]
	/hkcr {Under the classes root}
	/hkcu {Under the current user (the default)}
	/hklm {Under the local machine}
	/hku {Under the users}
	/hkcc {Under the current configuration}
	/hkdd {Under the dynamic data}
]
delete-key: native [
	{Deletes a registry key.}
	keypath [string!]
	/hkcr {Under the classes root}
	/hkcu {Under the current user (the default)}
	/hklm {Under the local machine}
	/hku {Under the users}
	/hkcc {Under the current configuration}
	/hkdd {Under the dynamic data}
]
get-value: native [
	{Returns a value of a registry key.}
	keypath [string!]
	value [string!] {Name of the value}
	/hkcr {Under the classes root}
	/hkcu {Under the current user (the default)}
	/hklm {Under the local machine}
	/hku {Under the users}
	/hkcc {Under the current configuration}
	/hkdd {Under the dynamic data}
]
set-value: native [
	{Sets a value of a registry key.}
	keypath [string!]
	valuename [string!] {Name of the value}
	value [any-string!]
	/hkcr {Under the classes root}
	/hkcu {Under the current user (the default)}
	/hklm {Under the local machine}
	/hku {Under the users}
	/hkcc {Under the current configuration}
	/hkdd {Under the dynamic data}
	/binary {Stores the value as binary data}
]
create-zivu: native [
	{Creates a shell shortcut.}
	source [string! file!] {The file the shortcut points to}
	dest [string! file!] {The shortcut file to create}
	work-dir [string! file!] {Working directory}
	desc [string!] {Description}
]

; Section 5: post-setup, run once the components are loaded and their
; start-up code has run. The host has put the build date in system/build.

; Natives are made only while booting.
unset 'native

do-boot: func [
	"Runs a script if it exists, looking also in the home directory."
	name [file! url!]
	/local home
][
	if url? name [return do name]
	if exists? name [return do name]
	home: system/options/home
	if all [
		file? home
		#"/" <> first name
		exists? name: join home name
	][return do name]
	none
]

system/standard/email/X-Mailer: rejoin ["KESTO/" system/product " " system/version]

; The host name is looked up on first use only: a start without a network
; must not wait for it.
system/network/host: func ["The name of this host."] [
	system/network/host: attempt [read dns://]
]
system/network/host-address: func ["The address of this host."] [
	system/network/host-address: attempt [read join dns:// system/network/host]
]

if all [system/options/install value? 'install] [install]

; Host services meant for the start-up code and the components only.
unset [
	getenv create-key exists-key? enum-key delete-key get-value set-value
	create-zivu set-browser-path set-link-root
]

system/stats: :stats
unset [context! context? end! end? path stats]

system/options/path: either file? system/options/script [
	first split-path clean-path system/options/script
][
	system/options/home
]

; Components add functions to do-start to be run here, after their
; start-up blocks and before the user's scripts.
if block? get/any 'do-start [foreach hook do-start [hook]]

; A failing start-up script is reported and start-up goes on: the console
; must stay reachable to put the script right.
start-up-script: func [name /local result err message] [
	if error? set/any 'result try [do-boot name] [
		err: disarm result
		message: get in get in system/error err/type err/id
		if block? message [message: reform bind/copy message in err 'arg1]
		print rejoin ["** " get in get in system/error err/type 'type ": " message]
		print ["** In start-up script:" join system/options/home name]
	]
]

; The user's start-up scripts run with full trust, before any sandbox.
; They are looked for only when the policy lets files be read without a
; question: looking for a file is reading about it, and under +s or
; --secure throw, ask or quit the look itself would stop the start.
if all [
	file? system/options/home
	'allow = use [level] [
		level: select secure query 'file
		either block? level [attempt [first back find level 'read]] [level]
	]
][
	if all [
		not system/options/quiet
		not exists? join system/options/home %user.k
	][start-up-script %kesto.k]
	start-up-script %user.k
]
unset 'start-up-script

; With Duro on the screen, scripts run sandboxed unless the command line
; chose a policy: file access is asked, but for read access to the user's
; own files and the script's directory. Read only: a script must not be
; able to rewrite %user.k, which the next start runs with full trust.
; That is the windowed program, started from a desktop; started from a
; terminal, KESTO runs scripts as any command there does.
if all [
	system/duro
	value? 'duro-windowed?
	duro-windowed?
	0 = (system/options/boot-flags and 4096)	; no -s
	not system/options/help
][
	; secure takes its policy unevaluated: the composed block is put in place.
	do compose/only [secure (compose [
		file ask
		(join system/options/home %user.k) [allow read]
		(join system/options/home %prefs.k) [allow read]
		(join system/options/home %public/) [allow read]
		(system/options/path) [allow read]
	])]
]

if string? system/options/do-arg [do system/options/do-arg]

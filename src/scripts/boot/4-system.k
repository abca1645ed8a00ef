; Section 4: the system object.
; The host reads and writes the top-level slots by position (version is the
; first, locale the eighteenth), and the same holds for several objects inside
; them (the script header, the port fields, the error categories and their
; ids): add new slots only at the end of an object, never in between.

System: make object! [
	version: none		; set by the host from its version text
	build: none			; the build date, set by post-setup
	product: none		; set by the host
	components: []		; [name header-object start-up-block] per loaded component
	words: none			; the global context, set by the host
	license: {KESTO: terms of use.

You may use this program for any purpose, and run, copy and share the
scripts you write with it. The program is provided "as is", without
warranty of any kind, express or implied. In no event shall its authors
be liable for any claim, damages or other liability arising from its use.
}
	options: make object! [
		home: none			; home directory
		script: none		; the script named on the command line
		path: none			; where the script came from
		boot: none			; the program itself
		args: none			; command-line arguments after the script
		do-arg: none		; the --do text
		zivu-url: none
		server: none
		quiet: false
		trace: false
		help: false
		install: none
		boot-flags: 0
		binary-base: 16		; base of molded binary data: 2, 16 or 64
		; CGI environment, in the host's order; set only with --cgi
		cgi: make object! [
			server-software: none
			server-name: none
			gateway-interface: none
			server-protocol: none
			server-port: none
			request-method: none
			path-info: none
			path-translated: none
			script-name: none
			query-string: none
			remote-host: none
			remote-addr: none
			auth-type: none
			remote-user: none
			remote-ident: none
			Content-Type: none
			content-length: none
			other-headers: []	; name and value of each HTTP_ variable
		]
	]
	user: make object! [
		name: none
		email: none
		home: none
		words: none
	]
	script: make object! [
		title: none
		header: none
		parent: none
		path: none
		args: none
		words: none
	]
	console: make object! [
		history: []
		keys: none
		prompt: ">> "
		result: "== "
		escape: "(escape)"
		busy: "|/-\"
		tab-size: 4
		break: true
	]
	ports: make object! [
		input: none
		output: none
		echo: none
		system: none
		serial: [com1 com2]
		wait-list: []
	]
	network: make object! [
		host: none
		host-address: none
	]
	schemes: make object! []	; the default entry is added below
	error: make object! [
		"The order of the categories, and of the ids in each, must stay the same as the host's error numbering: a category's position gives its hundreds, an id's position after code and type its number within them."
		throw: make object! [
			code: 0
			type: "Throw Error"
			no-loop: ["Nothing to break"]
			no-function: ["Return or exit not in function"]
			no-catch: ["No catch for throw:" :arg1]
		]
		note: make object! [
			code: 100
			type: "Note"
			no-load: ["Cannot load: " :arg1]
			exited: ["Exit occurred"]
		]
		syntax: make object! [
			code: 200
			type: "Syntax Error"
			invalid: ["Invalid" :arg1 "--" :arg2]
			missing: ["Missing" :arg2 "at" :arg1]
			header: "Script is missing a KESTO header"
		]
		script: make object! [
			code: 300
			type: "Script Error"
			no-value: [:arg1 "has no value"]
			need-value: [:arg1 "needs a value"]
			no-arg: [:arg1 "is missing its" :arg2 "argument"]
			expect-arg: [:arg1 "expected" :arg2 "argument of type:" :arg3]
			expect-set: ["Expected one of:" :arg1 "- not:" :arg2]
			invalid-arg: ["Invalid argument:" :arg1]
			invalid-op: ["Invalid operator:" :arg1]
			no-op-arg: "Operator is missing an argument"
			no-return: "Block did not return a value"
			not-defined: [:arg1 "is not defined in this context"]
			no-refine: [:arg1 "has no refinement called" :arg2]
			invalid-path: ["Invalid path value:" :arg1]
			cannot-use: ["Cannot use" :arg1 "on" :arg2 "value"]
			already-used: ["Alias word is already in use:" :arg1]
			out-of-range: ["Value out of range:" :arg1]
			past-end: "Out of range or past end"
			no-memory: "Not enough memory"
			block-lines: "Expected block of lines"
			invalid-part: ["Invalid /part count:" :arg1]
			wrong-denom: [:arg1 "not same denomination as" :arg2]
			else-gone: "else is obsolete. Use the EITHER function"
			bad-press: ["Invalid compressed data - problem:" :arg1]
			bad-prompt: ["Error executing prompt block"]
			bad-port-action: ["Cannot use" :arg1 "on this type port"]
			needs: ["This script needs" :arg1 either :arg2 [:arg2] [#] "or better to function correctly"]
			locked-word: ["Word" :arg1 "is protected, cannot modify"]
			too-many-refines: ["Too many refinements"]
			dup-vars: ["Duplicate function value:" :arg1]
			feature-na: ["Feature not available in this KESTO"]
			bad-bad: [:arg1 "error:" :arg2]
		]
		math: make object! [
			code: 400
			type: "Math Error"
			zero-divide: "Attempt to divide by zero"
			overflow: "Math or number overflow"
			positive: "Positive number required"
		]
		access: make object! [
			code: 500
			type: "Access Error"
			cannot-open: ["Cannot open" :arg1]
			not-open: [:arg1 :arg2 "not open"]
			already-open: ["Port" :arg1 "already open"]
			already-closed: ["Port" :arg1 "already closed"]
			read-error: ["Reading from port" :arg1]
			invalid-spec: ["Invalid port spec:" :arg1]
			socket-open: ["Error opening socket" :arg1]
			no-connect: ["Cannot connect to" :arg1]
			no-delete: ["Cannot delete" :arg1]
			no-rename: ["Cannot rename" :arg1]
			no-make-dir: ["Cannot make directory" :arg1]
			protocol: ["Protocol error" :arg1]
			timeout: "Network timeout"
			new-level: ["Attempt to change security level to" :arg1]
			security: "KESTO - Security Violation"
			invalid-path: ["Bad file path:" :arg1]
			bad-image: ["Bad image data"]
			would-block: ["Operation on port" :arg1 "would block"]
			serial-timeout: "Serial port timeout"
			write-error: ["Writing to port" :arg1]
		]
		command: make object! [
			code: 600
			type: "Command Error"
			fmt-too-short: "Format string is too short"
			fmt-no-struct-size: ["Missing size spec for struct at arg#" :arg1]
			fmt-no-struct-align: ["Missing align spec for struct at arg#" :arg1]
			fmt-bad-word: ["Bad word in format string at arg#" :arg1]
			fmt-type-mismatch: ["Type mismatch in format string at arg#" :arg1]
			fmt-size-mismatch: ["Size mismatch in format string at arg#" :arg1]
			dll-arg-count: "Number of arguments exceeds 25"
			empty-command: "Command is empty"
			db-not-open: "Database is not open"
			db-too-many: "Too many open databases"
			cant-free: ["Cannot free" :arg1]
			nothing-to-free: "Nothing to free"
			ssl-error: ["SSL Error: " :arg1]
		]
		resv700: none		; keeps the 700s free; no messages
		user: make object! [
			code: 800
			type: "User Error"
			message: [:arg1]
		]
		internal: make object! [
			code: 900
			type: "Internal Error"
			bad-path: ["Bad path:" :arg1]
			not-here: [:arg1 "not supported on your system"]
			stack-overflow: ["Stack overflow"]
			globals-full: ["No more global variable space"]
		]
	]
	standard: make object! [
		; script header fields; the loader reads Needs (10th) and
		; Content (18th) by position
		script: make object! [
			Title: "Untitled"
			Date: none
			Name: none
			Version: none
			File: none
			Home: none
			Author: none
			Owner: none
			Rights: none
			Needs: none
			Tabs: none
			Usage: none
			Purpose: none
			Comment: none
			History: none
			Language: none
			Type: none
			Content: none
		]
		; every port object is made from this one; the host reads the
		; fields by position
		port: make object! [
			scheme: none
			host: none
			port-id: none
			user: none
			pass: none
			target: none
			path: none
			proxy: none
			access: none
			allow: none
			buffer-size: none
			limit: none
			handler: none
			status: none
			size: none
			date: none
			url: none
			sub-port: none
			locals: none
			state: none
			timeout: none
			local-ip: none
			local-service: none
			remote-service: none
			last-remote-service: none
			direction: none
			key: none
			strength: none
			algorithm: none
			block-chaining: none
			init-vector: none
			padding: none
			async-modes: none
			remote-ip: none
			local-port: none
			remote-port: none
			backlog: none
			device: none
			speed: none
			data-bits: none
			parity: none
			stop-bits: none
			rts-cts: true
			user-data: none
			awake: none
		]
		; the port state bits scripts may use
		port-flags: make object! [
			direct: 524288
			pass-thru: 4194304
			open-append: 4
			open-new: 8
		]
		; mail header fields
		email: make object! [
			To: none
			CC: none
			BCC: none
			From: none
			Reply-To: none
			Date: none
			Subject: none
			Return-Path: none
			Organization: none
			Message-Id: none
			Comment: none
			X-Mailer: none
			MIME-Version: none
			Content-Type: none
			Content: none
		]
		sound: none	; the sound object, made by the sound component
	]
	duro: none				; set when Duro is loaded
	stats: none				; set to the stats native by post-setup
	locale: make object! [
		months: [
			"January" "February" "March" "April" "May" "June"
			"July" "August" "September" "October" "November" "December"
		]
		days: [
			"Monday" "Tuesday" "Wednesday" "Thursday" "Friday" "Saturday" "Sunday"
		]
	]
]

; Shared defaults of the port schemes: a port made for a scheme listed in
; system/schemes starts as a copy of this entry.
system/schemes: make system/schemes [
	default: make system/standard/port [
		timeout: 30
		proxy: make object! [
			host: none
			port-id: none
			user: none
			pass: none
			type: none
			bypass: []
		]
	]
]

System

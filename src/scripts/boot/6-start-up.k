; Section 6: start-up: runs the script named on the command line and quits
; once it has run; without a script the console takes over. The section's
; result is false when the named script could not be run.
either file? system/options/script [
	; Only launcher programs start other programs.
	launch: func [value /reboot /uninstall /zivu url] [
		make error! "Launch can only be used by launcher programs."
	]
	run: func [file /as suffix] [
		make error! "Run can only be used by launcher programs."
	]
	; A Voze URL (system/options/zivu-url) will be run through Voze once
	; the Voze client exists.
	either all [
		not error? set/any 'header try [script? system/options/script]
		:header
	][
		do/args system/options/script system/script/args
		quit
	][
		; Say why: a user who mistyped the name should not hunt for the cause.
		header: either error? :header [
			header: disarm :header
			either header/id = 'security ["(refused by the security policy)"] [
				either exists? system/options/script ["(it cannot be read)"] ["(no such file)"]
			]
		]["(it has no KESTO header)"]
		either all [system/duro value? 'duro-windowed? duro-windowed?] [
			alert reform ["Cannot run script:" system/options/script header]
		][
			print [system/options/script "could not be evaluated." header]
		]
		false	; tells the host the script did not run
	]
][
	if all [system/duro value? 'duro-windowed? duro-windowed? value? 'desktop] [desktop]
	if all [system/duro value? 'duro-windowed? duro-windowed? system/options/quiet] [
		about
		foreach [name header start] system/components [
			print [header/title header/version header/date]
		]
	]
]

; Section 6: start-up: runs the script named on the command line, then quits.
if file? system/options/script [
	launch: make function! [value] [make error! "Launch can only be used by launcher programs."]
	run: make function! [value] [make error! "Run can only be used by launcher programs."]
	do/args system/options/script system/script/args
	quit
]

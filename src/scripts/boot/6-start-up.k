; Section 6: start-up: runs the script, the desktop or nothing.

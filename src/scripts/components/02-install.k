KESTO [
	Title: "Windows Installer"
	Date: 18-Dec-2026
	Name: Install
	Version: 1.0.5.3.1
]
; The installer does nothing on Linux: nothing to install beyond the
; program itself. system/options/install is set from the command line.

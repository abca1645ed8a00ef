KESTO [
	Title: "KESTO Voze"
	Date: 18-Dec-2026
	Name: zivu
	Version: 1.0.5.3.1
]

set-link-root: native [
	{Sets the directory of the Voze program that launch starts.}
	link-root [file!]
]
